#include "image/image.h"

#include <cstring>

#include "core/bits.h"

namespace vqqr {
namespace {

constexpr int kWords = PictureRows::kWords;

// The first count bits (from bit 63 down) set, 0 <= count <= 64.
constexpr uint64_t TopBits(uint32_t count) { return count == 0 ? 0 : ~uint64_t{0} << (64 - count); }

// Writes one picture row, pixel by pixel from the left, the leftmost pixel of
// a byte in its bit 7; whole words at a time.
class RowWriter {
public:
    explicit RowWriter(uint8_t *out) : out_(out) {}

    // count (1..64) pixels, the first in bit 63 of bits; bits below are zero.
    void Put(uint64_t bits, uint32_t count) {
        acc_ |= bits >> filled_;
        filled_ += count;
        if (filled_ >= 64) {
            Store();
            filled_ -= 64;
            acc_ = filled_ != 0 ? bits << (count - filled_) : 0;
        }
    }
    void Fill(bool light, uint32_t count) {
        const uint64_t word = light ? ~uint64_t{0} : 0;
        for (; count >= 64; count -= 64) Put(word, 64);
        if (count > 0) Put(word & TopBits(count), count);
    }
    // The rest of the row up to `bytes` bytes is set; `bytes` is a multiple
    // of 4, so a word begun ends the row after 4 of its bytes or not before 8.
    void Finish(size_t bytes) {
        uint8_t *const end = start_ + bytes;
        if (filled_ != 0) {
            acc_ |= ~uint64_t{0} >> filled_;
            if (end - out_ >= 8) {
                Store();
            } else {
                StoreBytes(4);
                out_ += 4;
            }
        }
        std::memset(out_, 0xFF, static_cast<size_t>(end - out_));
    }

private:
    // The first count (4 or 8) bytes of the word, most significant first.
    void StoreBytes(size_t count) {
        const uint64_t bytes = BigEndian(acc_);
        std::memcpy(out_, &bytes, count);
    }
    void Store() {
        StoreBytes(8);
        out_ += 8;
    }

    uint8_t *out_;
    uint8_t *const start_ = out_;
    uint64_t acc_ = 0;
    uint32_t filled_ = 0;
};

// The pixels of eight modules of moduleSize 2..8 pixels, the first module in
// bit 7 of the index, as 8 * moduleSize bits from bit 63 down.
void BuildSpreadTable(uint32_t moduleSize, uint64_t (&pixels)[256]) {
    uint64_t nibble[16];
    for (uint32_t v = 0; v < 16; ++v) {
        uint64_t bits = 0;
        for (int b = 3; b >= 0; --b) bits = (bits << moduleSize) | ((v >> b) & 1 ? (uint64_t{1} << moduleSize) - 1 : 0);
        nibble[v] = bits;
    }
    for (uint32_t v = 0; v < 256; ++v) {
        pixels[v] = ((nibble[v >> 4] << (4 * moduleSize)) | nibble[v & 15]) << (64 - 8 * moduleSize);
    }
}

// The modules of one row: line holds the light bits of s modules.
void PutModules(RowWriter &w, const uint64_t (&line)[kWords], uint32_t s, uint32_t moduleSize,
                const uint64_t *spread) {
    for (uint32_t x = 0; x < s; x += 64) {
        const uint32_t count = s - x < 64 ? s - x : 64;
        const uint64_t first = ReverseBits(line[x / 64]);  // module x in bit 63
        if (moduleSize == 1) {
            w.Put(first & TopBits(count), count);
        } else if (spread != nullptr) {
            for (uint32_t k = 0; k < count; k += 8) {
                const uint32_t modules = count - k < 8 ? count - k : 8;
                const uint64_t pixels = spread[(first >> (56 - k)) & 0xFF];
                w.Put(pixels & TopBits(modules * moduleSize), modules * moduleSize);
            }
        } else if (moduleSize <= 64) {
            const uint64_t pixels = TopBits(moduleSize);
            for (uint32_t k = 0; k < count; ++k) w.Put(pixels & (0 - ((first >> (63 - k)) & 1)), moduleSize);
        } else {
            for (uint32_t k = 0; k < count; ++k) w.Fill((first >> (63 - k)) & 1, moduleSize);
        }
    }
}

}  // namespace

ResultCode CreateSymbolPicture(const QREncodeParams &params, ImageRecord &image) {
    const PictureSize size = SymbolPictureSize(params);
    image.width = size.width;
    image.height = size.height;
    if (image.width == 0 || image.height == 0) return kResultNoMemory;

    const uint32_t stride = static_cast<uint32_t>(RowBytes(1, image.width));
    image.bitCount = 1;
    if (ImageCreate(&image, stride * image.height, kSymbolPaletteBytes) != 1) return kResultFailed;

    const uint8_t palette[kSymbolPaletteBytes] = {0, 0, 0, 0, 255, 255, 255, 0};
    std::memcpy(image.palette, palette, sizeof palette);
    return kResultOk;
}

PictureRows::PictureRows(const QREncodeParams &params, const SymbolWorkspace &ws)
    : side_(static_cast<uint32_t>(SymbolSide(params.version))),
      moduleSize_(params.moduleSize),
      marginLeft_(params.marginLeft),
      width_(SymbolPictureSize(params).width),
      height_(SymbolPictureSize(params).height),
      symbolBottom_(params.marginBottom),
      symbolTop_(params.marginBottom + side_ * moduleSize_),
      stride_(static_cast<size_t>(RowBytes(1, width_))),
      spreadByTable_(moduleSize_ >= 2 && moduleSize_ <= 8) {
    uint64_t inside[kWords] = {};
    for (uint32_t x = 0; x < side_; ++x) inside[x / 64] |= uint64_t{1} << (x % 64);
    for (uint32_t y = 0; y < side_; ++y) {
        for (int w = 0; w < kWords; ++w) light_[y][w] = ~ws.darkCells.rows[y][w] & inside[w];
    }
    if (spreadByTable_) BuildSpreadTable(moduleSize_, spread_);
}

void PictureRows::Draw(int32_t moduleRow, uint8_t *out) const {
    if (moduleRow == kMarginRow) {
        std::memset(out, 0xFF, stride_);
        return;
    }
    RowWriter w(out);
    w.Fill(true, marginLeft_);
    PutModules(w, light_[moduleRow], side_, moduleSize_, spreadByTable_ ? spread_ : nullptr);
    w.Finish(stride_);
}

// Each module from its first byte by 16-byte stores, the last of which may
// run into the modules after it, whose own stores come later; the modules
// whose stores would pass the symbol's last byte are filled exactly.
void PictureRows::DrawBytes(int32_t moduleRow, uint8_t *out, uint32_t bytesPerPixel, uint8_t lightByte,
                            uint8_t darkByte) const {
    const size_t rowBytes = size_t{width_} * bytesPerPixel;
    if (moduleRow == kMarginRow) {
        std::memset(out, lightByte, rowBytes);
        return;
    }
    constexpr size_t kStore = 16;
    const size_t left = size_t{marginLeft_} * bytesPerPixel;
    const size_t moduleBytes = size_t{moduleSize_} * bytesPerPixel;
    const size_t storedBytes = (moduleBytes + kStore - 1) / kStore * kStore;  // per module, from its first byte
    const size_t symbolBytes = side_ * moduleBytes;
    uint8_t fill[2][kStore];
    std::memset(fill[0], darkByte, kStore);
    std::memset(fill[1], lightByte, kStore);

    std::memset(out, lightByte, left);
    uint8_t *const modules = out + left;
    const uint64_t(&line)[kWords] = light_[moduleRow];
    uint32_t x = 0;
    for (size_t at = 0; x < side_ && at + storedBytes <= symbolBytes; ++x, at += moduleBytes) {
        const uint8_t *value = fill[(line[x / 64] >> (x % 64)) & 1];
        for (size_t b = 0; b < moduleBytes; b += kStore) std::memcpy(modules + at + b, value, kStore);
    }
    for (; x < side_; ++x) std::memset(modules + x * moduleBytes, fill[(line[x / 64] >> (x % 64)) & 1][0], moduleBytes);
    std::memset(modules + symbolBytes, lightByte, rowBytes - left - symbolBytes);
}

// Each run of equal rows is drawn once, whole words at a time, into its first
// stored row and copied to the others.
ResultCode RenderSymbol(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image) {
    const ResultCode r = CreateSymbolPicture(params, image);
    if (r != kResultOk) return r;

    const size_t stride = static_cast<size_t>(RowBytes(1, image.width));
    const PictureRows rows(params, ws);
    rows.ForEachRowGroup([&](int32_t moduleRow, uint32_t firstRow, uint32_t rowCount) {
        uint8_t *first = image.bits + firstRow * stride;
        rows.Draw(moduleRow, first);
        for (uint32_t p = 1; p < rowCount; ++p) std::memcpy(first + p * stride, first, stride);
    });
    return kResultOk;
}

}  // namespace vqqr

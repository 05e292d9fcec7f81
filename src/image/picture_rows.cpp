#include "image/picture_rows.h"

#include <cstring>

#include "core/bits.h"
#include "image/fill_rows.h"

namespace vqqr {
namespace {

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

// The pixels of `modules` modules of moduleSize pixels (modules * moduleSize
// <= 64), the first module in bit 0 of the index, as modules * moduleSize
// bits from bit 63 down.
void BuildSpreadTable(uint32_t moduleSize, uint32_t modules, uint64_t *pixels) {
    const uint64_t module = TopBits(moduleSize);
    for (uint32_t v = 0; v < (1u << modules); ++v) {
        uint64_t bits = 0;
        for (uint32_t m = 0; m < modules; ++m) {
            if ((v >> m) & 1) bits |= module >> (m * moduleSize);
        }
        pixels[v] = bits;
    }
}

// The modules of one row: line, a light line, holds the light bits of s
// modules; spread, when not null, the table of BuildSpreadTable for `group`
// modules. Whole words of 64 pixels from kLookups look-ups of `group`
// modules each, from module 0 on while they fit in the s modules; returns
// the modules put.
template <uint32_t kLookups>
[[gnu::always_inline]] inline uint32_t PutWords(RowWriter &w, const uint64_t *line, uint32_t s, const uint64_t *spread,
                                                uint32_t group) {
    constexpr uint32_t kGroupPixels = 64 / kLookups;
    const uint64_t index = (uint64_t{1} << group) - 1;
    const uint32_t wordModules = kLookups * group;
    uint32_t k = 0;
    for (; k + wordModules <= s; k += wordModules) {
        const uint64_t bits = LineBitsFrom(line, k);
        uint64_t word = spread[bits & index];
        for (uint32_t j = 1; j < kLookups; ++j) word |= spread[(bits >> (j * group)) & index] >> (j * kGroupPixels);
        w.Put(word, 64);
    }
    return k;
}

// wordLookups: 64 / (group * moduleSize) where that divides 64, else 0.
void PutModules(RowWriter &w, const uint64_t *line, uint32_t s, uint32_t moduleSize, const uint64_t *spread,
                uint32_t group, uint32_t wordLookups) {
    if (moduleSize == 1) {
        for (uint32_t x = 0; x < s; x += 64) {
            const uint32_t count = s - x < 64 ? s - x : 64;
            w.Put(ReverseBits(line[x / 64]) & TopBits(count), count);  // module x in bit 63
        }
    } else if (spread != nullptr) {
        const uint32_t groupPixels = group * moduleSize;
        const uint64_t index = (uint64_t{1} << group) - 1;
        uint32_t k = 0;
        // Module sizes that divide 64 (2, 4, 8, ...): whole words of pixels,
        // each of wordLookups look-ups of group modules.
        switch (wordLookups) {
            case 1: k = PutWords<1>(w, line, s, spread, group); break;
            case 2: k = PutWords<2>(w, line, s, spread, group); break;
            case 4: k = PutWords<4>(w, line, s, spread, group); break;
            default: break;
        }
        for (; k + group <= s; k += group) w.Put(spread[LineBitsFrom(line, k) & index], groupPixels);
        if (k < s) {
            const uint32_t rest = (s - k) * moduleSize;
            w.Put(spread[LineBitsFrom(line, k) & index] & TopBits(rest), rest);
        }
    } else {
        for (uint32_t k = 0; k < s; ++k) w.Fill((line[k / 64] >> (k % 64)) & 1, moduleSize);
    }
}

// kStoreBytes equal bytes, held in a register and stored at once.
#if VQ_SSE2
class ByteStore {
public:
    static ByteStore Of(uint8_t b) { return ByteStore(_mm_set1_epi8(static_cast<char>(b))); }
    // This value, or this value ^ change when `bit` (0 or 1) is 1.
    ByteStore Toward(const ByteStore &change, uint64_t bit) const {
        return ByteStore(_mm_xor_si128(v_, _mm_and_si128(change.v_, _mm_set1_epi32(-static_cast<int32_t>(bit)))));
    }
    void StoreTo(uint8_t *out) const { _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v_); }

private:
    explicit ByteStore(__m128i v) : v_(v) {}
    __m128i v_;
};
constexpr size_t kStoreBytes = 16;
#else
class ByteStore {
public:
    static ByteStore Of(uint8_t b) { return ByteStore(b * 0x0101010101010101ull); }
    ByteStore Toward(const ByteStore &change, uint64_t bit) const { return ByteStore(v_ ^ (change.v_ & (0 - bit))); }
    void StoreTo(uint8_t *out) const { std::memcpy(out, &v_, sizeof v_); }

private:
    explicit ByteStore(uint64_t v) : v_(v) {}
    uint64_t v_;
};
constexpr size_t kStoreBytes = 8;
#endif

}  // namespace

ResultCode CreatePictureStorage(const QREncodeParams &params, ImageRecord &image) {
    const PictureSize size = SymbolPictureSize(params);
    image.width = size.width;
    image.height = size.height;
    if (image.width == 0 || image.height == 0) return kResultNoMemory;

    const uint32_t stride = static_cast<uint32_t>(RowBytes(1, image.width));
    image.bitCount = 1;
    return ImageCreate(&image, stride * image.height, kSymbolPaletteBytes) == 1 ? kResultOk : kResultFailed;
}

ResultCode CreateSymbolPicture(const QREncodeParams &params, ImageRecord &image) {
    const ResultCode r = CreatePictureStorage(params, image);
    if (r != kResultOk) return r;
    const uint8_t palette[kSymbolPaletteBytes] = {0, 0, 0, 0, 255, 255, 255, 0};
    std::memcpy(image.palette, palette, sizeof palette);
    return kResultOk;
}

// The one choice of the path: on avx512, the plan of the form's rows and the
// bodies that draw by it, where they draw the form; else the spread table of
// the plain Draw.
PictureRows::PictureRows(const QREncodeParams &params, const SymbolWorkspace &ws, const RowForm &form)
    : side_(static_cast<uint32_t>(SymbolSide(params.version))),
      moduleSize_(params.moduleSize),
      marginLeft_(params.marginLeft),
      width_(SymbolPictureSize(params).width),
      height_(SymbolPictureSize(params).height),
      symbolBottom_(params.marginBottom),
      symbolTop_(params.marginBottom + side_ * moduleSize_),
      spreadModules_(SpreadModules(moduleSize_)),
      wordLookups_(WordLookups(moduleSize_)),
      form_(form) {
    uint64_t inside[kLineWords];
    for (int w = 0; w < kLineWords; ++w) {
        const uint32_t below = side_ > 64u * w ? side_ - 64u * w : 0;
        inside[w] = below >= 64 ? ~uint64_t{0} : (uint64_t{1} << below) - 1;
    }
    for (uint32_t y = 0; y < side_; ++y) {
        for (int w = 0; w < kLineWords; ++w) light_[y][w] = ~ws.darkCells.rows[y][w] & inside[w];
        light_[y][kLineWords] = 0;
    }
#if VQ_AVX512
    if (form.path == CpuPath::kAvx512 &&
        PlanRowsOnAvx512(side_, moduleSize_, marginLeft_, form.bytesPerPixel, form.leadPixels, avx512_)) {
        return;
    }
#endif
    if (spreadModules_ != 0) BuildSpreadTable(moduleSize_, spreadModules_, spread_);
}

size_t PictureRows::DrawnBytes() const { return static_cast<size_t>(RowBytes(1, uint64_t{form_.leadPixels} + width_)); }

void PictureRows::Draw(int32_t moduleRow, uint8_t *out) const {
    const size_t bytes = DrawnBytes();
    if (moduleRow == kMarginRow) {
        std::memset(out, 0xFF, bytes);
        return;
    }
    if (avx512_.drawPixelBytes != nullptr) {
        avx512_.drawPixelBytes(avx512_.pixelBytes, light_[moduleRow], out, bytes);
        return;
    }
    RowWriter w(out);
    w.Fill(true, form_.leadPixels + marginLeft_);
    PutModules(w, light_[moduleRow], side_, moduleSize_, spreadModules_ != 0 ? spread_ : nullptr, spreadModules_,
               wordLookups_);
    w.Finish(bytes);
}

// The plain twin draws the row once and fills the rows from it; on avx512 a
// module row that fits the registers is held there and stored to each row.
void PictureRows::DrawRows(int32_t moduleRow, uint8_t *out, size_t bytes, size_t stride, uint32_t rows,
                           uint8_t *scratch) const {
    if (avx512_.drawHeldPixelRows != nullptr && moduleRow != kMarginRow && HeldPixelRowsFit(bytes)) {
        avx512_.drawHeldPixelRows(avx512_.pixelBytes, light_[moduleRow], out, bytes, stride, rows);
        return;
    }
    if (scratch == nullptr) {
        Draw(moduleRow, out);
        if (rows > 1) FillRows(form_.path, out, bytes, out + stride, stride, rows - 1);
        return;
    }
    Draw(moduleRow, scratch);
    FillRows(form_.path, scratch, bytes, out, stride, rows);
}

// Each module from its first byte by kStoreBytes-byte stores, the last of which may
// run into the modules after it, whose own stores come later; the modules
// whose stores would pass the symbol's last byte are filled exactly.
void PictureRows::DrawBytes(int32_t moduleRow, uint8_t *out, uint8_t lightByte, uint8_t darkByte) const {
    const uint32_t bytesPerPixel = form_.bytesPerPixel;
    const size_t rowBytes = size_t{width_} * bytesPerPixel;
    if (moduleRow == kMarginRow) {
        std::memset(out, lightByte, rowBytes);
        return;
    }
    if (avx512_.drawRunBytes != nullptr) {
        avx512_.drawRunBytes(avx512_.runs, light_[moduleRow], out, rowBytes, lightByte, darkByte);
        return;
    }
    const size_t left = size_t{marginLeft_} * bytesPerPixel;
    const size_t moduleBytes = size_t{moduleSize_} * bytesPerPixel;
    const size_t storedBytes = (moduleBytes + kStoreBytes - 1) / kStoreBytes * kStoreBytes;  // per module, from its first byte
    const size_t symbolBytes = side_ * moduleBytes;
    const ByteStore dark = ByteStore::Of(darkByte);
    const ByteStore change = ByteStore::Of(static_cast<uint8_t>(darkByte ^ lightByte));

    std::memset(out, lightByte, left);
    uint8_t *const modules = out + left;
    const uint64_t *const line = light_[moduleRow];
    // The modules whose stores stay inside the symbol's bytes.
    const uint32_t stored = symbolBytes < storedBytes ? 0 : static_cast<uint32_t>((symbolBytes - storedBytes) / moduleBytes + 1);
    uint32_t x = 0;
    for (size_t at = 0; x < stored; ++x, at += moduleBytes) {
        const ByteStore value = dark.Toward(change, (line[x / 64] >> (x % 64)) & 1);
        value.StoreTo(modules + at);
        for (size_t b = kStoreBytes; b < moduleBytes; b += kStoreBytes) value.StoreTo(modules + at + b);
    }
    for (; x < side_; ++x) {
        std::memset(modules + x * moduleBytes, (line[x / 64] >> (x % 64)) & 1 ? lightByte : darkByte, moduleBytes);
    }
    std::memset(modules + symbolBytes, lightByte, rowBytes - left - symbolBytes);
}

}  // namespace vqqr

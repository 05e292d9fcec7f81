#include "image/image.h"

#include <cstring>

#include "core/bits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vqqr {
namespace {

constexpr int kWords = (kMatrixSide + 63) / 64;

// Bit x of row[y] (bit x % 64 of word x / 64) is set when cell (x, y) is
// light, for x, y < s; all other bits are clear.
struct LightRows {
    uint64_t row[kMatrixSide][kWords];
};

void PackLightRows(const uint8_t *matrix, int s, LightRows &rows) {
#if defined(__SSE2__)
    uint64_t (*const out[1])[kWords] = {rows.row};
    PackRowBits(
        matrix, s,
        [](__m128i v, __m128i (&marks)[1]) { marks[0] = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kModuleLight))); },
        out);
#else
    uint64_t columns[kMatrixSide][kWords] = {};
    for (int x = 0; x < s; ++x) {
        for (int y = 0; y < s; ++y) {
            columns[x][y / 64] |= static_cast<uint64_t>(Cell(matrix, x, y) == kModuleLight) << (y % 64);
        }
    }
    TransposeBitLines(columns, rows.row, s);
#endif
}

// Bit i becomes bit 63 - i.
uint64_t ReverseBits(uint64_t v) {
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
    return __builtin_bswap64(v);
}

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
    // The rest of the row up to `bytes` bytes is set; `bytes` is a multiple of 4.
    void Finish(size_t bytes) {
        const size_t written = static_cast<size_t>(out_ - start_) * 8 + filled_;
        Fill(true, static_cast<uint32_t>(bytes * 8 - written));
        if (filled_ != 0) {
            for (uint32_t b = 0; b < filled_ / 8; ++b) out_[b] = static_cast<uint8_t>(acc_ >> (56 - 8 * b));
        }
    }

private:
    void Store() {
        for (int b = 0; b < 8; ++b) out_[b] = static_cast<uint8_t>(acc_ >> (56 - 8 * b));
        out_ += 8;
    }

    uint8_t *out_;
    uint8_t *const start_ = out_;
    uint64_t acc_ = 0;
    uint32_t filled_ = 0;
};

// For module sizes 2..8: the pixels of eight modules, the first in bit 7 of
// the index, as 8 * moduleSize bits from bit 63 down.
struct SpreadTable {
    uint64_t pixels[256];
};

void BuildSpreadTable(uint32_t moduleSize, SpreadTable &t) {
    uint64_t nibble[16];
    for (uint32_t v = 0; v < 16; ++v) {
        uint64_t bits = 0;
        for (int b = 3; b >= 0; --b) bits = (bits << moduleSize) | ((v >> b) & 1 ? (uint64_t{1} << moduleSize) - 1 : 0);
        nibble[v] = bits;
    }
    for (uint32_t v = 0; v < 256; ++v) {
        t.pixels[v] = ((nibble[v >> 4] << (4 * moduleSize)) | nibble[v & 15]) << (64 - 8 * moduleSize);
    }
}

// The modules of one row: line holds the light bits of s modules.
void PutModules(RowWriter &w, const uint64_t (&line)[kWords], uint32_t s, uint32_t moduleSize,
                const SpreadTable *spread) {
    for (uint32_t x = 0; x < s; x += 64) {
        const uint32_t count = s - x < 64 ? s - x : 64;
        const uint64_t first = ReverseBits(line[x / 64]);  // module x in bit 63
        if (moduleSize == 1) {
            w.Put(first & TopBits(count), count);
        } else if (spread != nullptr) {
            for (uint32_t k = 0; k < count; k += 8) {
                const uint32_t modules = count - k < 8 ? count - k : 8;
                const uint64_t pixels = spread->pixels[(first >> (56 - k)) & 0xFF];
                w.Put(pixels & TopBits(modules * moduleSize), modules * moduleSize);
            }
        } else {
            for (uint32_t k = 0; k < count; ++k) w.Fill((first >> (63 - k)) & 1, moduleSize);
        }
    }
}

}  // namespace

// Each module row is drawn once, whole words at a time, into the first
// picture row it covers and copied to the other moduleSize - 1; the margin
// rows are set.
ResultCode RenderSymbol(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image) {
    const uint32_t s = static_cast<uint32_t>(SymbolSide(params.version));
    const uint32_t moduleSize = params.moduleSize;
    const PictureSize size = SymbolPictureSize(params);
    image.width = size.width;
    image.height = size.height;
    if (image.width == 0 || image.height == 0) return kResultNoMemory;

    const uint32_t stride = static_cast<uint32_t>(RowBytes(1, image.width));
    image.bitCount = 1;
    if (ImageCreate(&image, stride * image.height, kSymbolPaletteBytes) != 1) return kResultFailed;

    const uint8_t palette[kSymbolPaletteBytes] = {0, 0, 0, 0, 255, 255, 255, 0};
    std::memcpy(image.palette, palette, sizeof palette);

    // Stored rows are bottom-up: picture row Y is stored row height - 1 - Y.
    const size_t symbolTop = image.height - params.marginTop;  // one past the stored row of picture row marginTop
    const size_t symbolBottom = symbolTop - static_cast<size_t>(s) * moduleSize;
    std::memset(image.bits, 0xFF, symbolBottom * stride);
    std::memset(image.bits + symbolTop * stride, 0xFF, static_cast<size_t>(params.marginTop) * stride);

    LightRows rows;
    PackLightRows(ws.matrix, static_cast<int>(s), rows);
    SpreadTable spread;
    const bool spreadByTable = moduleSize >= 2 && moduleSize <= 8;
    if (spreadByTable) BuildSpreadTable(moduleSize, spread);
    for (uint32_t y = 0; y < s; ++y) {
        uint8_t *first = image.bits + (symbolTop - 1 - static_cast<size_t>(y) * moduleSize) * stride;
        RowWriter w(first);
        w.Fill(true, params.marginLeft);
        PutModules(w, rows.row[y], s, moduleSize, spreadByTable ? &spread : nullptr);
        w.Finish(stride);
        for (uint32_t p = 1; p < moduleSize; ++p) std::memcpy(first - static_cast<size_t>(p) * stride, first, stride);
    }
    return kResultOk;
}

}  // namespace vqqr

#include "image/render.h"

#include <cstring>

#include "core/bits.h"
#include "image/image.h"
#include "image/picture_rows.h"

namespace vqqr {
namespace {

// The plain twin of the narrow bodies: each stored row in a few words held
// light, the dark modules of its row cleared at their pixels, then stored.
[[maybe_unused]] void DrawNarrowPicture(const QREncodeParams &params, const SymbolWorkspace &ws,
                                        ImageRecord &image) {
    const uint32_t side = static_cast<uint32_t>(SymbolSide(params.version));
    const size_t stride = static_cast<size_t>(RowBytes(1, image.width));
    const uint32_t symbolBottom = params.marginBottom;
    const uint32_t words = (side + 63) / 64;
    for (uint32_t r = 0; r < image.height; ++r) {
        uint8_t *const out = image.bits + r * stride;
        if (r < symbolBottom || r >= symbolBottom + side) {
            std::memset(out, 0xFF, stride);
            continue;
        }
        const uint64_t *const dark = ws.darkCells.rows[side - 1 - (r - symbolBottom)];
        uint64_t row[kNarrowWords + 1] = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
        for (uint32_t w = 0; w < words; ++w) {
            const uint64_t pixels = ReverseBits(dark[w]);  // module 64 w in bit 63
            const uint32_t at = params.marginLeft + 64 * w;
            row[at / 64] &= ~(pixels >> (at % 64));
            if (at % 64 != 0) row[at / 64 + 1] &= ~(pixels << (64 - at % 64));
        }
        // The row's bytes, a multiple of 4: whole words, then half of one.
        size_t at = 0;
        for (uint32_t w = 0; at + 8 <= stride; ++w, at += 8) {
            const uint64_t v = BigEndian(row[w]);
            std::memcpy(out + at, &v, sizeof v);
        }
        if (at < stride) {
            const uint64_t v = BigEndian(row[at / 8]);
            std::memcpy(out + at, &v, 4);
        }
    }
}

#if VQ_SSE2
// The light pixels of 16 bytes of dark modules, the bits of each byte
// reversed: bit b of byte i, module 8 i + b, becomes bit 7 - b, where the
// picture holds the byte's pixel b. 0x01 (the first module dark) becomes
// 0x7F.
inline __m128i LightPixelsOfBytes(__m128i dark) {
    const __m128i bits = _mm_set1_epi8(0x55), pairs = _mm_set1_epi8(0x33), halves = _mm_set1_epi8(0x0F);
    // Neighbouring bits swapped and inverted, then pairs, then halves swapped.
    __m128i x = _mm_or_si128(_mm_andnot_si128(_mm_srli_epi16(dark, 1), bits),
                             _mm_slli_epi16(_mm_andnot_si128(dark, bits), 1));
    x = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 2), pairs), _mm_slli_epi16(_mm_and_si128(x, pairs), 2));
    return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 4), halves), _mm_slli_epi16(_mm_and_si128(x, halves), 4));
}

inline __m128i LoadWord(const uint64_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
inline __m128i LoadWords(const uint64_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void StoreLow(uint8_t *p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v); }
inline void StoreHigh(uint8_t *p, __m128i v) { StoreLow(p, _mm_unpackhi_epi64(v, v)); }
inline void Store(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
// The high word of a and the low word of b.
inline __m128i Straddle(__m128i a, __m128i b) {
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
}

// The symbol's rows on the sse2 path: the kWords words of a row moved up by
// the left margin's bits past a whole byte (kShifted: 1 to 7, the words
// below carried in), each byte's bits reversed, then stored from the
// margin's whole bytes on; the row's other bytes are filled light first,
// where it has any. Module row y - 1 lies just before row y in memory, so
// one and three words take two rows a step, in one and three vectors: the
// rows from the top one down in pairs, and row 0 alone, as a symbol's side
// is odd.
template <uint32_t kWords, bool kShifted>
class Sse2NarrowRows {
public:
    Sse2NarrowRows(const QREncodeParams &params, const SymbolWorkspace &ws, size_t stride)
        : rows_(ws.darkCells.rows),
          lead_(params.marginLeft / 8),
          up_(_mm_cvtsi32_si128(static_cast<int>(params.marginLeft % 8))),
          down_(_mm_cvtsi32_si128(static_cast<int>(64 - params.marginLeft % 8))),
          fill_(lead_ > 0 || lead_ + 8 * kWords < stride),
          wide_(stride > 16) {}

    // The bytes that a row's stores reach from its start.
    static size_t Reach(const QREncodeParams &params, size_t stride) {
        const size_t symbol = params.marginLeft / 8 + 8 * kWords;
        const size_t fill = stride > 16 ? 32 : 16;
        return symbol > fill ? symbol : fill;
    }

    void Light(uint8_t *out) const {
        const __m128i light = _mm_set1_epi8(-1);
        Store(out, light);
        if (wide_) Store(out + 16, light);
    }

    // Module rows y and y - 1 into the stored rows `out` and `next`, the one
    // above it.
    void Draw(int y, uint8_t *out, uint8_t *next) const {
        if constexpr (kWords == 1) {
            const __m128i v = LightPixelsOfBytes(Shift(_mm_unpacklo_epi64(LoadWord(rows_[y]), LoadWord(rows_[y - 1]))));
            Put(out, v, v, false);
            Put(next, v, v, true);
        } else if constexpr (kWords == 2) {
            Draw(y, out);
            Draw(y - 1, next);
        } else {
            const __m128i a = LoadWords(rows_[y - 1]), b = LoadWords(rows_[y - 1] + 2), c = LoadWords(rows_[y] + 1);
            // a: words 0, 1 of y - 1; b: word 2 of y - 1, word 0 of y; c: words 1, 2 of y.
            const __m128i pa = LightPixelsOfBytes(Shift(a, _mm_slli_si128(a, 8)));
            const __m128i pb = LightPixelsOfBytes(Shift(b, Straddle(a, b)));
            const __m128i pc = LightPixelsOfBytes(Shift(c, Straddle(b, c)));
            Put(out, Straddle(pb, pc), pc, true);
            Put(next, pa, pb, false);
        }
    }

    // Module row y alone.
    void Draw(int y, uint8_t *out) const {
        if constexpr (kWords == 1) {
            const __m128i v = LightPixelsOfBytes(Shift(LoadWord(rows_[y])));
            Put(out, v, v, false);
        } else {
            const __m128i a = LoadWords(rows_[y]);
            const __m128i pa = LightPixelsOfBytes(Shift(a, _mm_slli_si128(a, 8)));
            if constexpr (kWords == 2) {
                Put(out, pa, pa, false);
            } else {
                const __m128i b = LoadWord(rows_[y] + 2);
                Put(out, pa, LightPixelsOfBytes(Shift(b, _mm_srli_si128(a, 8))), false);
            }
        }
    }

private:
    // Each word moved up by the margin's bits, the top bits of `below`'s
    // word (the word under it in the row) carried in.
    __m128i Shift(__m128i words, __m128i below) const {
        if constexpr (!kShifted) return words;
        return _mm_or_si128(_mm_sll_epi64(words, up_), _mm_srl_epi64(below, down_));
    }
    __m128i Shift(__m128i words) const {
        if constexpr (!kShifted) return words;
        return _mm_sll_epi64(words, up_);
    }

    // A row's kWords words of pixels: words 0 and 1 in `first`, word 2 in
    // `second` (its high word when `high`); for one word, the low word of
    // `first` (its high word when `high`).
    void Put(uint8_t *out, __m128i first, __m128i second, bool high) const {
        if (fill_) Light(out);
        uint8_t *const at = out + lead_;
        if constexpr (kWords == 1) {
            high ? StoreHigh(at, first) : StoreLow(at, first);
        } else {
            Store(at, first);
            if constexpr (kWords == 3) high ? StoreHigh(at + 16, second) : StoreLow(at + 16, second);
        }
    }

    const uint64_t (*rows_)[kLineWords];
    size_t lead_;    // whole bytes of the left margin
    __m128i up_;     // its bits past them
    __m128i down_;   // 64 - up_: nothing carried from below when up_ is 0
    bool fill_;      // the row has bytes besides the symbol's words
    bool wide_;      // the row is longer than 16 bytes
};

// Stored rows from the bottom up: the bottom margin, the module rows from
// the last up, the top margin.
template <uint32_t kWords, bool kShifted>
[[gnu::noinline]] void DrawNarrowPictureOnSse2(const QREncodeParams &params, const SymbolWorkspace &ws,
                                               ImageRecord &image) {
    using Body = Sse2NarrowRows<kWords, kShifted>;
    const int side = SymbolSide(params.version);
    uint8_t tail[NarrowRows::kTailBytes];
    const NarrowRows rows(image, Body::Reach(params, RowBytes(1, image.width)), tail);
    const Body body(params, ws, rows.Stride());
    const uint32_t symbolBottom = params.marginBottom;
    uint32_t r = 0;
    for (; r < symbolBottom; ++r) body.Light(rows.Row(r));
    for (int y = side - 1; y > 0; y -= 2, r += 2) body.Draw(y, rows.Row(r), rows.Row(r + 1));
    body.Draw(0, rows.Row(r++));
    for (; r < rows.Height(); ++r) body.Light(rows.Row(r));
    rows.Finish();
}

// The body for the words that the rows take, moved up by the margin's bits
// past a whole byte: side + 7 < 192 modules, as kLineWords holds.
void DrawNarrowPictureOnSse2(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image) {
    static_assert(kLineWords == 3 && kMatrixSide + 7 <= 64 * kLineWords);
    const uint32_t bits = static_cast<uint32_t>(SymbolSide(params.version)) + params.marginLeft % 8;
    const bool shifted = params.marginLeft % 8 != 0;
    using Body = void (*)(const QREncodeParams &, const SymbolWorkspace &, ImageRecord &);
    constexpr Body kBodies[2][3] = {
        {DrawNarrowPictureOnSse2<1, false>, DrawNarrowPictureOnSse2<2, false>, DrawNarrowPictureOnSse2<3, false>},
        {DrawNarrowPictureOnSse2<1, true>, DrawNarrowPictureOnSse2<2, true>, DrawNarrowPictureOnSse2<3, true>},
    };
    kBodies[shifted ? 1 : 0][(bits - 1) / 64](params, ws, image);
}
#endif

}  // namespace

// A narrow picture a row at a time; any other picture by PictureRows, each
// run of equal rows drawn once into its first stored row and copied to the
// others.
ResultCode RenderSymbol(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image, CpuPath path) {
    const ResultCode r = CreateSymbolPicture(params, image);
    if (r != kResultOk) return r;
    if (params.moduleSize == 1 && image.width <= kNarrowWidth) {
#if VQ_AVX512
        if (path == CpuPath::kAvx512) {
            DrawNarrowPictureOnAvx512(params, ws, image);
            return kResultOk;
        }
#endif
#if VQ_AVX2
        if (path == CpuPath::kAvx2) {
            DrawNarrowPictureOnAvx2(params, ws, image);
            return kResultOk;
        }
#endif
#if VQ_SSE2
        DrawNarrowPictureOnSse2(params, ws, image);
#else
        DrawNarrowPicture(params, ws, image);
#endif
        return kResultOk;
    }

    const size_t stride = static_cast<size_t>(RowBytes(1, image.width));
    const PictureRows rows(params, ws, RowForm{path, 0, 0});
    rows.ForEachRowGroup([&](int32_t moduleRow, uint32_t firstRow, uint32_t rowCount) {
        rows.DrawRows(moduleRow, image.bits + firstRow * stride, stride, stride, rowCount, nullptr);
    });
    return kResultOk;
}

}  // namespace vqqr

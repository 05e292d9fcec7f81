// The narrow pictures' body on the avx2 path, chosen in render.cpp, whose
// plain body is its twin.
#include "image/render.h"

#include "core/cpu.h"

#if VQ_AVX2
#include <immintrin.h>

namespace vqqr {
namespace {

// The pixels of a byte's half of dark modules, as the picture holds them:
// module 8 i + b of bit b of byte i is pixel b of the byte, in bit 7 - b, and
// light where the module is not dark. low[n] is the byte's high half for
// its low half n (0x1, the first module dark, gives 0x70), high[n] its low
// half for its high half n.
struct HalfTables {
    alignas(16) uint8_t low[16];
    alignas(16) uint8_t high[16];
};
constexpr HalfTables MakeHalfTables() {
    HalfTables t{};
    for (uint32_t n = 0; n < 16; ++n) {
        const uint32_t reversed = (n & 1) << 3 | (n & 2) << 1 | (n & 4) >> 1 | (n & 8) >> 3;
        t.low[n] = static_cast<uint8_t>((15 - reversed) << 4);
        t.high[n] = static_cast<uint8_t>(15 - reversed);
    }
    return t;
}
constexpr HalfTables kHalfTables = MakeHalfTables();

[[gnu::always_inline, gnu::target("avx2")]] inline __m256i Table(const uint8_t *halves) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(halves)));
}

// All ones in the words whose index is 0..2.
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i Held(__m256i index) {
    return _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), index),
                               _mm256_cmpgt_epi64(_mm256_set1_epi64x(kLineWords), index));
}

// A stored row's four words: the dark words of its module row moved up by
// the words of the left margin and shifted by its bits (kMoved, a margin
// that is not 0), the first pixel in bit 0; then the bits of each byte
// reversed and inverted, two halves looked up at once.
template <bool kMoved>
[[gnu::target("avx2")]] void DrawRows(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image) {
    static_assert(kNarrowWords == 4 && kLineWords == 3);
    const uint32_t side = static_cast<uint32_t>(SymbolSide(params.version));
    uint8_t tail[NarrowRows::kTailBytes];
    const NarrowRows rows(image, sizeof(__m256i), tail);
    const uint32_t symbolBottom = params.marginBottom;
    const uint32_t symbolTop = symbolBottom + side;
    // Word k of the row holds dark words k - lead and, carried up, k - lead
    // - 1, where those are 0..2: their 32-bit halves picked, the other words
    // cleared.
    const int lead = params.marginLeft / 64;
    const __m256i word = _mm256_setr_epi64x(0, 1, 2, 3);
    const __m256i halfWord = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i fromWord = _mm256_sub_epi32(halfWord, _mm256_set1_epi32(2 * lead));
    const __m256i fromWordBelow = _mm256_sub_epi32(fromWord, _mm256_set1_epi32(2));
    const __m256i heldWord = Held(_mm256_sub_epi64(word, _mm256_set1_epi64x(lead)));
    const __m256i heldWordBelow = Held(_mm256_sub_epi64(word, _mm256_set1_epi64x(lead + 1)));
    const __m256i up = _mm256_set1_epi64x(params.marginLeft % 64);
    const __m256i down = _mm256_set1_epi64x(64 - params.marginLeft % 64);  // 64: nothing
    const __m256i lowHalves = Table(kHalfTables.low), highHalves = Table(kHalfTables.high);
    const __m256i lowHalf = _mm256_set1_epi8(0x0F);
    const __m256i light = _mm256_set1_epi8(-1);
    for (uint32_t r = 0; r < rows.Height(); ++r) {
        __m256i *const out = reinterpret_cast<__m256i *>(rows.Row(r));
        if (r < symbolBottom || r >= symbolTop) {
            _mm256_storeu_si256(out, light);
            continue;
        }
        // A row's three words and the next one in the region (the next
        // row's first, or the first column's), which the held words drop.
        const __m256i dark =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ws.darkCells.rows[side - 1 - (r - symbolBottom)]));
        __m256i pixels;
        if constexpr (kMoved) {
            pixels = _mm256_or_si256(
                _mm256_sllv_epi64(_mm256_and_si256(_mm256_permutevar8x32_epi32(dark, fromWord), heldWord), up),
                _mm256_srlv_epi64(_mm256_and_si256(_mm256_permutevar8x32_epi32(dark, fromWordBelow), heldWordBelow),
                                  down));
        } else {
            pixels = _mm256_and_si256(dark, heldWord);
        }
        const __m256i lows = _mm256_shuffle_epi8(lowHalves, _mm256_and_si256(pixels, lowHalf));
        const __m256i highs = _mm256_shuffle_epi8(highHalves, _mm256_and_si256(_mm256_srli_epi16(pixels, 4), lowHalf));
        _mm256_storeu_si256(out, _mm256_or_si256(lows, highs));
    }
    rows.Finish();
}

}  // namespace

void DrawNarrowPictureOnAvx2(const QREncodeParams &params, const SymbolWorkspace &ws, ImageRecord &image) {
    if (params.marginLeft != 0) {
        DrawRows<true>(params, ws, image);
    } else {
        DrawRows<false>(params, ws, image);
    }
}

}  // namespace vqqr
#endif

// Sixteen cells of a matrix column at a time, for the passes over the module
// values that have SSE2.
#pragma once

#include <cstdint>

#include "core/cpu.h"
#include "core/workspace.h"

#if VQ_SSE2
namespace vqqr {

// The 16 cells from `cells` on.
inline __m128i LoadCells(const uint8_t *cells) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(cells)); }
inline void StoreCells(uint8_t *cells, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(cells), v); }

// 0xFF for each cell above 128: those that normalising makes light.
inline __m128i LightCells(__m128i v) {
    return _mm_cmpgt_epi8(_mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80))), _mm_setzero_si128());
}
// 0xFF for each cell that masking inverts (kModuleDark or kModuleLight).
inline __m128i MaskableCells(__m128i v) {
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kModuleDark))),
                        _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kModuleLight))));
}
// 0xFF for each cell still unassigned (kModuleLight before placement).
inline __m128i UnassignedCells(__m128i v) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kModuleLight))); }

// 0xFF in the first `count` (0..16) bytes.
inline __m128i FirstBytes(int count) {
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(count)), index);
}

// Calls step(y, inside) for y = 0, 16, 32, ... below n while the 16 cells
// from row y lie inside the column, inside being 0xFF for the cells of
// rows below n (all 16 but in the last step). Returns the first row that no
// step covered: n or past it, except in a 177-cell column, whose last cell
// is left to the caller.
template <typename Step>
[[gnu::always_inline]] inline int ForEachSixteenCells(int n, Step step) {
    int y = 0;
    for (; y < n && y + 16 <= kMatrixSide; y += 16) step(y, n - y < 16 ? FirstBytes(n - y) : _mm_set1_epi8(-1));
    return y;
}

}  // namespace vqqr
#endif

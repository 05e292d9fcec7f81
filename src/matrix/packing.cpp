#include "core/bits.h"
#include "core/cells.h"
#include "matrix/mask_scorer.h"
#include "matrix/matrix.h"

namespace vqqr {
namespace {

// Bits of the cells of column x, rows from 0 to n - 1: dark (above 128 is
// light, as NormalizeMatrix reads them) and, with kMaskable, maskable (0 or
// 255).
template <bool kMaskable>
void PackColumnBits(const uint8_t *column, int n, uint64_t (&dark)[kLineWords], uint64_t *maskable) {
    for (int w = 0; w < kLineWords; ++w) {
        dark[w] = 0;
        if constexpr (kMaskable) maskable[w] = 0;
    }
    int y = 0;
#if VQ_SSE2
    y = ForEachSixteenCells(n, [&](int from, __m128i inside) {
        const __m128i v = LoadCells(column + from);
        const uint64_t darkBits = static_cast<uint16_t>(_mm_movemask_epi8(_mm_andnot_si128(LightCells(v), inside)));
        dark[from / 64] |= darkBits << (from % 64);
        if constexpr (kMaskable) {
            const uint64_t maskBits = static_cast<uint16_t>(_mm_movemask_epi8(_mm_and_si128(MaskableCells(v), inside)));
            maskable[from / 64] |= maskBits << (from % 64);
        }
    });
#endif
    for (; y < n; ++y) {
        const uint8_t cell = column[y];
        dark[y / 64] |= static_cast<uint64_t>(cell <= 128) << (y % 64);
        if constexpr (kMaskable) {
            maskable[y / 64] |= static_cast<uint64_t>((cell == kModuleDark) | (cell == kModuleLight)) << (y % 64);
        }
    }
}

}  // namespace

void PackMaskCandidates(SymbolWorkspace &ws, int version) {
    const int n = SymbolSide(version);
    PackedRegion &dark = ws.darkCells;
    PackedRegion &maskable = ws.maskableCells;
    dark.n = maskable.n = n;
    if (version <= kSmallVersions) {
        for (int x = 0; x < n; ++x) PackColumnBits<false>(Column(ws.matrix, x), n, dark.columns[x], nullptr);
#if VQ_SSE2
        uint64_t (*const rows[1])[kLineWords] = {dark.rows};
        PackRowBits(
            ws.matrix, n, [](__m128i v, __m128i (&marks)[1]) { marks[0] = _mm_andnot_si128(LightCells(v), _mm_set1_epi8(-1)); },
            rows);
#else
        TransposeBitLines(dark.columns, dark.rows, n);
#endif
        return;
    }
    for (int x = 0; x < n; ++x) {
        PackColumnBits<true>(Column(ws.matrix, x), n, dark.columns[x], maskable.columns[x]);
    }
#if VQ_SSE2
    uint64_t (*const rows[2])[kLineWords] = {dark.rows, maskable.rows};
    PackRowBits(
        ws.matrix, n,
        [](__m128i v, __m128i (&marks)[2]) {
            marks[0] = _mm_andnot_si128(LightCells(v), _mm_set1_epi8(-1));
            marks[1] = MaskableCells(v);
        },
        rows);
#else
    TransposeBitLines(dark.columns, dark.rows, n);
    TransposeBitLines(maskable.columns, maskable.rows, n);
#endif
}

}  // namespace vqqr

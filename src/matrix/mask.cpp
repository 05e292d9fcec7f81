#include "core/cells.h"
#include "matrix/mask_scorer.h"
#include "matrix/matrix.h"

namespace vqqr {
namespace {

// For each mask and column modulo 12, 0xFF in the rows where the condition
// holds, for the cells of a whole column and the 16 that a pass may read past
// its last.
struct MaskFlips {
    uint8_t flip[8][kMaskPeriod][kMatrixSide + 15];
};

constexpr MaskFlips BuildMaskFlips() {
    MaskFlips t{};
    for (uint32_t mask = 0; mask < 8; ++mask) {
        for (int j = 0; j < kMaskPeriod; ++j) {
            for (int i = 0; i < kMatrixSide + 15; ++i) t.flip[mask][j][i] = MaskCondition(mask, i, j) ? 0xFF : 0;
        }
    }
    return t;
}

constexpr MaskFlips kMaskFlips = BuildMaskFlips();

}  // namespace

// Column x is masked with the flips of column x modulo 12.
void ApplyMask(uint8_t *matrix, int n, uint32_t mask) {
    if (mask > 7) return;
    for (int x = 0; x < n; ++x) {
        const uint8_t *flip = kMaskFlips.flip[mask][x % kMaskPeriod];
        uint8_t *column = Column(matrix, x);
        int y = 0;
#if VQ_SSE2
        y = ForEachSixteenCells(n, [&](int from, __m128i inside) {
            const __m128i cell = LoadCells(column + from);
            const __m128i f = _mm_and_si128(_mm_and_si128(LoadCells(flip + from), MaskableCells(cell)), inside);
            StoreCells(column + from, _mm_xor_si128(cell, f));
        });
#endif
        for (; y < n; ++y) {
            const uint8_t cell = column[y];
            const uint8_t maskable = (cell == kModuleDark) | (cell == kModuleLight);
            column[y] = cell ^ (flip[y] & static_cast<uint8_t>(-maskable));
        }
    }
}

void NormalizeMatrix(uint8_t *matrix, int n) {
    for (int x = 0; x < n; ++x) {
        uint8_t *column = Column(matrix, x);
        int y = 0;
#if VQ_SSE2
        y = ForEachSixteenCells(n, [&](int from, __m128i inside) {
            const __m128i cell = LoadCells(column + from);
            StoreCells(column + from, _mm_or_si128(_mm_and_si128(LightCells(cell), inside), _mm_andnot_si128(inside, cell)));
        });
#endif
        for (; y < n; ++y) column[y] = static_cast<uint8_t>(-(column[y] > 128));
    }
}

// The matrix is packed once and the eight candidates are scored side by
// side; then the format and version bits of mask 7 are drawn.
void ScoreMasks(QREncodeParams &params, SymbolWorkspace &ws, CpuPath path, int32_t (&score)[8]) {
    PackMaskCandidates(ws, params.version);
    ScoreMaskCandidates(ws, params.version, params.ecLevel, path, score);
    params.maskPattern = 7;
    DrawFormatInfo(params, ws, kModuleDark, kModuleLight);
    if (params.version >= 7) DrawVersionInfo(params, ws, kModuleDark, kModuleLight);
}

// Of equal scores the lower mask wins.
void SelectAndApplyMask(QREncodeParams &params, SymbolWorkspace &ws, CpuPath path) {
    if (params.maskPattern > 7) {
        int32_t score[8];
        ScoreMasks(params, ws, path, score);
        params.maskPattern = 0;
        for (uint16_t k = 1; k < 8; ++k) {
            if (score[params.maskPattern] > score[k]) params.maskPattern = k;
        }
    }
    const int s = SymbolSide(params.version);
    ApplyMask(ws.matrix, s, params.maskPattern);
    DrawFormatInfo(params, ws, kModuleDark, kModuleLight);
    if (params.version >= 7) DrawVersionInfo(params, ws, kModuleDark, kModuleLight);
    NormalizeMatrix(ws.matrix, s);
}

}  // namespace vqqr

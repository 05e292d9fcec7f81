/*
 * Finishes a symbol whose codeword bits are placed. A mask number above 7 first has the eight
 * candidates scored and the cheapest chosen; then the mask is applied, the information bits are
 * drawn and each cell is brought to one of two values. The steps pass ws.matrix and
 * params.maskPattern along, so their order matters.
 */
#include "matrix/mask_scorer.h"
#include "matrix/matrix.h"

namespace vqqr {

void ApplyMask(uint8_t *matrix, int n, uint32_t mask) {
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            uint8_t &cell = Cell(matrix, x, y);
            // Reserved cells hold neither value and stay as they are.
            if ((cell == kModuleDark || cell == kModuleLight) && MaskCondition(mask, y, x)) {
                cell = static_cast<uint8_t>(kModuleLight - cell);
            }
        }
    }
}

void NormalizeMatrix(uint8_t *matrix, int n) {
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) Cell(matrix, x, y) = Cell(matrix, x, y) > 128 ? kModuleLight : kModuleDark;
    }
}

// The matrix is packed once and the eight candidates are scored side by
// side; then the format and version bits of mask 7 are drawn.
void ScoreMasks(QREncodeParams &params, MatrixWorkspace &ws, CpuPath path, int32_t (&score)[8]) {
    PackMaskCandidates(ws, params.version);
    ScoreMaskCandidates(ws, params.version, params.ecLevel, path, score);
    params.maskPattern = 7;
    DrawFormatInfo(params, ws, kModuleDark, kModuleLight);
    if (params.version >= 7) DrawVersionInfo(params, ws, kModuleDark, kModuleLight);
}

void SelectAndApplyMask(QREncodeParams &params, MatrixWorkspace &ws, CpuPath path) {
    if (params.maskPattern > 7) {
        int32_t score[8];
        ScoreMasks(params, ws, path, score);
        params.maskPattern = LowestScoringMask(score);
    }
    const int s = SymbolSide(params.version);
    ApplyMask(ws.matrix, s, params.maskPattern);
    // Drawn after masking, since ApplyMask also inverts the 0/255 information bits that ScoreMasks
    // leaves in the matrix.
    DrawFormatInfo(params, ws, kModuleDark, kModuleLight);
    if (params.version >= 7) DrawVersionInfo(params, ws, kModuleDark, kModuleLight);
    NormalizeMatrix(ws.matrix, s);
}

}  // namespace vqqr

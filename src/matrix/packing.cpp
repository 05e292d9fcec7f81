/*
 * Turns the byte matrix into two bit planes for the mask scorer, filling the column lines cell by
 * cell and deriving the row lines from them.
 */
#include "core/bits.h"
#include "matrix/mask_scorer.h"
#include "matrix/matrix.h"

namespace vqqr {

// Column by column, then the rows by one transpose.
void PackMaskCandidates(MatrixWorkspace &ws, int version) {
    const int n = SymbolSide(version);
    PackedRegion &dark = ws.darkCells;
    PackedRegion &maskable = ws.maskableCells;
    dark.n = maskable.n = n;
    for (int x = 0; x < n; ++x) {
        for (int w = 0; w < kLineWords; ++w) dark.columns[x][w] = maskable.columns[x][w] = 0;
        for (int y = 0; y < n; ++y) {
            const uint8_t cell = Cell(ws.matrix, x, y);
            // The reserved value 10 counts as dark here but not as maskable; row 70 lands in word
            // 1, bit 6.
            dark.columns[x][y / 64] |= static_cast<uint64_t>(cell <= 128) << (y % 64);
            maskable.columns[x][y / 64] |= static_cast<uint64_t>(cell == kModuleDark || cell == kModuleLight) << (y % 64);
        }
    }
    TransposeBitLines(dark.columns, dark.rows, n);
    TransposeBitLines(maskable.columns, maskable.rows, n);
}

}  // namespace vqqr

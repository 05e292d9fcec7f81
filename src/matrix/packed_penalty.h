// The mask scorer's packed form of a region and its penalty terms, shared by
// the files of src/matrix and their tests only.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "core/workspace.h"

namespace vqqr {

// A normalised n x n region as bit lines: bit i of a row (column) is set when
// the cell in column (row) i is dark. Lines hold up to 192 cells.
inline constexpr int kLineWords = 3;
struct PackedRegion {
    int n;
    uint64_t rows[kMatrixSide][kLineWords];
    uint64_t columns[kMatrixSide][kLineWords];
};
void PackRegion(const uint8_t *matrix, int n, PackedRegion &region);
// Fills the rows from the columns.
void TransposeLines(PackedRegion &region);

// ISO/IEC 18004 Table 10: the mask conditions, i the row and j the column.
inline constexpr bool MaskCondition(uint32_t mask, int i, int j) {
    switch (mask) {
        case 0: return (i + j) % 2 == 0;
        case 1: return i % 2 == 0;
        case 2: return j % 3 == 0;
        case 3: return (i + j) % 3 == 0;
        case 4: return (i / 2 + j / 3) % 2 == 0;
        case 5: return (i * j) % 2 + (i * j) % 3 == 0;
        case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        case 7: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
        default: return false;
    }
}

// Every mask condition repeats every 12 rows and every 12 columns.
inline constexpr int kMaskPeriod = 12;

// The working matrix as automatic selection reads it: the cells that
// NormalizeMatrix makes dark, and the cells that masking inverts (0 or 255).
struct PackedMatrix {
    PackedRegion dark;
    PackedRegion maskable;
};
void PackMatrix(const uint8_t *matrix, int n, PackedMatrix &packed);
// Only the dark cells, as PackMatrix packs them.
void PackDarkCells(const uint8_t *matrix, int n, PackedRegion &dark);

// The cells that DrawFormatInfo and DrawVersionInfo write at a version: the
// two copies of the format information, the dark module and, from version 7,
// the two copies of the version information. Returns their number.
inline constexpr int kMaxInfoCells = 2 * 15 + 1 + 2 * 18;
struct CellPosition {
    int x, y;
};
// Cells 2b and 2b + 1 carry format bit b, cell 30 is the dark module, cells
// 31 + 2i and 32 + 2i carry version bit i.
inline constexpr int kFormatInfoCells = 2 * 15;

// Format bit b (0 = least significant) of the copy around the top-left
// finder: down column 8 over rows 0..8, then left along row 8, both stepping
// over the timing pattern.
inline constexpr int kFormatFirstX[15] = {8, 8, 8, 8, 8, 8, 8, 8, 7, 5, 4, 3, 2, 1, 0};
inline constexpr int kFormatFirstY[15] = {0, 1, 2, 3, 4, 5, 7, 8, 8, 8, 8, 8, 8, 8, 8};

// The second copy runs left along row 8 from column s - 1 (bits 0..7), then
// down column 8 from row s - 7 (bits 8..14); (8, s - 8) is the dark module.
// Version bit i goes to (s - 11 + i mod 3, i div 3) beside the top-right
// finder and to the transposed cell above the bottom-left finder.
constexpr int InfoCells(int version, CellPosition (&cells)[kMaxInfoCells]) {
    const int s = SymbolSide(version);
    int count = 0;
    for (int b = 0; b < 15; ++b) {
        cells[count++] = {kFormatFirstX[b], kFormatFirstY[b]};
        cells[count++] = b < 8 ? CellPosition{s - 1 - b, 8} : CellPosition{8, s - 15 + b};
    }
    cells[count++] = {8, s - 8};
    if (version >= 7) {
        for (int i = 0; i < 18; ++i) {
            cells[count++] = {s - 11 + i % 3, i / 3};
            cells[count++] = {i / 3, s - 11 + i % 3};
        }
    }
    return count;
}

// The scores of the eight candidates of automatic selection from the matrix
// packed before any format bits are drawn: candidate k as ScoreMasks takes it,
// with the format bits of mask k - 1 (k >= 1), the dark module and the version
// bits in place, masked like data.
void ScoreMaskCandidates(const PackedMatrix &packed, int version, uint16_t ecLevel, int32_t (&score)[8]);
// The same for versions 1..3 from the dark cells of a matrix whose function
// patterns DrawFunctionPatterns drew and whose free cells hold 0 or 255:
// those are the cells that masking inverts.
void ScoreSmallMaskCandidates(const PackedRegion &dark, int version, uint16_t ecLevel, int32_t (&score)[8]);

// Weights of a 2 x 2 block of one colour (N2) and of a finder-like pattern (N3).
inline constexpr int32_t kBlockPenalty = 3;
inline constexpr int32_t kFinderPenalty = 40;

// N4 for `dark` dark cells of n x n: 10 * trunc(|50 - 100 dark / n^2| / 5) in
// whole numbers, 10 * floor(|10 n^2 - 20 dark| / n^2).
inline int32_t BalancePenalty(int32_t dark, int n) {
    const int64_t cells = static_cast<int64_t>(n) * n;
    return static_cast<int32_t>(10 * (std::llabs(10 * cells - 20 * static_cast<int64_t>(dark)) / cells));
}

// The four penalty terms N1 (runs), N2 (blocks), N3 (finder-like patterns)
// and N4 (balance), as PenaltyScore of the matrix counts them.
int32_t PenaltyRuns(const PackedRegion &region);
int32_t PenaltyBlocks(const PackedRegion &region);
int32_t PenaltyFinderLike(const PackedRegion &region);
int32_t PenaltyBalance(const PackedRegion &region);
// N1 + N2 + N3 + N4, as PenaltyScore of the matrix.
int32_t PenaltyScore(const PackedRegion &region);

}  // namespace vqqr

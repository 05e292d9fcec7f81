// The mask scorer's packed form of a region and its penalty terms, shared by
// the files of src/matrix and their tests only.
#pragma once

#include <cstdint>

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

// Every mask condition repeats every 12 rows and every 12 columns. For each
// mask and row (column) modulo 12, the columns (rows) where it holds, as the
// bits of a line.
inline constexpr int kMaskPeriod = 12;
struct MaskLineBits {
    uint64_t words[8][kMaskPeriod][kLineWords];
};
extern const MaskLineBits kMaskRowBits;
extern const MaskLineBits kMaskColumnBits;

// The working matrix as automatic selection reads it: the cells that
// NormalizeMatrix makes dark, and the cells that masking inverts (0 or 255).
struct PackedMatrix {
    PackedRegion dark;
    PackedRegion maskable;
};
void PackMatrix(const uint8_t *matrix, int n, PackedMatrix &packed);
// Reads cell (x, y) of matrix into packed once more.
void RepackCell(const uint8_t *matrix, int x, int y, PackedMatrix &packed);
// PenaltyScore of the candidate of a mask: the matrix masked as ApplyMask
// does and normalised as NormalizeMatrix does, taken as the packed bits
// dark XOR (maskable AND the mask's condition).
int32_t ScoreMaskedCandidate(const PackedMatrix &packed, uint32_t mask);

// The cells that DrawFormatInfo and DrawVersionInfo write at a version: the
// two copies of the format information, the dark module and, from version 7,
// the two copies of the version information. Returns their number.
inline constexpr int kMaxInfoCells = 2 * 15 + 1 + 2 * 18;
struct CellPosition {
    int x, y;
};
int InfoCells(int version, CellPosition (&cells)[kMaxInfoCells]);

// The four penalty terms N1 (runs), N2 (blocks), N3 (finder-like patterns)
// and N4 (balance), as PenaltyScore of the matrix counts them.
int32_t PenaltyRuns(const PackedRegion &region);
int32_t PenaltyBlocks(const PackedRegion &region);
int32_t PenaltyFinderLike(const PackedRegion &region);
int32_t PenaltyBalance(const PackedRegion &region);
// N1 + N2 + N3 + N4, as PenaltyScore of the matrix.
int32_t PenaltyScore(const PackedRegion &region);

}  // namespace vqqr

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
// The candidate that automatic selection scores for a mask: the matrix as it
// stands, masked as ApplyMask does and normalised as NormalizeMatrix does,
// packed straight into bit lines. Cells hold 0, 10, 200 or 255.
void PackMaskedCandidate(const uint8_t *matrix, int n, uint32_t mask, PackedRegion &region);

// The four penalty terms N1 (runs), N2 (blocks), N3 (finder-like patterns)
// and N4 (balance), as PenaltyScore of the matrix counts them.
int32_t PenaltyRuns(const PackedRegion &region);
int32_t PenaltyBlocks(const PackedRegion &region);
int32_t PenaltyFinderLike(const PackedRegion &region);
int32_t PenaltyBalance(const PackedRegion &region);
// N1 + N2 + N3 + N4, as PenaltyScore of the matrix.
int32_t PenaltyScore(const PackedRegion &region);

}  // namespace vqqr

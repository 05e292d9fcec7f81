// The mask scorer of automatic selection: the eight candidates scored side
// by side from the matrix packed into bit lines, a derivative of
// PenaltyScore that gives the same scores. Shared by the files of
// src/matrix and their tests only.
#pragma once

#include <cstdint>

#include "core/cpu.h"
#include "core/workspace.h"
#include "matrix/matrix.h"

namespace vqqr {

// The candidates of automatic selection, one for each mask.
inline constexpr int kCandidates = 8;

// The mask conditions as lanes: for each row (column) modulo 12 and word,
// lane k holds the columns (rows) where mask k holds.
struct ConditionLanes {
    uint64_t rows[kMaskPeriod][kLineWords][kCandidates];
    uint64_t columns[kMaskPeriod][kLineWords][kCandidates];
};

constexpr ConditionLanes BuildConditionLanes() {
    ConditionLanes t{};
    for (int k = 0; k < kCandidates; ++k) {
        for (int line = 0; line < kMaskPeriod; ++line) {
            for (int c = 0; c < 64 * kLineWords; ++c) {
                const uint64_t bit = uint64_t{1} << (c % 64);
                if (MaskCondition(static_cast<uint32_t>(k), line, c)) t.rows[line][c / 64][k] |= bit;
                if (MaskCondition(static_cast<uint32_t>(k), c, line)) t.columns[line][c / 64][k] |= bit;
            }
        }
    }
    return t;
}

inline constexpr ConditionLanes kConditionLanes = BuildConditionLanes();

// Packs the n x n symbol of ws.matrix, whose codeword bits are placed and no
// format bits drawn, as BuildModulePlanes leaves the bit lines for the
// scorer: ws.darkCells marks the cells that normalising makes dark,
// ws.maskableCells those that masking inverts (0 or 255). The plain twin's
// way to the scorer.
void PackMaskCandidates(MatrixWorkspace &ws, int version);

// The scores of the eight candidates as ScoreMasks takes them, from
// ws.darkCells and ws.maskableCells (versions 1..3 read only the dark cells:
// their maskable cells are the free cells of one fixed layout): candidate k
// with the format bits of mask k - 1 (k >= 1), the dark module and the
// version bits in place, masked like data. The path is one that CpuCanRun
// accepts.
void ScoreMaskCandidates(const SymbolWorkspace &ws, int version, uint16_t ecLevel, CpuPath path,
                         int32_t (&score)[8]);

// N4 for `dark` dark cells of n x n, as PenaltyBalance computes it in double
// precision, in whole numbers: 10 * floor(|10 n^2 - 20 dark| / n^2).
// n^2 * 20 stays within 32 bits: 177^2 * 20 = 626,580.
inline int32_t BalancePenalty(int32_t dark, int n) {
    const uint32_t cells = static_cast<uint32_t>(n * n);
    const int32_t excess = 10 * static_cast<int32_t>(cells) - 20 * dark;
    return static_cast<int32_t>(10 * (static_cast<uint32_t>(excess < 0 ? -excess : excess) / cells));
}

}  // namespace vqqr

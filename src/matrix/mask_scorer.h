// The mask scorer of automatic selection: the eight candidates scored side
// by side from the matrix packed into bit lines, a derivative of
// PenaltyScore that gives the same scores. Shared by the files of
// src/matrix and their tests only.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "core/cpu.h"
#include "core/workspace.h"

namespace vqqr {

// Packs the n x n symbol of ws.matrix, whose codeword bits are placed and no
// format bits drawn: ws.darkCells marks the cells that normalising makes
// dark and, from version 4 on, ws.maskableCells those that masking inverts
// (0 or 255). Versions 1..3 need only the dark cells, since their maskable
// cells are the free cells of one fixed layout.
void PackMaskCandidates(SymbolWorkspace &ws, int version);

// The scores of the eight candidates as ScoreMasks takes them, from the
// cells packed by PackMaskCandidates: candidate k with the format bits of
// mask k - 1 (k >= 1), the dark module and the version bits in place, masked
// like data. The path is one that CpuCanRun accepts.
void ScoreMaskCandidates(const SymbolWorkspace &ws, int version, uint16_t ecLevel, CpuPath path,
                         int32_t (&score)[8]);

// N4 for `dark` dark cells of n x n, as PenaltyBalance computes it in double
// precision, in whole numbers: 10 * floor(|10 n^2 - 20 dark| / n^2).
inline int32_t BalancePenalty(int32_t dark, int n) {
    const int64_t cells = static_cast<int64_t>(n) * n;
    return static_cast<int32_t>(10 * (std::llabs(10 * cells - 20 * static_cast<int64_t>(dark)) / cells));
}

}  // namespace vqqr

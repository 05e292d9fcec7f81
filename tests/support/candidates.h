// The candidates of automatic mask selection as the rules take them.
#pragma once

#include <iterator>
#include <vector>

#include "VqQREncode.h"
#include "core/workspace.h"
#include "matrix/matrix.h"

// The scores of the eight candidates: for k = 0..7 a copy of the whole
// working matrix, masked with k, then the format and version bits of mask k
// drawn into the working matrix, the copy normalised and scored cell by cell
// by PenaltyScore. Leaves `working` as ScoreMasks leaves its matrix.
inline std::vector<int32_t> LiteralCandidateScores(const QREncodeParams &p, vqqr::MatrixWorkspace &working) {
    using namespace vqqr;
    QREncodeParams q = p;
    const int s = SymbolSide(p.version);
    std::vector<int32_t> scores;
    for (uint16_t k = 0; k < 8; ++k) {
        std::vector<uint8_t> candidate(std::begin(working.matrix), std::end(working.matrix));
        ApplyMask(candidate.data(), s, k);
        q.maskPattern = k;
        DrawFormatInfo(q, working, kModuleDark, kModuleLight);
        DrawVersionInfo(q, working, kModuleDark, kModuleLight);
        NormalizeMatrix(candidate.data(), kMatrixSide);
        scores.push_back(PenaltyScore(candidate.data(), s));
    }
    return scores;
}

#include "matrix/matrix.h"

#include <cmath>
#include <cstring>

namespace vqqr {
namespace {

// ISO/IEC 18004 Table 10: the mask conditions, i the row and j the column.
bool MaskCondition(uint32_t mask, int i, int j) {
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

constexpr int kRunPenaltyMin = 5;
constexpr int32_t kBlockPenalty = 3;
constexpr int32_t kFinderPenalty = 40;
constexpr uint8_t kFinderLike[7] = {kModuleDark, kModuleLight, kModuleDark, kModuleDark,
                                    kModuleDark, kModuleLight, kModuleDark};

int32_t RunPenalty(int32_t run) { return run >= kRunPenaltyMin ? run - 2 : 0; }

// Steps over the n cells of one row (stride 177) or one column (stride 1).
int32_t FinderLikePenalty(const uint8_t *line, int n, int stride) {
    int32_t score = 0;
    int t = 0;
    while (t < n - 6) {
        bool hit = true;
        for (int k = 0; k < 7 && hit; ++k) hit = line[(t + k) * stride] == kFinderLike[k];
        if (hit) {
            score += kFinderPenalty;
            t += 7;
        } else {
            ++t;
        }
    }
    return score;
}

}  // namespace

void ApplyMask(uint8_t *matrix, int n, uint32_t mask) {
    if (mask > 7) return;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            uint8_t &cell = Cell(matrix, x, y);
            if ((cell == kModuleDark || cell == kModuleLight) && MaskCondition(mask, y, x)) {
                cell = static_cast<uint8_t>(255 - cell);
            }
        }
    }
}

void NormalizeMatrix(uint8_t *matrix, int n) {
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            uint8_t &cell = Cell(matrix, x, y);
            cell = cell > 128 ? kModuleLight : kModuleDark;
        }
    }
}

int32_t CountRunInRow(const uint8_t *matrix, int n, int x, int y) {
    const uint8_t value = Cell(matrix, x, y);
    int end = x + 1;
    while (end < n && Cell(matrix, end, y) == value) ++end;
    return end - x;
}

int32_t CountRunInColumn(const uint8_t *matrix, int n, int x, int y) {
    const uint8_t value = Cell(matrix, x, y);
    int end = y + 1;
    while (end < n && Cell(matrix, x, end) == value) ++end;
    return end - y;
}

int32_t PenaltyRuns(const uint8_t *matrix, int n) {
    int32_t score = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n;) {
            const int32_t run = CountRunInRow(matrix, n, x, y);
            score += RunPenalty(run);
            x += run;
        }
    }
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n;) {
            const int32_t run = CountRunInColumn(matrix, n, x, y);
            score += RunPenalty(run);
            y += run;
        }
    }
    return score;
}

int32_t PenaltyBlocks(const uint8_t *matrix, int n) {
    int32_t score = 0;
    for (int x = 1; x < n; ++x) {
        for (int y = 0; y < n - 1; ++y) {
            const uint8_t v = Cell(matrix, x, y);
            if (Cell(matrix, x - 1, y) == v && Cell(matrix, x - 1, y + 1) == v &&
                Cell(matrix, x, y + 1) == v) {
                score += kBlockPenalty;
            }
        }
    }
    return score;
}

int32_t PenaltyFinderLike(const uint8_t *matrix, int n) {
    int32_t score = 0;
    for (int y = 0; y < n; ++y) score += FinderLikePenalty(matrix + y, n, kMatrixSide);
    for (int x = 0; x < n; ++x) score += FinderLikePenalty(matrix + x * kMatrixSide, n, 1);
    return score;
}

// 10 for every full 5 % the dark share lies away from 50 %: 198 of 441 cells
// (44.9 %) give 10, 199 (45.1 %) give 0.
int32_t PenaltyBalance(const uint8_t *matrix, int n) {
    int32_t dark = 0;
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) dark += Cell(matrix, x, y) == kModuleDark;
    }
    const double percent = dark * 100.0 / (n * n);
    return 10 * static_cast<int32_t>(std::fabs(50.0 - percent) * 0.2);
}

int32_t PenaltyScore(const uint8_t *matrix, int n) {
    return PenaltyRuns(matrix, n) + PenaltyBlocks(matrix, n) + PenaltyFinderLike(matrix, n) +
           PenaltyBalance(matrix, n);
}

// Candidate k is copied before the format and version bits of mask k are
// drawn into the working matrix, so it is scored with the reserved value 10
// there (k = 0) or with the bits of mask k - 1, masked like data (k >= 1).
// Only the s x s symbol is copied and normalised: the cells outside it stay
// 255 and take no part in the score.
void ScoreMasks(QREncodeParams &params, SymbolWorkspace &ws, int32_t score[8]) {
    const int s = SymbolSide(params.version);
    uint8_t candidate[kMatrixCells];
    for (uint16_t k = 0; k < 8; ++k) {
        for (int x = 0; x < s; ++x) std::memcpy(&Cell(candidate, x, 0), &Cell(ws.matrix, x, 0), s);
        ApplyMask(candidate, s, k);
        params.maskPattern = k;
        DrawFormatInfo(params, ws, kModuleDark, kModuleLight);
        if (params.version >= 7) DrawVersionInfo(params, ws, kModuleDark, kModuleLight);
        NormalizeMatrix(candidate, s);
        score[k] = PenaltyScore(candidate, s);
    }
}

// Of equal scores the lower mask wins.
void SelectAndApplyMask(QREncodeParams &params, SymbolWorkspace &ws) {
    if (params.maskPattern > 7) {
        int32_t score[8];
        ScoreMasks(params, ws, score);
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

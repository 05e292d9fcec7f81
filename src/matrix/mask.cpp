#include "matrix/matrix.h"

#include <cmath>
#include <cstring>

namespace vqqr {
namespace {

// ISO/IEC 18004 Table 10: the mask conditions, i the row and j the column.
constexpr bool MaskCondition(uint32_t mask, int i, int j) {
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

// Every condition repeats every 12 rows and every 12 columns.
constexpr int kMaskPeriod = 12;

struct MaskTiles {
    uint8_t flip[8][kMaskPeriod][kMaskPeriod];  // [mask][column][row]: 0xFF where it holds
};

constexpr MaskTiles BuildMaskTiles() {
    MaskTiles t{};
    for (uint32_t mask = 0; mask < 8; ++mask) {
        for (int j = 0; j < kMaskPeriod; ++j) {
            for (int i = 0; i < kMaskPeriod; ++i) t.flip[mask][j][i] = MaskCondition(mask, i, j) ? 0xFF : 0;
        }
    }
    return t;
}

constexpr MaskTiles kMaskTiles = BuildMaskTiles();

constexpr int kRunPenaltyMin = 5;
constexpr int32_t kBlockPenalty = 3;
constexpr int32_t kFinderPenalty = 40;
// Dark, light, dark, dark, dark, light, dark as the last seven cells seen,
// the earliest in bit 6, 1 for dark.
constexpr uint32_t kFinderLikeBits = 0b1011101;

int32_t RunPenalty(int32_t run) { return run >= kRunPenaltyMin ? run - 2 : 0; }

// Finds dark-light-dark-dark-dark-light-dark along one line fed cell by cell,
// scanning as from the line's start: after a hit the next six starts are not
// examined.
struct FinderLikeScan {
    uint32_t history = 0;
    int32_t nextStart = 0;
    int32_t hits = 0;

    void Feed(uint8_t cell, int32_t position) {
        history = ((history << 1) | (cell == kModuleDark)) & 0x7F;
        const int32_t start = position - 6;
        const bool hit = start >= nextStart && history == kFinderLikeBits;
        hits += hit;
        nextStart = hit ? start + 7 : nextStart;
    }
};

}  // namespace

void ApplyMask(uint8_t *matrix, int n, uint32_t mask) {
    if (mask > 7) return;
    for (int x = 0; x < n; ++x) {
        const uint8_t *flip = kMaskTiles.flip[mask][x % kMaskPeriod];
        uint8_t *column = Column(matrix, x);
        for (int y = 0, i = 0; y < n; ++y, i = i + 1 == kMaskPeriod ? 0 : i + 1) {
            const uint8_t cell = column[y];
            const uint8_t maskable = (cell == kModuleDark) | (cell == kModuleLight);
            column[y] = cell ^ (flip[i] & static_cast<uint8_t>(-maskable));
        }
    }
}

void NormalizeMatrix(uint8_t *matrix, int n) {
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            uint8_t &cell = Cell(matrix, x, y);
            cell = static_cast<uint8_t>(-(cell > 128));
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
    int32_t blocks = 0;
    for (int x = 1; x < n; ++x) {
        const uint8_t *left = Column(matrix, x - 1);
        const uint8_t *right = Column(matrix, x);
        for (int y = 0; y < n - 1; ++y) {
            blocks += (left[y] == left[y + 1]) & (left[y] == right[y]) & (right[y] == right[y + 1]);
        }
    }
    return blocks * kBlockPenalty;
}

// One pass down the columns feeds every column's scan and, a cell at a time,
// the scans of all rows.
int32_t PenaltyFinderLike(const uint8_t *matrix, int n) {
    FinderLikeScan rows[kMatrixSide];
    int32_t hits = 0;
    for (int x = 0; x < n; ++x) {
        const uint8_t *column = Column(matrix, x);
        FinderLikeScan scan;
        for (int y = 0; y < n; ++y) {
            scan.Feed(column[y], y);
            rows[y].Feed(column[y], x);
        }
        hits += scan.hits;
    }
    for (int y = 0; y < n; ++y) hits += rows[y].hits;
    return hits * kFinderPenalty;
}

// 10 for every full 5 % the dark share lies away from 50 %: 198 of 441 cells
// (44.9 %) give 10, 199 (45.1 %) give 0.
int32_t PenaltyBalance(const uint8_t *matrix, int n) {
    int32_t dark = 0;
    for (int x = 0; x < n; ++x) {
        const uint8_t *column = Column(matrix, x);
        for (int y = 0; y < n; ++y) dark += column[y] == kModuleDark;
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
        for (int x = 0; x < s; ++x) std::memcpy(Column(candidate, x), Column(ws.matrix, x), s);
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

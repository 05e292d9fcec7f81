/*
 * Scores how hard a square region of dark and light cells would be to read, as the sum of four
 * independent terms. Each term reads the matrix afresh through Cell and changes nothing, so their
 * order is free. Runs and finder-like patterns are sought along rows and columns, blocks and the
 * dark share over the whole area.
 */
#include <cmath>

#include "matrix/matrix.h"

namespace vqqr {
namespace {

// dark, light, dark, dark, dark, light, dark
constexpr uint8_t kFinderLike[7] = {kModuleDark, kModuleLight, kModuleDark, kModuleDark,
                                    kModuleDark, kModuleLight, kModuleDark};

// The hits of one line, cell(i) giving its cells 0..n - 1.
template <typename Line>
int32_t FinderLikeHits(int n, Line cell) {
    int32_t hits = 0;
    for (int t = 0; t < n - 6;) {
        bool hit = true;
        for (int k = 0; k < 7; ++k) hit = hit && cell(t + k) == kFinderLike[k];
        hits += hit;
        // Hits never share cells: 13 cells holding two patterns joined at a common dark cell count
        // once, as the second would start at t = 6 and the scan resumes at 7.
        t += hit ? 7 : 1;
    }
    return hits;
}

// The number of equal cells from (x, y) rightwards up to column n - 1
// (downwards up to row n - 1), the cell itself included.
int32_t CountRunInRow(const uint8_t *matrix, int n, int x, int y) {
    // Starting past the cell itself makes the result at least 1, so the loops in PenaltyRuns
    // always advance.
    int end = x + 1;
    while (end < n && Cell(matrix, end, y) == Cell(matrix, x, y)) ++end;
    return end - x;
}

int32_t CountRunInColumn(const uint8_t *matrix, int n, int x, int y) {
    int end = y + 1;
    while (end < n && Cell(matrix, x, end) == Cell(matrix, x, y)) ++end;
    return end - y;
}

}  // namespace

int32_t PenaltyRuns(const uint8_t *matrix, int n) {
    int32_t score = 0;
    for (int line = 0; line < n; ++line) {
        for (int x = 0; x < n;) {
            const int32_t run = CountRunInRow(matrix, n, x, line);
            // A run of 4 adds nothing, 5 adds 3, 7 adds 5.
            if (run >= 5) score += run - 2;
            x += run;
        }
        for (int y = 0; y < n;) {
            const int32_t run = CountRunInColumn(matrix, n, line, y);
            if (run >= 5) score += run - 2;
            y += run;
        }
    }
    return score;
}

int32_t PenaltyBlocks(const uint8_t *matrix, int n) {
    int32_t blocks = 0;
    for (int x = 1; x < n; ++x) {
        for (int y = 0; y < n - 1; ++y) {
            const uint8_t v = Cell(matrix, x, y);
            // Here (x, y) is the block's top-right cell; four equal cells of some third value do
            // not count.
            blocks += (v == kModuleDark || v == kModuleLight) && Cell(matrix, x - 1, y) == v &&
                      Cell(matrix, x - 1, y + 1) == v && Cell(matrix, x, y + 1) == v;
        }
    }
    return blocks * kBlockPenalty;
}

int32_t PenaltyFinderLike(const uint8_t *matrix, int n) {
    int32_t hits = 0;
    for (int y = 0; y < n; ++y) hits += FinderLikeHits(n, [&](int x) { return Cell(matrix, x, y); });
    for (int x = 0; x < n; ++x) hits += FinderLikeHits(n, [&](int y) { return Cell(matrix, x, y); });
    return hits * kFinderPenalty;
}

int32_t PenaltyBalance(const uint8_t *matrix, int n) {
    int32_t dark = 0;
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) dark += Cell(matrix, x, y) == kModuleDark;
    }
    // Needs n > 0; the factor 100.0 keeps the division in floating point.
    const double p = dark * 100.0 / (n * n);
    // The cast truncates before the multiplication, so the term moves in steps of 10.
    return 10 * static_cast<int32_t>(std::fabs(50.0 - p) * 0.2);
}

int32_t PenaltyScore(const uint8_t *matrix, int n) {
    return PenaltyRuns(matrix, n) + PenaltyBlocks(matrix, n) + PenaltyFinderLike(matrix, n) + PenaltyBalance(matrix, n);
}

}  // namespace vqqr

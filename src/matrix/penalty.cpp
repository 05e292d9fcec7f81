#include <bit>
#include <cmath>

#include "matrix/matrix.h"
#include "matrix/packed_penalty.h"

namespace vqqr {
namespace {

constexpr int32_t kBlockPenalty = 3;
constexpr int32_t kFinderPenalty = 40;

using Line = uint64_t[kLineWords];

// Bits 0 .. count - 1 of a line.
struct LineMask {
    uint64_t words[kLineWords];
};

LineMask FirstBits(int count) {
    LineMask m{};
    for (int w = 0; w < kLineWords; ++w) {
        const int from = w * 64;
        if (count >= from + 64) {
            m.words[w] = ~uint64_t{0};
        } else if (count > from) {
            m.words[w] = (uint64_t{1} << (count - from)) - 1;
        }
    }
    return m;
}

// Bit i of the result is bit i + k of the line, 1 <= k < 64.
uint64_t ShiftedWord(const Line &line, int w, int k) {
    const uint64_t high = w + 1 < kLineWords ? line[w + 1] << (64 - k) : 0;
    return (line[w] >> k) | high;
}

// Words that hold the cells of an n-cell line.
int WordsFor(int n) { return (n + 63) / 64; }

int PopCount(const uint64_t (&line)[kLineWords], int words) {
    int n = 0;
    for (int w = 0; w < words; ++w) n += std::popcount(line[w]);
    return n;
}

// Runs of L >= 5 equal cells give L - 2: the L - 4 windows of five equal cells
// they hold, plus 2 for the first of those windows.
int32_t RunPenaltyOfLine(const Line &dark, const LineMask &windowStarts, int words) {
    uint64_t windows[kLineWords];
    for (int w = 0; w < words; ++w) {
        const uint64_t e1 = ~(dark[w] ^ ShiftedWord(dark, w, 1));
        const uint64_t e2 = ~(ShiftedWord(dark, w, 1) ^ ShiftedWord(dark, w, 2));
        const uint64_t e3 = ~(ShiftedWord(dark, w, 2) ^ ShiftedWord(dark, w, 3));
        const uint64_t e4 = ~(ShiftedWord(dark, w, 3) ^ ShiftedWord(dark, w, 4));
        windows[w] = e1 & e2 & e3 & e4 & windowStarts.words[w];
    }
    uint64_t firsts[kLineWords];
    for (int w = 0; w < words; ++w) {
        const uint64_t previous = (windows[w] << 1) | (w > 0 ? windows[w - 1] >> 63 : 0);
        firsts[w] = windows[w] & ~previous;
    }
    return PopCount(windows, words) + 2 * PopCount(firsts, words);
}

// Hits of the finder-like pattern in a line, each counted when it starts at
// least seven cells after the previous hit counted.
int32_t FinderLikeHitsOfLine(const Line &dark, const LineMask &patternStarts, int words) {
    int32_t hits = 0;
    int nextStart = 0;
    for (int w = 0; w < words; ++w) {
        uint64_t starts = dark[w] & ~ShiftedWord(dark, w, 1) & ShiftedWord(dark, w, 2) &
                          ShiftedWord(dark, w, 3) & ShiftedWord(dark, w, 4) &
                          ~ShiftedWord(dark, w, 5) & ShiftedWord(dark, w, 6) & patternStarts.words[w];
        while (starts != 0) {
            const int start = w * 64 + std::countr_zero(starts);
            starts &= starts - 1;
            if (start >= nextStart) {
                ++hits;
                nextStart = start + 7;
            }
        }
    }
    return hits;
}

// a[i] bit j becomes a[j] bit i.
void Transpose64(uint64_t (&a)[64]) {
    uint64_t m = 0x00000000FFFFFFFFull;
    for (int j = 32; j != 0; j >>= 1, m ^= m << j) {
        for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            const uint64_t t = ((a[k] >> j) ^ a[k | j]) & m;
            a[k] ^= t << j;
            a[k | j] ^= t;
        }
    }
}

// Sum of perLine(line, lineStarts, words) over every row and column, where
// lineStarts holds the first n - reach bits.
template <typename PerLine>
int32_t SumOverLines(const PackedRegion &region, int reach, PerLine perLine) {
    const LineMask lineStarts = FirstBits(region.n - reach);
    const int words = WordsFor(region.n);
    int32_t sum = 0;
    for (int i = 0; i < region.n; ++i) {
        sum += perLine(region.rows[i], lineStarts, words) + perLine(region.columns[i], lineStarts, words);
    }
    return sum;
}

}  // namespace

void TransposeLines(PackedRegion &region) {
    const int n = region.n;
    const int words = WordsFor(n);
    uint64_t block[64];
    for (int bx = 0; bx < words; ++bx) {
        for (int by = 0; by < words; ++by) {
            for (int i = 0; i < 64; ++i) {
                const int x = bx * 64 + i;
                block[i] = x < n ? region.columns[x][by] : 0;
            }
            Transpose64(block);
            for (int j = 0; j < 64 && by * 64 + j < n; ++j) region.rows[by * 64 + j][bx] = block[j];
        }
    }
    for (int y = 0; y < n; ++y) {
        for (int w = words; w < kLineWords; ++w) region.rows[y][w] = 0;
    }
}

void PackRegion(const uint8_t *matrix, int n, PackedRegion &region) {
    region.n = n;
    for (int x = 0; x < n; ++x) {
        const uint8_t *column = Column(matrix, x);
        for (int w = 0; w < kLineWords; ++w) {
            uint64_t bits = 0;
            for (int b = 0; b < 64 && w * 64 + b < n; ++b) {
                bits |= static_cast<uint64_t>(column[w * 64 + b] == kModuleDark) << b;
            }
            region.columns[x][w] = bits;
        }
    }
    TransposeLines(region);
}

int32_t PenaltyRuns(const PackedRegion &region) { return SumOverLines(region, 4, RunPenaltyOfLine); }

int32_t PenaltyBlocks(const PackedRegion &region) {
    const LineMask blockStarts = FirstBits(region.n - 1);
    const int words = WordsFor(region.n);
    int32_t blocks = 0;
    for (int x = 1; x < region.n; ++x) {
        const Line &left = region.columns[x - 1];
        const Line &right = region.columns[x];
        for (int w = 0; w < words; ++w) {
            const uint64_t same = ~(left[w] ^ right[w]) & ~(left[w] ^ ShiftedWord(left, w, 1)) &
                                  ~(right[w] ^ ShiftedWord(right, w, 1));
            blocks += std::popcount(same & blockStarts.words[w]);
        }
    }
    return blocks * kBlockPenalty;
}

int32_t PenaltyFinderLike(const PackedRegion &region) {
    return SumOverLines(region, 6, FinderLikeHitsOfLine) * kFinderPenalty;
}

// 198 of 441 cells dark (44.9 %) give 10, 199 (45.1 %) give 0.
int32_t PenaltyBalance(const PackedRegion &region) {
    int32_t dark = 0;
    for (int x = 0; x < region.n; ++x) dark += PopCount(region.columns[x], WordsFor(region.n));
    const int n = region.n;
    const double percent = dark * 100.0 / (n * n);
    return 10 * static_cast<int32_t>(std::fabs(50.0 - percent) * 0.2);
}

int32_t PenaltyScore(const PackedRegion &region) {
    return PenaltyRuns(region) + PenaltyBlocks(region) + PenaltyFinderLike(region) +
           PenaltyBalance(region);
}

int32_t PenaltyScore(const uint8_t *matrix, int n) {
    PackedRegion region;
    PackRegion(matrix, n, region);
    return PenaltyScore(region);
}

}  // namespace vqqr

#include <bit>

#include "core/bits.h"
#include "matrix/matrix.h"
#include "matrix/packed_penalty.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vqqr {
namespace {


// Words that hold the cells of an n-cell line.
constexpr int WordsFor(int n) { return (n + 63) / 64; }

// Bits 0 .. count - 1 of a line.
struct LineMask {
    uint64_t words[kLineWords];
};

constexpr LineMask FirstBits(int count) {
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

// Bit i of the result is bit i + k of the W-word line, 1 <= k < 64.
template <int W>
[[gnu::always_inline]] inline uint64_t ShiftedWord(const uint64_t *line, int w, int k) {
    const uint64_t high = w + 1 < W ? line[w + 1] << (64 - k) : 0;
    return (line[w] >> k) | high;
}

// The four terms of one candidate, gathered line by line.
struct PenaltyTerms {
    int32_t runs = 0;        // N1
    int32_t blocks = 0;      // 2 x 2 blocks of one colour, before weighting
    int32_t finderHits = 0;  // finder-like hits, before weighting
    int32_t dark = 0;        // dark cells, for N4
};

// Where windows of five cells (runs), of two cells (blocks) and of seven
// cells (finder-like patterns) may start in an n-cell line.
struct LineStarts {
    LineMask runs, blocks, finder;
    explicit LineStarts(int n) : runs(FirstBits(n - 4)), blocks(FirstBits(n - 1)), finder(FirstBits(n - 6)) {}
};

// Runs of L >= 5 equal cells give L - 2: the L - 4 windows of five equal cells
// they hold, plus 2 for the first of those windows. Hits of the finder-like
// pattern 1011101 count when they start at least seven cells after the
// previous hit counted. With d = x XOR (x >> 1), a window of five equal cells
// starts where d is clear at four neighbouring bits; a hit starts where
// x & d (a dark cell before a light one) holds at i and i + 4, x & ~d (two
// dark cells) at i + 2, and x at i + 6. Leaves d in diff for the block term.
template <int W>
[[gnu::always_inline]] inline void ScoreLine(const uint64_t *x, const LineStarts &starts, PenaltyTerms &terms,
                                             uint64_t *diff) {
    uint64_t either[W];
    for (int w = 0; w < W; ++w) diff[w] = x[w] ^ ShiftedWord<W>(x, w, 1);
    for (int w = 0; w < W; ++w) either[w] = diff[w] | ShiftedWord<W>(diff, w, 1);
    uint64_t carry = 0;
    for (int w = 0; w < W; ++w) {
        const uint64_t windows = ~(either[w] | ShiftedWord<W>(either, w, 2)) & starts.runs.words[w];
        const uint64_t firsts = windows & ~((windows << 1) | carry);
        carry = windows >> 63;
        terms.runs += std::popcount(windows) + 2 * std::popcount(firsts);
    }
    uint64_t falling[W];
    uint64_t pairs[W];
    for (int w = 0; w < W; ++w) {
        falling[w] = x[w] & diff[w];
        pairs[w] = x[w] & ~diff[w];
    }
    int nextStart = 0;
    for (int w = 0; w < W; ++w) {
        uint64_t hits = falling[w] & ShiftedWord<W>(falling, w, 4) & ShiftedWord<W>(pairs, w, 2) &
                        ShiftedWord<W>(x, w, 6) & starts.finder.words[w];
        while (hits != 0) {
            const int start = w * 64 + std::countr_zero(hits);
            hits &= hits - 1;
            if (start >= nextStart) {
                ++terms.finderHits;
                nextStart = start + 7;
            }
        }
    }
}

// 2 x 2 blocks of one colour whose top cells lie in line `upper`, from the
// two lines and their d of ScoreLine.
template <int W>
[[gnu::always_inline]] inline void ScoreBlocks(const uint64_t *upper, const uint64_t *upperDiff,
                                               const uint64_t *lower, const uint64_t *lowerDiff,
                                               const LineStarts &starts, PenaltyTerms &terms) {
    for (int w = 0; w < W; ++w) {
        const uint64_t same = ~((upper[w] ^ lower[w]) | upperDiff[w] | lowerDiff[w]);
        terms.blocks += std::popcount(same & starts.blocks.words[w]);
    }
}

template <int W>
[[gnu::always_inline]] inline void CountDark(const uint64_t *line, PenaltyTerms &terms) {
    for (int w = 0; w < W; ++w) terms.dark += std::popcount(line[w]);
}

// Every term over the rows (runs, finder-like patterns, blocks between
// neighbouring rows, dark cells), then over the columns (runs, finder-like
// patterns).
template <int W>
[[gnu::always_inline]] inline PenaltyTerms ScoreCandidate(const PackedRegion &region) {
    const int n = region.n;
    const LineStarts starts(n);
    PenaltyTerms terms;
    uint64_t diffs[2][W];
    for (int y = 0; y < n; ++y) {
        const uint64_t *line = region.rows[y];
        uint64_t *diff = diffs[y & 1];
        ScoreLine<W>(line, starts, terms, diff);
        CountDark<W>(line, terms);
        if (y > 0) ScoreBlocks<W>(region.rows[y - 1], diffs[(y - 1) & 1], line, diff, starts, terms);
    }
    for (int x = 0; x < n; ++x) ScoreLine<W>(region.columns[x], starts, terms, diffs[0]);
    return terms;
}

PenaltyTerms ScoreRegion(const PackedRegion &region) {
    switch (WordsFor(region.n)) {
        case 1: return ScoreCandidate<1>(region);
        case 2: return ScoreCandidate<2>(region);
        default: return ScoreCandidate<3>(region);
    }
}

int32_t Sum(const PenaltyTerms &t, int n) {
    return t.runs + t.blocks * kBlockPenalty + t.finderHits * kFinderPenalty + BalancePenalty(t.dark, n);
}


#if defined(__SSE2__)
// 0xFF for each cell above 128, which NormalizeMatrix makes light.
__m128i LightCells(__m128i v) {
    return _mm_cmpgt_epi8(_mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80))), _mm_setzero_si128());
}
// 0xFF for each cell that masking inverts (0 or 255).
__m128i MaskableCells(__m128i v) {
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8(-1)));
}
#endif

// Bits of the cells of column x, rows from 0 to n - 1, read 16 at a time up
// to ColumnSpan(n): dark (above 128 is light, as NormalizeMatrix reads them)
// and, with kMaskable, maskable (0 or 255).
template <bool kMaskable>
void PackColumnBits(const uint8_t *column, int n, uint64_t (&dark)[kLineWords], uint64_t *maskable) {
    for (int w = 0; w < kLineWords; ++w) {
        dark[w] = 0;
        if constexpr (kMaskable) maskable[w] = 0;
    }
    int y = 0;
#if defined(__SSE2__)
    for (; y < n && y + 16 <= kMatrixSide; y += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(column + y));
        const uint64_t inside = n - y < 16 ? (uint64_t{1} << (n - y)) - 1 : 0xFFFF;
        const uint64_t lightBits = static_cast<uint16_t>(_mm_movemask_epi8(LightCells(v)));
        dark[y / 64] |= (~lightBits & inside) << (y % 64);
        if constexpr (kMaskable) {
            const uint64_t maskBits = static_cast<uint16_t>(_mm_movemask_epi8(MaskableCells(v)));
            maskable[y / 64] |= (maskBits & inside) << (y % 64);
        }
    }
#endif
    for (; y < n; ++y) {
        const uint8_t cell = column[y];
        dark[y / 64] |= static_cast<uint64_t>(cell <= 128) << (y % 64);
        if constexpr (kMaskable) {
            maskable[y / 64] |= static_cast<uint64_t>((cell == kModuleDark) | (cell == kModuleLight)) << (y % 64);
        }
    }
}

}  // namespace

void TransposeLines(PackedRegion &region) { TransposeBitLines(region.columns, region.rows, region.n); }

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

void PackMatrix(const uint8_t *matrix, int n, PackedMatrix &packed) {
    packed.dark.n = packed.maskable.n = n;
    for (int x = 0; x < n; ++x) PackColumnBits<true>(Column(matrix, x), n, packed.dark.columns[x], packed.maskable.columns[x]);
#if defined(__SSE2__)
    uint64_t (*const rows[2])[kLineWords] = {packed.dark.rows, packed.maskable.rows};
    PackRowBits(
        matrix, n,
        [](__m128i v, __m128i (&marks)[2]) {
            marks[0] = _mm_andnot_si128(LightCells(v), _mm_set1_epi8(-1));
            marks[1] = MaskableCells(v);
        },
        rows);
#else
    TransposeLines(packed.dark);
    TransposeLines(packed.maskable);
#endif
}

void PackDarkCells(const uint8_t *matrix, int n, PackedRegion &dark) {
    dark.n = n;
    for (int x = 0; x < n; ++x) PackColumnBits<false>(Column(matrix, x), n, dark.columns[x], nullptr);
#if defined(__SSE2__)
    uint64_t (*const rows[1])[kLineWords] = {dark.rows};
    PackRowBits(
        matrix, n, [](__m128i v, __m128i (&marks)[1]) { marks[0] = _mm_andnot_si128(LightCells(v), _mm_set1_epi8(-1)); },
        rows);
#else
    TransposeLines(dark);
#endif
}

int32_t PenaltyRuns(const PackedRegion &region) { return ScoreRegion(region).runs; }

int32_t PenaltyBlocks(const PackedRegion &region) { return ScoreRegion(region).blocks * kBlockPenalty; }

int32_t PenaltyFinderLike(const PackedRegion &region) {
    return ScoreRegion(region).finderHits * kFinderPenalty;
}

// 198 of 441 cells dark (44.9 %) give 10, 199 (45.1 %) give 0.
int32_t PenaltyBalance(const PackedRegion &region) { return BalancePenalty(ScoreRegion(region).dark, region.n); }

int32_t PenaltyScore(const PackedRegion &region) { return Sum(ScoreRegion(region), region.n); }

int32_t PenaltyScore(const uint8_t *matrix, int n) {
    PackedRegion region;
    PackRegion(matrix, n, region);
    return PenaltyScore(region);
}

}  // namespace vqqr

#include <bit>
#include <cstdlib>

#include "matrix/matrix.h"
#include "matrix/packed_penalty.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vqqr {
namespace {

constexpr int32_t kBlockPenalty = 3;
constexpr int32_t kFinderPenalty = 40;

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
// pattern count when they start at least seven cells after the previous hit
// counted.
template <int W>
[[gnu::always_inline]] inline void ScoreLine(const uint64_t *line, const LineStarts &starts,
                                             PenaltyTerms &terms) {
    uint64_t carry = 0;
    int nextStart = 0;
    for (int w = 0; w < W; ++w) {
        const uint64_t s0 = line[w];
        const uint64_t s1 = ShiftedWord<W>(line, w, 1);
        const uint64_t s2 = ShiftedWord<W>(line, w, 2);
        const uint64_t s3 = ShiftedWord<W>(line, w, 3);
        const uint64_t s4 = ShiftedWord<W>(line, w, 4);
        const uint64_t windows = ~((s0 ^ s1) | (s1 ^ s2) | (s2 ^ s3) | (s3 ^ s4)) & starts.runs.words[w];
        const uint64_t firsts = windows & ~((windows << 1) | carry);
        carry = windows >> 63;
        terms.runs += std::popcount(windows) + 2 * std::popcount(firsts);

        const uint64_t s5 = ShiftedWord<W>(line, w, 5);
        const uint64_t s6 = ShiftedWord<W>(line, w, 6);
        uint64_t hits = s0 & ~s1 & s2 & s3 & s4 & ~s5 & s6 & starts.finder.words[w];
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

// 2 x 2 blocks of one colour whose top cells lie in line `upper`.
template <int W>
[[gnu::always_inline]] inline void ScoreBlocks(const uint64_t *upper, const uint64_t *lower,
                                               const LineStarts &starts, PenaltyTerms &terms) {
    for (int w = 0; w < W; ++w) {
        const uint64_t same = ~((upper[w] ^ lower[w]) | (upper[w] ^ ShiftedWord<W>(upper, w, 1)) |
                                (lower[w] ^ ShiftedWord<W>(lower, w, 1)));
        terms.blocks += std::popcount(same & starts.blocks.words[w]);
    }
}

template <int W>
[[gnu::always_inline]] inline void CountDark(const uint64_t *line, PenaltyTerms &terms) {
    for (int w = 0; w < W; ++w) terms.dark += std::popcount(line[w]);
}

// The lines of a candidate: dark XOR (maskable AND the mask's condition); a
// region without maskable lines is taken as it stands.
struct CandidateLines {
    const PackedRegion *dark;
    const PackedRegion *maskable;  // null: no cell is masked
    const uint64_t (*rowCondition)[kLineWords];     // 12 lines by row modulo 12
    const uint64_t (*columnCondition)[kLineWords];  // 12 lines by column modulo 12
};

template <int W>
[[gnu::always_inline]] inline void Line(const uint64_t (&dark)[kLineWords], const uint64_t (*maskable)[kLineWords],
                                        int i, const uint64_t *condition, uint64_t *out) {
    for (int w = 0; w < W; ++w) out[w] = maskable != nullptr ? dark[w] ^ (maskable[i][w] & condition[w]) : dark[w];
}

// Every term over the rows (runs, finder-like patterns, blocks between
// neighbouring rows, dark cells), then over the columns (runs, finder-like
// patterns).
template <int W>
[[gnu::always_inline]] inline PenaltyTerms ScoreCandidate(const CandidateLines &c) {
    const int n = c.dark->n;
    const LineStarts starts(n);
    const uint64_t (*maskableRows)[kLineWords] = c.maskable != nullptr ? c.maskable->rows : nullptr;
    const uint64_t (*maskableColumns)[kLineWords] = c.maskable != nullptr ? c.maskable->columns : nullptr;
    PenaltyTerms terms;
    uint64_t lines[2][W];
    for (int y = 0, period = 0; y < n; ++y, period = period + 1 == kMaskPeriod ? 0 : period + 1) {
        uint64_t *line = lines[y & 1];
        Line<W>(c.dark->rows[y], maskableRows, y, c.rowCondition != nullptr ? c.rowCondition[period] : nullptr, line);
        ScoreLine<W>(line, starts, terms);
        CountDark<W>(line, terms);
        if (y > 0) ScoreBlocks<W>(lines[(y - 1) & 1], line, starts, terms);
    }
    for (int x = 0, period = 0; x < n; ++x, period = period + 1 == kMaskPeriod ? 0 : period + 1) {
        uint64_t *line = lines[0];
        Line<W>(c.dark->columns[x], maskableColumns, x,
                c.columnCondition != nullptr ? c.columnCondition[period] : nullptr, line);
        ScoreLine<W>(line, starts, terms);
    }
    return terms;
}

PenaltyTerms ScoreBySize(const CandidateLines &c) {
    switch (WordsFor(c.dark->n)) {
        case 1: return ScoreCandidate<1>(c);
        case 2: return ScoreCandidate<2>(c);
        default: return ScoreCandidate<3>(c);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same with the processor's population count instruction.
[[gnu::target("popcnt"), gnu::flatten]] PenaltyTerms ScoreBySizeWithPopcnt(const CandidateLines &c) {
    return ScoreBySize(c);
}
#endif

[[gnu::flatten]] PenaltyTerms ScorePortably(const CandidateLines &c) { return ScoreBySize(c); }

// The processor is asked on every call: nothing is remembered between calls.
PenaltyTerms Score(const CandidateLines &c) {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("popcnt")) return ScoreBySizeWithPopcnt(c);
#endif
    return ScorePortably(c);
}

// 10 * trunc(|50 - 100 d / n^2| / 5) in whole numbers: 10 * floor(|10 n^2 - 20 d| / n^2).
int32_t BalancePenalty(int32_t dark, int n) {
    const int64_t cells = static_cast<int64_t>(n) * n;
    return static_cast<int32_t>(10 * (std::llabs(10 * cells - 20 * static_cast<int64_t>(dark)) / cells));
}

int32_t Sum(const PenaltyTerms &t, int n) {
    return t.runs + t.blocks * kBlockPenalty + t.finderHits * kFinderPenalty + BalancePenalty(t.dark, n);
}

PenaltyTerms ScoreRegion(const PackedRegion &region) {
    return Score(CandidateLines{&region, nullptr, nullptr, nullptr});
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

// Bits of the cells of column x, rows from 0 to n - 1: dark (above 128 is
// light, as NormalizeMatrix reads them) and maskable (0 or 255).
void PackColumn(const uint8_t *column, int n, uint64_t (&dark)[kLineWords], uint64_t (&maskable)[kLineWords]) {
    for (int w = 0; w < kLineWords; ++w) dark[w] = maskable[w] = 0;
    int y = 0;
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi8(static_cast<char>(0xFF));
    for (; y + 16 <= n; y += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(column + y));
        const __m128i light = _mm_cmpgt_epi8(_mm_xor_si128(v, bias), zero);
        const __m128i either = _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, full));
        const uint64_t lightBits = static_cast<uint16_t>(_mm_movemask_epi8(light));
        const uint64_t maskBits = static_cast<uint16_t>(_mm_movemask_epi8(either));
        dark[y / 64] |= (~lightBits & 0xFFFF) << (y % 64);
        maskable[y / 64] |= maskBits << (y % 64);
    }
#endif
    for (; y < n; ++y) {
        const uint8_t cell = column[y];
        dark[y / 64] |= static_cast<uint64_t>(cell <= 128) << (y % 64);
        maskable[y / 64] |= static_cast<uint64_t>((cell == kModuleDark) | (cell == kModuleLight)) << (y % 64);
    }
}

void SetBit(uint64_t (&line)[kLineWords], int i, bool value) {
    const uint64_t bit = uint64_t{1} << (i % 64);
    line[i / 64] = value ? line[i / 64] | bit : line[i / 64] & ~bit;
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

void PackMatrix(const uint8_t *matrix, int n, PackedMatrix &packed) {
    packed.dark.n = packed.maskable.n = n;
    for (int x = 0; x < n; ++x) PackColumn(Column(matrix, x), n, packed.dark.columns[x], packed.maskable.columns[x]);
    TransposeLines(packed.dark);
    TransposeLines(packed.maskable);
}

void RepackCell(const uint8_t *matrix, int x, int y, PackedMatrix &packed) {
    const uint8_t cell = Cell(matrix, x, y);
    const bool dark = cell <= 128;
    const bool maskable = cell == kModuleDark || cell == kModuleLight;
    SetBit(packed.dark.rows[y], x, dark);
    SetBit(packed.dark.columns[x], y, dark);
    SetBit(packed.maskable.rows[y], x, maskable);
    SetBit(packed.maskable.columns[x], y, maskable);
}

int32_t ScoreMaskedCandidate(const PackedMatrix &packed, uint32_t mask) {
    const CandidateLines c{&packed.dark, &packed.maskable, kMaskRowBits.words[mask], kMaskColumnBits.words[mask]};
    return Sum(Score(c), packed.dark.n);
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

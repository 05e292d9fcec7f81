// The mask scorer's lanes and the scorer itself, a template on the lane
// type that each processor path instantiates in a body of its own:
// candidates.cpp (the baseline, and the one chooser), candidates_avx2.cpp and
// candidates_avx512.cpp. Private to src/matrix.
#pragma once

#include <climits>
#include <cstring>

#include "core/bits.h"
#include "core/cpu.h"
#include "matrix/mask_scorer.h"
#include "matrix/matrix.h"

namespace vqqr::scoring {

// Four words without a vector extension of the compiler: the baseline's
// lanes where the compiler has no vector registers for the vector type. A
// 32-bit build without SSE2 keeps such vectors in memory: the scorer of
// versions 27..40 took a frame of 53,748 bytes there (-O3), 19,600 with
// these words.
struct WordQuad {
    uint64_t word[4];
    uint64_t operator[](int i) const { return word[i]; }
};
template <typename Op>
[[gnu::always_inline]] inline WordQuad EachWord(const WordQuad &a, const WordQuad &b, Op op) {
    return {{op(a.word[0], b.word[0]), op(a.word[1], b.word[1]), op(a.word[2], b.word[2]), op(a.word[3], b.word[3])}};
}
inline WordQuad operator&(const WordQuad &a, const WordQuad &b) { return EachWord(a, b, [](uint64_t x, uint64_t y) { return x & y; }); }
inline WordQuad operator|(const WordQuad &a, const WordQuad &b) { return EachWord(a, b, [](uint64_t x, uint64_t y) { return x | y; }); }
inline WordQuad operator^(const WordQuad &a, const WordQuad &b) { return EachWord(a, b, [](uint64_t x, uint64_t y) { return x ^ y; }); }
inline WordQuad operator+(const WordQuad &a, const WordQuad &b) { return EachWord(a, b, [](uint64_t x, uint64_t y) { return x + y; }); }
inline WordQuad operator-(const WordQuad &a, const WordQuad &b) { return EachWord(a, b, [](uint64_t x, uint64_t y) { return x - y; }); }
inline WordQuad operator~(const WordQuad &a) { return EachWord(a, a, [](uint64_t x, uint64_t) { return ~x; }); }
inline WordQuad operator>>(const WordQuad &a, int k) { return EachWord(a, a, [k](uint64_t x, uint64_t) { return x >> k; }); }
inline WordQuad operator<<(const WordQuad &a, int k) { return EachWord(a, a, [k](uint64_t x, uint64_t) { return x << k; }); }

// Four words in one vector of the compiler's vector extension.
typedef uint64_t VectorQuad __attribute__((vector_size(32)));

// The lane types: lane k of a value is one word of a line of candidate k.
// Each has the operators & | ^ + - ~ >> << and these members:
//   Broadcast(v), Load(v[8]), Store(a, v[8]), Any(a): a value, lane k from
//     v[k], back into v, whether a bit is set;
//   Select(lanes, v): v in lane k where bit k of lanes is set, else 0;
//   Counts(v): per lane, partial counts of the bits set;
//   Widen(c): partial counts of at most kCountLimit each into counts that
//     Totals sums per lane.
// Lanes serves the baseline where it has no SSE2, WideLanes (one 512-bit
// register) avx512, each defined in the file of its path; the avx2 and sse2
// paths have scorers of their own (candidates_avx2.cpp, candidates.cpp).

// Two 256-bit halves of type Quad, counted a byte at a time by shifts and
// masks.
template <typename Quad>
struct LanesOf {
    Quad half[2];

    static constexpr int32_t kCountLimit = 255;

    [[gnu::always_inline]] static LanesOf Broadcast(uint64_t v) {
        LanesOf r;
        for (Quad &q : r.half) q = Quad{v, v, v, v};
        return r;
    }
    // A half at a time, so that each is one vector load or store.
    [[gnu::always_inline]] static LanesOf Load(const uint64_t (&v)[kCandidates]) {
        LanesOf r;
        std::memcpy(&r.half[0], v, sizeof r.half[0]);
        std::memcpy(&r.half[1], v + 4, sizeof r.half[1]);
        return r;
    }
    [[gnu::always_inline]] static void Store(const LanesOf &a, uint64_t (&v)[kCandidates]) {
        std::memcpy(v, &a.half[0], sizeof a.half[0]);
        std::memcpy(v + 4, &a.half[1], sizeof a.half[1]);
    }
    [[gnu::always_inline]] static bool Any(const LanesOf &a) {
        const Quad q = a.half[0] | a.half[1];
        return (q[0] | q[1] | q[2] | q[3]) != 0;
    }
    [[gnu::always_inline]] static LanesOf Select(uint8_t lanes, uint64_t v) {
        uint64_t chosen[kCandidates];
        for (int k = 0; k < kCandidates; ++k) chosen[k] = (0 - ((lanes >> k) & uint64_t{1})) & v;
        return Load(chosen);
    }
    // Defined, always inlined, with Lanes (candidates.cpp).
    static LanesOf Counts(const LanesOf &v);
    static LanesOf Widen(const LanesOf &bytes);
    static void Totals(const LanesOf &counts, int32_t (&out)[kCandidates]);
};

template <typename Q>
[[gnu::always_inline]] inline LanesOf<Q> operator&(const LanesOf<Q> &a, const LanesOf<Q> &b) {
    return {{a.half[0] & b.half[0], a.half[1] & b.half[1]}};
}
template <typename Q>
[[gnu::always_inline]] inline LanesOf<Q> operator|(const LanesOf<Q> &a, const LanesOf<Q> &b) {
    return {{a.half[0] | b.half[0], a.half[1] | b.half[1]}};
}
template <typename Q>
[[gnu::always_inline]] inline LanesOf<Q> operator^(const LanesOf<Q> &a, const LanesOf<Q> &b) {
    return {{a.half[0] ^ b.half[0], a.half[1] ^ b.half[1]}};
}
template <typename Q>
[[gnu::always_inline]] inline LanesOf<Q> operator+(const LanesOf<Q> &a, const LanesOf<Q> &b) {
    return {{a.half[0] + b.half[0], a.half[1] + b.half[1]}};
}
template <typename Q>
[[gnu::always_inline]] inline LanesOf<Q> operator-(const LanesOf<Q> &a, const LanesOf<Q> &b) {
    return {{a.half[0] - b.half[0], a.half[1] - b.half[1]}};
}
template <typename Q>
[[gnu::always_inline]] inline LanesOf<Q> operator~(const LanesOf<Q> &a) {
    return {{~a.half[0], ~a.half[1]}};
}
template <typename Q>
[[gnu::always_inline]] inline LanesOf<Q> operator>>(const LanesOf<Q> &a, int k) {
    return {{a.half[0] >> k, a.half[1] >> k}};
}
template <typename Q>
[[gnu::always_inline]] inline LanesOf<Q> operator<<(const LanesOf<Q> &a, int k) {
    return {{a.half[0] << k, a.half[1] << k}};
}

// Bit i of the result is bit i + k of the W-word line, 1 <= k < 64.
template <int W, typename L>
[[gnu::always_inline]] inline L Down(const L *line, int w, int k) {
    return w + 1 < W ? (line[w] >> k) | (line[w + 1] << (64 - k)) : line[w] >> k;
}
// Bit i of the result is bit i - k of the line.
template <typename L>
[[gnu::always_inline]] inline L Up(const L *line, int w, int k) {
    return w > 0 ? (line[w] << k) | (line[w - 1] >> (64 - k)) : line[w] << k;
}

// Bits 0 .. count - 1 of word w of a line.
constexpr uint64_t FirstBitsOfWord(int count, int w) {
    const int from = w * 64;
    if (count >= from + 64) return ~uint64_t{0};
    return count > from ? (uint64_t{1} << (count - from)) - 1 : 0;
}

// Where windows of five cells (runs), two cells (blocks) and seven cells
// (finder-like patterns) may start in an n-cell line. Inlined, as the
// avx512 Broadcast must be (see LaneTerms).
template <typename L, int W>
struct Starts {
    L runs[W], blocks[W], finder[W];
    Starts() = default;
    [[gnu::always_inline]] explicit Starts(int n) {
        for (int w = 0; w < W; ++w) {
            runs[w] = L::Broadcast(FirstBitsOfWord(n - 4, w));
            blocks[w] = L::Broadcast(FirstBitsOfWord(n - 1, w));
            finder[w] = L::Broadcast(FirstBitsOfWord(n - 6, w));
        }
    }
    // `lines` lines of n cells to a word, line j from bit j * n on.
    [[gnu::always_inline]] Starts(int n, int lines) {
        const auto repeated = [n, lines](int count) __attribute__((always_inline)) {
            uint64_t bits = 0;
            for (int j = 0; j < lines; ++j) bits |= FirstBitsOfWord(count, 0) << (j * n);
            return L::Broadcast(bits);
        };
        runs[0] = repeated(n - 4);
        blocks[0] = repeated(n - 1);
        finder[0] = repeated(n - 6);
    }
};


// Lines 0..8 and s - 11..s - 1 hold the format and version cells.
inline constexpr int kInfoLines = 20;

constexpr int InfoSlot(int line, int s) {
    if (line <= 8) return line;
    return line >= s - 11 ? 9 + line - (s - 11) : -1;
}

// For each level and format bit b, bit k set where the format information
// of mask k - 1 has bit b set (k = 1..7).
struct FormatBytes {
    uint8_t byBit[4][kFormatBitCount];
};

constexpr FormatBytes BuildFormatBytes() {
    FormatBytes t{};
    for (int level = 0; level < 4; ++level) {
        for (int b = 0; b < kFormatBitCount; ++b) {
            for (int k = 1; k < kCandidates; ++k) {
                if ((kFormatBits[(k - 1) + 8 * level] >> b) & 1) t.byBit[level][b] |= static_cast<uint8_t>(1u << k);
            }
        }
    }
    return t;
}

inline constexpr FormatBytes kFormatBytes = BuildFormatBytes();

inline constexpr uint64_t kLaterCandidateLanes[kCandidates] = {0, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull};

// The format and version cells of candidates 1..7 before masking; candidate
// 0 sees the reserved cells of the matrix. Per line of kInfoLines, the cells
// (bit x of a row, bit y of a column), those set in every later candidate
// (the dark module, the version bits set) and, lane k for candidate k, the
// format bits set.
template <int W>
struct InfoLines {
    uint64_t cells[kInfoLines][W];
    uint64_t allSet[kInfoLines][W];
    uint64_t format[kInfoLines][W][kCandidates];
};
template <int W>
struct InfoOverlay {
    InfoLines<W> rows;
    InfoLines<W> columns;
};

// Candidate k >= 1 is scored with the format bits of mask k - 1, the dark
// module and the version bits in place, masked like data. A format cell's
// bits in the eight candidates are a byte, bit k for candidate k, which
// put(format, bit, byte) spreads over the lanes of format, as PutValueLanes
// does.
template <int W, typename Put>
constexpr InfoOverlay<W> BuildInfoOverlay(int version, uint16_t ecLevel, Put put) {
    const int s = SymbolSide(version);
    InfoOverlay<W> o{};
    const auto mark = [&](CellPosition c, bool allSet, uint8_t format) {
        const unsigned x = static_cast<unsigned>(c.x);
        const unsigned y = static_cast<unsigned>(c.y);
        const int row = InfoSlot(c.y, s);
        const int column = InfoSlot(c.x, s);
        // The cell's bits, shifted once: a variable shift of a word takes
        // several instructions in a 32-bit build.
        const uint64_t rowBit = uint64_t{1} << (x % 64);
        const uint64_t columnBit = uint64_t{1} << (y % 64);
        o.rows.cells[row][x / 64] |= rowBit;
        o.columns.cells[column][y / 64] |= columnBit;
        if (allSet) {
            o.rows.allSet[row][x / 64] |= rowBit;
            o.columns.allSet[column][y / 64] |= columnBit;
        }
        if (format != 0) {
            put(o.rows.format[row][x / 64], rowBit, format);
            put(o.columns.format[column][y / 64], columnBit, format);
        }
    };
    // InfoCells: both copies of each format bit, the dark module, then both
    // copies of each version bit.
    CellPosition cells[kMaxInfoCells]{};
    const int count = InfoCells(version, cells);
    for (int i = 0; i < count; ++i) {
        if (i < kFormatInfoCells) {
            mark(cells[i], false, kFormatBytes.byBit[ecLevel][i / 2]);
        } else if (i == kFormatInfoCells) {
            mark(cells[i], true, 0);
        } else {
            mark(cells[i], (kVersionBits[version] >> ((i - kFormatInfoCells - 1) / 2)) & 1, 0);
        }
    }
    return o;
}

// Lane k of values gains bit where bit k of byte is set.
constexpr void PutValueLanes(uint64_t (&values)[kCandidates], uint64_t bit, uint8_t byte) {
    for (int k = 0; k < kCandidates; ++k) values[k] |= (0 - ((byte >> k) & uint64_t{1})) & bit;
}

// The same by the lane type's Select, a cell's eight lanes at once.
template <typename L>
struct PutLanes {
    [[gnu::always_inline]] void operator()(uint64_t (&values)[kCandidates], uint64_t bit, uint8_t byte) const {
        L::Store(L::Load(values) | L::Select(byte, bit), values);
    }
};

// Versions 1..3, whose free cells are the maskable ones and whose format
// cells and dark module are reserved dark: lane k of line i is candidate k
// XOR the dark cells of the matrix, for each version and level. Lines of up
// to 32 cells, so that two or more fit a word.
static_assert(kSmallSide <= 32 && SymbolSide(kSmallVersions + 1) > 32);

// Per version and level, each candidate's constant cells of every line:
// line i of the symbol in rows[i] and columns[i], in words of type Word.
template <typename Word>
struct SmallLinesOf {
    Word rows[kSmallSide][kCandidates];
    Word columns[kSmallSide][kCandidates];
};
template <typename Word>
struct SmallTablesOf {
    SmallLinesOf<Word> at[kSmallVersions][4];
};
using SmallCandidateLines = SmallLinesOf<uint64_t>;
using SmallCandidateTables = SmallTablesOf<uint64_t>;

constexpr SmallCandidateTables BuildSmallCandidateLines() {
    SmallCandidateTables t{};
    for (int v = 1; v <= kSmallVersions; ++v) {
        const int s = SymbolSide(v);
        SmallCandidateLines masked{};
        for (int i = 0; i < s; ++i) {
            for (int c = 0; c < s; ++c) {
                const uint64_t bit = uint64_t{1} << c;
                const bool rowCellFree = !IsSmallSymbolFunctionCell(v, c, i);
                const bool columnCellFree = !IsSmallSymbolFunctionCell(v, i, c);
                for (int k = 0; k < kCandidates; ++k) {
                    const uint32_t mask = static_cast<uint32_t>(k);
                    if (rowCellFree && MaskCondition(mask, i, c)) masked.rows[i][k] |= bit;
                    if (columnCellFree && MaskCondition(mask, c, i)) masked.columns[i][k] |= bit;
                }
            }
        }
        for (uint16_t level = 0; level < 4; ++level) {
            const InfoOverlay<1> o = BuildInfoOverlay<1>(v, level, PutValueLanes);
            SmallCandidateLines &lines = t.at[v - 1][level];
            lines = masked;
            for (int i = 0; i < s; ++i) {
                const int slot = InfoSlot(i, s);
                if (slot < 0) continue;
                for (int k = 1; k < kCandidates; ++k) {
                    const uint64_t rowCondition = kConditionLanes.rows[i % kMaskPeriod][0][k];
                    const uint64_t columnCondition = kConditionLanes.columns[i % kMaskPeriod][0][k];
                    const uint64_t rowValues = o.rows.allSet[slot][0] | o.rows.format[slot][0][k];
                    const uint64_t columnValues = o.columns.allSet[slot][0] | o.columns.format[slot][0][k];
                    lines.rows[i][k] |= o.rows.cells[slot][0] & ~(rowValues ^ rowCondition);
                    lines.columns[i][k] |= o.columns.cells[slot][0] & ~(columnValues ^ columnCondition);
                }
            }
        }
    }
    return t;
}

constexpr SmallCandidateTables kSmallCandidateLines = BuildSmallCandidateLines();

// The same lines as the baseline and avx512 scorers read them, 64 / n to a
// word: line i of the symbol in word i / (64 / n), from bit (i % (64 / n)) n
// on.
constexpr SmallCandidateTables PackSmallCandidateLines(const SmallCandidateTables &lines) {
    SmallCandidateTables t{};
    for (int v = 1; v <= kSmallVersions; ++v) {
        const int s = SymbolSide(v);
        const int perWord = 64 / s;
        for (uint16_t level = 0; level < 4; ++level) {
            const SmallCandidateLines &from = lines.at[v - 1][level];
            SmallCandidateLines &words = t.at[v - 1][level];
            for (int i = 0; i < s; ++i) {
                for (int k = 0; k < kCandidates; ++k) {
                    words.rows[i / perWord][k] |= from.rows[i][k] << (i % perWord * s);
                    words.columns[i / perWord][k] |= from.columns[i][k] << (i % perWord * s);
                }
            }
        }
    }
    return t;
}

constexpr SmallCandidateTables kSmallCandidateTables = PackSmallCandidateLines(kSmallCandidateLines);

// The terms of the eight candidates, as 16-bit counts per lane, and the
// byte counts of the lines since the last Flush; all zero at the start
// (value-initialised: a call of the avx512 Broadcast from this constructor,
// left out of line by GCC 12, returns only the low 128 bits of its
// register).
template <typename L>
struct LaneTerms {
    L runs{};
    L blocks{};
    L hits{};
    L dark{};
    L runBytes{};
    L blockBytes{};
    L hitBytes{};
    L darkBytes{};
    int32_t skippedHits[kCandidates] = {};

    [[gnu::always_inline]] void Flush() {
        runs = runs + L::Widen(runBytes);
        blocks = blocks + L::Widen(blockBytes);
        hits = hits + L::Widen(hitBytes);
        dark = dark + L::Widen(darkBytes);
        runBytes = blockBytes = hitBytes = darkBytes = L{};
    }
};

// Lines whose partial counts stay within the limit: a line adds one count a
// term, at most 8 W to a byte (255 / 8 = 31 lines of one word for Lanes).
template <typename L, int W>
constexpr int kLinesPerFlush = L::kCountLimit / (8 * W);

// The partial counts of the W words of a line, added: each word's Counts,
// unless the lane type specialises WordCounts (the baseline's adds the
// words' 4-bit counts before widening them once).
template <typename L>
struct WordCounts {
    template <int W>
    [[gnu::always_inline]] static L Sum(const L *v) {
        L sum = L::Counts(v[0]);
        for (int w = 1; w < W; ++w) sum = sum + L::Counts(v[w]);
        return sum;
    }
};

// Hits of lane k that fall within seven cells of the previous hit counted.
template <int W>
int32_t SkippedHits(const uint64_t (&hits)[W][kCandidates], int k) {
    int32_t skipped = 0;
    int nextStart = 0;
    for (int w = 0; w < W; ++w) {
        for (uint64_t h = hits[w][k]; h != 0; h &= h - 1) {
            const int start = w * 64 + LowestSetBit(h);
            if (start >= nextStart) {
                nextStart = start + 7;
            } else {
                ++skipped;
            }
        }
    }
    return skipped;
}

// Runs and finder-like hits of one line of every candidate, as PenaltyRuns
// and PenaltyFinderLike count them; leaves d = x XOR (x >> 1) in diff. Runs
// of L >= 5 equal cells give L - 2: its cells but the last two, those where
// a window of five equal cells starts or starts one or two cells before (a
// run's L - 4 windows and the two cells after them). A window of five equal
// cells starts where d is clear at four neighbouring bits; a hit of the
// finder-like pattern 1011101 starts at a dark cell (x) where the cells
// change after the first, second, fifth and sixth cell and not after the
// third and fourth: d holds at i and i + 1 (both) and at i + 4 and i + 5
// (both, four later), and neither at i + 2 nor at i + 3 (the pair `either`
// two later, which the windows use too). A hit counts when it starts at
// least seven cells after the previous hit counted; two hits lie 4 or 6
// cells apart or at least 7, so a hit is skipped only when one lies 4 or 6
// cells before it.
template <typename L, int W>
[[gnu::always_inline]] inline void ScoreLines(const L *x, const Starts<L, W> &starts, LaneTerms<L> &t, L *diff) {
    L either[W];
    L both[W];
    L eitherLater[W];
    for (int w = 0; w < W; ++w) diff[w] = x[w] ^ Down<W>(x, w, 1);
    for (int w = 0; w < W; ++w) {
        const L next = Down<W>(diff, w, 1);
        either[w] = diff[w] | next;
        both[w] = diff[w] & next;
    }
    for (int w = 0; w < W; ++w) eitherLater[w] = Down<W>(either, w, 2);
    L windows[W];
    for (int w = 0; w < W; ++w) windows[w] = ~(either[w] | eitherLater[w]) & starts.runs[w];
    L runs[W];
    for (int w = 0; w < W; ++w) runs[w] = windows[w] | Up(windows, w, 1) | Up(windows, w, 2);
    t.runBytes = t.runBytes + WordCounts<L>::template Sum<W>(runs);

    L hits[W];
    for (int w = 0; w < W; ++w) {
        hits[w] = x[w] & both[w] & Down<W>(both, w, 4) & starts.finder[w] & ~eitherLater[w];
    }
    t.hitBytes = t.hitBytes + WordCounts<L>::template Sum<W>(hits);
    L close = L::Broadcast(0);
    for (int w = 0; w < W; ++w) close = close | (hits[w] & (Up(hits, w, 4) | Up(hits, w, 6)));
    if (L::Any(close)) {
        uint64_t closeLanes[kCandidates];
        uint64_t hitLanes[W][kCandidates];
        L::Store(close, closeLanes);
        for (int w = 0; w < W; ++w) L::Store(hits[w], hitLanes[w]);
        for (int k = 0; k < kCandidates; ++k) {
            if (closeLanes[k] != 0) t.skippedHits[k] += SkippedHits<W>(hitLanes, k);
        }
    }
}

// Line i of the candidates: dark XOR (maskable AND the mask's condition),
// with the format and version cells of the overlay, masked by the same
// condition, where the line has them.
template <typename L, int W>
[[gnu::always_inline]] inline void CandidateLine(const uint64_t (&dark)[kLineWords],
                                                 const uint64_t (&maskable)[kLineWords],
                                                 const uint64_t (&condition)[kLineWords][kCandidates],
                                                 const InfoLines<W> &info, int slot, L *x) {
    L masks[W];
    for (int w = 0; w < W; ++w) {
        masks[w] = L::Load(condition[w]);
        x[w] = L::Broadcast(dark[w]) ^ (L::Broadcast(maskable[w]) & masks[w]);
    }
    if (slot < 0) return;
    const L notFirst = L::Load(kLaterCandidateLanes);
    for (int w = 0; w < W; ++w) {
        const L replaced = L::Broadcast(info.cells[slot][w]) & notFirst;
        const L values = L::Load(info.format[slot][w]) ^ L::Broadcast(info.allSet[slot][w]) ^ masks[w];
        x[w] = x[w] ^ ((x[w] ^ values) & replaced);
    }
}

template <typename L>
[[gnu::always_inline]] inline void SumTerms(const LaneTerms<L> &t, int n, int32_t (&score)[kCandidates]) {
    int32_t runs[kCandidates], blocks[kCandidates], hits[kCandidates], dark[kCandidates];
    L::Totals(t.runs, runs);
    L::Totals(t.blocks, blocks);
    L::Totals(t.hits, hits);
    L::Totals(t.dark, dark);
    for (int k = 0; k < kCandidates; ++k) {
        score[k] = runs[k] + blocks[k] * kBlockPenalty + (hits[k] - t.skippedHits[k]) * kFinderPenalty +
                   BalancePenalty(dark[k], n);
    }
}

// Versions 4..40, one line to W words: rows (runs, finder-like patterns,
// blocks with the row above, dark cells), then columns (runs, finder-like
// patterns).
template <typename L, int W>
[[gnu::always_inline]] inline void ScoreGeneralSymbol(const SymbolWorkspace &ws, int version, uint16_t ecLevel,
                                                      int32_t (&score)[kCandidates]) {
    const PackedRegion &dark = ws.darkCells;
    const PackedRegion &maskable = ws.maskableCells;
    const int n = dark.n;
    const InfoOverlay<W> o = BuildInfoOverlay<W>(version, ecLevel, PutLanes<L>{});
    const Starts<L, W> starts(n);
    LaneTerms<L> t;
    L lines[2][W];
    L diffs[2][W];
    for (int y = 0, period = 0; y < n; ++y, period = period + 1 == kMaskPeriod ? 0 : period + 1) {
        L *x = lines[y & 1];
        L *d = diffs[y & 1];
        CandidateLine<L, W>(dark.rows[y], maskable.rows[y], kConditionLanes.rows[period], o.rows, InfoSlot(y, n), x);
        ScoreLines<L, W>(x, starts, t, d);
        t.darkBytes = t.darkBytes + WordCounts<L>::template Sum<W>(x);
        if (y > 0) {
            const L *above = lines[(y - 1) & 1];
            const L *aboveDiff = diffs[(y - 1) & 1];
            L blocks[W];
            for (int w = 0; w < W; ++w) blocks[w] = ~((above[w] ^ x[w]) | aboveDiff[w] | d[w]) & starts.blocks[w];
            t.blockBytes = t.blockBytes + WordCounts<L>::template Sum<W>(blocks);
        }
        if ((y + 1) % kLinesPerFlush<L, W> == 0) t.Flush();
    }
    t.Flush();
    for (int x = 0, period = 0; x < n; ++x, period = period + 1 == kMaskPeriod ? 0 : period + 1) {
        CandidateLine<L, W>(dark.columns[x], maskable.columns[x], kConditionLanes.columns[period], o.columns,
                            InfoSlot(x, n), lines[0]);
        ScoreLines<L, W>(lines[0], starts, t, diffs[0]);
        if ((x + 1) % kLinesPerFlush<L, W> == 0) t.Flush();
    }
    t.Flush();
    SumTerms(t, n, score);
}

// Versions 1..3 (kVersion), as many lines to a word as fit: line j of a
// word from bit j * n on. No window of a line reaches past its n cells, so
// each line of a word is counted as a line of its own; the blocks between the
// lines of a word and between neighbouring words are counted apart.
template <typename L, int kVersion>
[[gnu::always_inline]] inline void ScoreSmallSymbol(const SymbolWorkspace &ws, uint16_t ecLevel,
                                                    int32_t (&score)[kCandidates]) {
    const PackedRegion &dark = ws.darkCells;
    constexpr int n = SymbolSide(kVersion);
    constexpr int kLines = 64 / n;
    const SmallCandidateLines &c = kSmallCandidateTables.at[kVersion - 1][ecLevel];
    // By the number of lines in a word: where windows start, and where blocks
    // between a line and the next in the word start.
    Starts<L, 1> starts[kLines + 1];
    L innerBlocks[kLines + 1];
    for (int m = 1; m <= kLines; ++m) {
        starts[m] = Starts<L, 1>(n, m);
        innerBlocks[m] = Starts<L, 1>(n, m - 1).blocks[0];
    }
    const L &blockStarts = starts[1].blocks[0];
    const int lastLine = (kLines - 1) * n;
    LaneTerms<L> t;
    L above = L::Broadcast(0);
    L aboveDiff = L::Broadcast(0);
    for (int y = 0, word = 0; y < n; y += kLines, ++word) {
        const int lines = n - y < kLines ? n - y : kLines;
        // Each line broadcast from memory: a broadcast of a computed word
        // takes several instructions in a 32-bit build.
        L x = L::Broadcast(dark.rows[y][0]);
        for (int j = 1; j < lines; ++j) x = x | (L::Broadcast(dark.rows[y + j][0]) << (j * n));
        x = x ^ L::Load(c.rows[word]);
        L d;
        ScoreLines<L, 1>(&x, starts[lines], t, &d);
        t.darkBytes = t.darkBytes + L::Counts(x);
        // The blocks with the word above at the place of the word's last
        // line, which has no block with a line after it in the word.
        L blocks = lines > 1 ? ~((x ^ (x >> n)) | d | (d >> n)) & innerBlocks[lines] : L::Broadcast(0);
        if (y > 0) {
            blocks = blocks | ((~(((above >> lastLine) ^ x) | (aboveDiff >> lastLine) | d) & blockStarts) << lastLine);
        }
        t.blockBytes = t.blockBytes + L::Counts(blocks);
        above = x;
        aboveDiff = d;
        if ((word + 1) % kLinesPerFlush<L, 1> == 0) t.Flush();
    }
    t.Flush();
    for (int x = 0, word = 0; x < n; x += kLines, ++word) {
        const int lines = n - x < kLines ? n - x : kLines;
        L line = L::Broadcast(dark.columns[x][0]);
        for (int j = 1; j < lines; ++j) line = line | (L::Broadcast(dark.columns[x + j][0]) << (j * n));
        line = line ^ L::Load(c.columns[word]);
        L d;
        ScoreLines<L, 1>(&line, starts[lines], t, &d);
        if ((word + 1) % kLinesPerFlush<L, 1> == 0) t.Flush();
    }
    t.Flush();
    SumTerms(t, n, score);
}

// The scorer of a symbol size: -v for the versions v = 1..3, whose lines
// share words (three at version 1, two at versions 2 and 3), else the words a
// line takes (1..3).
constexpr int ScorerFor(int version) {
    static_assert(64 / SymbolSide(1) == 3 && 64 / kSmallSide == 2);
    if (version <= kSmallVersions) return -version;
    return (SymbolSide(version) + 63) / 64;
}

template <typename L, int kScorer>
[[gnu::always_inline]] inline void Score(const SymbolWorkspace &ws, int version, uint16_t ecLevel,
                                         int32_t (&score)[kCandidates]) {
    if constexpr (kScorer < 0) {
        ScoreSmallSymbol<L, -kScorer>(ws, ecLevel, score);
    } else {
        ScoreGeneralSymbol<L, kScorer>(ws, version, ecLevel, score);
    }
}

// The scorer of the version: Body::template Run<ScorerFor(version)>.
template <typename Body>
void ScoreWithScorerFor(const SymbolWorkspace &ws, int version, uint16_t ecLevel, int32_t (&score)[kCandidates]) {
    switch (ScorerFor(version)) {
        case -1: Body::template Run<-1>(ws, version, ecLevel, score); break;
        case -2: Body::template Run<-2>(ws, version, ecLevel, score); break;
        case -3: Body::template Run<-3>(ws, version, ecLevel, score); break;
        case 1: Body::template Run<1>(ws, version, ecLevel, score); break;
        case 2: Body::template Run<2>(ws, version, ecLevel, score); break;
        default: Body::template Run<3>(ws, version, ecLevel, score); break;
    }
}

// The vector paths' scorers, in the files of their paths.
#if VQ_AVX2
void ScoreCandidatesOnAvx2(const SymbolWorkspace &ws, int version, uint16_t ecLevel, int32_t (&score)[kCandidates]);
#endif
#if VQ_AVX512
void ScoreCandidatesOnAvx512(const SymbolWorkspace &ws, int version, uint16_t ecLevel, int32_t (&score)[kCandidates]);
#endif

}  // namespace vqqr::scoring

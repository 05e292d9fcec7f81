// The mask scorer's avx2 body: the candidates' lines in the lanes of 256-bit
// vectors, scanned across the lines a strip of lanes at a time, their bits
// tallied carry-save per cell, counted by byte shuffles (VPSHUFB) and summed
// per lane. Chosen by ScoreMaskCandidates (candidates.cpp), whose baseline
// is its plain twin.
#include "core/cpu.h"
#if VQ_AVX2
#include <immintrin.h>

#include "matrix/candidates.h"

namespace vqqr::scoring {
namespace {

// Every line's runs and finder-like patterns are found across the lines of
// the other direction: the runs of the columns from the row lines, those of
// the rows from the column lines, each cell's neighbour along its run being
// the same bit of the next line, so that no term shifts a line but the one
// difference of the blocks. The plain twin is ScoreGeneralSymbol
// (candidates.h), which gives the same scores: a hit counts unless a hit
// counted 4 or 6 cells before it (two hits lie 4, 6 or at least 7 cells
// apart), which the scan across lines knows as it goes.
//
// A strip is one vector's lanes of every line: for versions 4..40 word w of
// the lines of candidates 4h .. 4h + 3 (half h), for versions 1..3 the lines
// of all eight candidates in 32-bit lanes. Each strip is scanned from the
// first line to the last on its own, four lines to a chunk, so that its scan
// keeps no ring in memory that a line's index addresses: the state moves
// from name to name as the compiler unrolls a chunk. Every side is 4 v + 17
// lines: one line, then (n - 1) / 4 chunks; the lines that may hold format
// or version cells, the first nine and the last eleven (InfoSlot,
// candidates.h), lie in the first two chunks and the last three.
using V = __m256i;

inline constexpr int kChunkLines = 4;
static_assert(SymbolSide(1) % kChunkLines == 1 && SymbolSide(2) % kChunkLines == 1);
inline constexpr int kTopInfoLines = 9;
inline constexpr int kBottomInfoLines = kInfoLines - kTopInfoLines;
static_assert(InfoSlot(kTopInfoLines - 1, SymbolSide(4)) == kTopInfoLines - 1 &&
              InfoSlot(kTopInfoLines, SymbolSide(4)) < 0 &&
              InfoSlot(SymbolSide(4) - kBottomInfoLines, SymbolSide(4)) == kTopInfoLines &&
              InfoSlot(SymbolSide(4) - kBottomInfoLines - 1, SymbolSide(4)) < 0);
inline constexpr int kTopChunks = (kTopInfoLines - 1) / kChunkLines;
inline constexpr int kBottomChunks = (kBottomInfoLines + kChunkLines - 1) / kChunkLines;
static_assert(1 + kTopChunks * kChunkLines == kTopInfoLines);

// The bits set in 0..15, a byte each, in both 128-bit halves, the table of
// VPSHUFB, and that times the weights the counts take: a block scores 3, a
// finder-like pattern 40 (five a cell, its sum times eight), and a tally
// passes on four cells at a time (AddChunk).
inline constexpr VectorQuad kNibbleBitCounts = {0x0302020102010100ull, 0x0403030203020201ull, 0x0302020102010100ull,
                                                0x0403030203020201ull};
inline constexpr VectorQuad kThriceNibbleBitCounts = kNibbleBitCounts + kNibbleBitCounts + kNibbleBitCounts;
inline constexpr VectorQuad kFiveTimesNibbleBitCounts = kThriceNibbleBitCounts + kNibbleBitCounts + kNibbleBitCounts;
inline constexpr VectorQuad kFourTimesNibbleBitCounts = kNibbleBitCounts + kThriceNibbleBitCounts;
inline constexpr VectorQuad kTwentyTimesNibbleBitCounts =
    kFiveTimesNibbleBitCounts + kFiveTimesNibbleBitCounts + kFiveTimesNibbleBitCounts + kFiveTimesNibbleBitCounts;
inline constexpr int kHitSumShift = 3;
static_assert(kBlockPenalty == 3 && kFinderPenalty == 5 << kHitSumShift, "the tables' weights");

// The mask conditions of a chunk's lines: row (column) p of the period and
// the three after it, each a row of kConditionLanes, for p = 0..11.
struct ChunkConditions {
    uint64_t rows[kMaskPeriod + kChunkLines - 1][kLineWords][kCandidates];
    uint64_t columns[kMaskPeriod + kChunkLines - 1][kLineWords][kCandidates];
};

constexpr ChunkConditions BuildChunkConditions() {
    ChunkConditions t{};
    for (int p = 0; p < kMaskPeriod + kChunkLines - 1; ++p) {
        for (int w = 0; w < kLineWords; ++w) {
            for (int k = 0; k < kCandidates; ++k) {
                t.rows[p][w][k] = kConditionLanes.rows[p % kMaskPeriod][w][k];
                t.columns[p][w][k] = kConditionLanes.columns[p % kMaskPeriod][w][k];
            }
        }
    }
    return t;
}

inline constexpr ChunkConditions kChunkConditions = BuildChunkConditions();

// A word of memory in every 64-bit lane, broadcast from memory: a 32-bit
// build otherwise moves it through two general registers and the stack.
[[gnu::always_inline, gnu::target("avx2")]] inline V BroadcastWord(const uint64_t *word) {
    return _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(word)));
}
// A computed word in every 64-bit lane; in a 32-bit build from its two
// halves, which the compiler would otherwise store apart and load as one,
// the load waiting for both stores.
[[gnu::always_inline, gnu::target("avx2")]] inline V BroadcastValue(uint64_t v) {
#if defined(__x86_64__)
    return _mm256_set1_epi64x(static_cast<long long>(v));
#else
    const __m128i low = _mm_cvtsi32_si128(static_cast<int>(static_cast<uint32_t>(v)));
    return _mm256_broadcastq_epi64(_mm_insert_epi32(low, static_cast<int>(static_cast<uint32_t>(v >> 32)), 1));
#endif
}
[[gnu::always_inline, gnu::target("avx2")]] inline V Load(const uint64_t *v) {
    return _mm256_loadu_si256(reinterpret_cast<const V *>(v));
}
// Per byte, the table entry of its low nibble plus that of its high nibble.
[[gnu::always_inline, gnu::target("avx2")]] inline V Count(V v, V table, V nibbles) {
    const V low = _mm256_shuffle_epi8(table, _mm256_and_si256(v, nibbles));
    const V high = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibbles));
    return _mm256_add_epi8(low, high);
}

struct Tables {
    V ones, thrice, fives, fours, twenties, nibbles;
};

// A line's count added where the line is scanned: left to itself, the
// compiler adds a chunk's counts at its end and keeps them in memory until
// then.
[[gnu::always_inline, gnu::target("avx2")]] inline void AddCount(V &bytes, V count) {
    bytes = _mm256_add_epi8(bytes, count);
    asm("" : "+x"(bytes));
}

// A term's cells of the lines of a strip counted per cell, 0..3 (bit-sliced:
// ones and twos), carry-save: a chunk's four lines take three carry-save
// adds, and only what passes four is counted by shuffles, once a chunk.
struct Tally {
    V ones, twos;
};

// sum + a + b as sum (of their weight) and carry (twice that).
[[gnu::always_inline, gnu::target("avx2")]] inline V AddCarrySave(V &sum, V a, V b) {
    const V u = _mm256_xor_si256(sum, a);
    const V carry = _mm256_or_si256(_mm256_and_si256(sum, a), _mm256_and_si256(u, b));
    sum = _mm256_xor_si256(u, b);
    return carry;
}
// A chunk's four lines of a term into its tally: the cells that pass four,
// of four times the term's weight.
[[gnu::always_inline, gnu::target("avx2")]] inline V AddChunk(Tally &tally, const V (&lines)[4]) {
    const V a = AddCarrySave(tally.ones, lines[0], lines[1]);
    const V b = AddCarrySave(tally.ones, lines[2], lines[3]);
    return AddCarrySave(tally.twos, a, b);
}
// What a tally holds at the end, by a table of the term's weight.
[[gnu::always_inline, gnu::target("avx2")]] inline V CountTally(const Tally &tally, V table, V nibbles) {
    const V twos = Count(tally.twos, table, nibbles);
    return _mm256_add_epi8(Count(tally.ones, table, nibbles), _mm256_add_epi8(twos, twos));
}

// The lane shapes: per lane, the next cell of a line (Next), the byte
// counts summed into the lane's sum (Sum) and the penalty's bytes with those
// of the hits, times eight (SumTerms); whether the dark cells' bytes are
// summed after every chunk (kDarkEveryChunk) or once at the end, where a
// byte's eight cells of every line (at most 8 * 29 = 232) fit it.
struct WordLanes {
    static constexpr bool kDarkEveryChunk = true;
    [[gnu::always_inline, gnu::target("avx2")]] static V Next(V x) { return _mm256_srli_epi64(x, 1); }
    [[gnu::always_inline, gnu::target("avx2")]] static V Sum(V sum, V bytes) {
        return _mm256_add_epi64(sum, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
    }
    [[gnu::always_inline, gnu::target("avx2")]] static V SumTerms(V sum, V penalty, V hits) {
        const V hitSums = _mm256_slli_epi64(_mm256_sad_epu8(hits, _mm256_setzero_si256()), kHitSumShift);
        return _mm256_add_epi64(Sum(sum, penalty), hitSums);
    }
};
struct HalfWordLanes {
    static constexpr bool kDarkEveryChunk = false;
    static_assert(kSmallSide * 8 <= 255);
    [[gnu::always_inline, gnu::target("avx2")]] static V Next(V x) { return _mm256_srli_epi32(x, 1); }
    [[gnu::always_inline, gnu::target("avx2")]] static V Sum(V sum, V bytes) {
        return _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, _mm256_set1_epi8(1)),
                                                       _mm256_set1_epi16(1)));
    }
    // Pairs of bytes in 16 bits, at most 2 * 255 + 2 * 255 * 8 = 4590.
    [[gnu::always_inline, gnu::target("avx2")]] static V SumTerms(V sum, V penalty, V hits) {
        const V pairs = _mm256_add_epi16(_mm256_maddubs_epi16(penalty, _mm256_set1_epi8(1)),
                                         _mm256_maddubs_epi16(hits, _mm256_set1_epi8(1 << kHitSumShift)));
        return _mm256_add_epi32(sum, _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
    }
};

// The scan of a strip, line y arriving: per cell, D_r (line r differs from
// line r + 1), E_r = D_r | D_r+1, W_r = ~(E_r | E_r+2) (lines r .. r + 4
// equal: a window of a run), the falls F_r (dark, then light), the heads
// B_r = F_r & x_r+2 & x_r+3, the bodies C_r = B_r & F_r+4, the hit
// H_r = C_r & x_r+6 (dark, light, dark, dark, dark, light, dark from line r
// on), counted as K_r unless K_r-4 or K_r-6 was, which P_r-4 tells (P_r =
// K_r | K_r-2). A run of L >= 5 equal cells from r on scores L - 2, its
// cells r .. r + L - 3, which are those of W_r | W_r-1 | W_r-2; the last two
// such cells of a line, after its last window, are counted at the end of
// ScanStrip. Each field holds what the next line reads; every ring holds two
// or four lines, so that after a chunk's four lines each name is back in its
// place (a ring of six took copies in memory where registers ran out).
struct Scan {
    V before;      // x_y-1
    V differ;      // D_y-2
    V either[2];   // E_y-4, E_y-3
    V windows[2];  // W_y-5, W_y-6
    V falls[2];    // F_y-2, F_y-3
    V heads[2];    // B_y-4, B_y-5
    V bodies;      // C_y-6
    V counted[2];  // K_y-7, K_y-8
    V pairs[4];    // P_y-7 .. P_y-10
    V along;       // rows: x_y-1 differing from its next cell along the line
    Tally runs, hits, dark;
};

// A line's cells to count: those scored in runs, the hits counted, the
// dark cells (rows).
struct LineTerms {
    V scored, counted, dark;
};

// A strip's byte counts since the last flush, which follows every chunk: at
// most 8 * 4 + 4 * 8 * 3 = 128 a byte of runs and blocks, 8 * 20 = 160 of
// hits and 8 + 8 * 4 of dark cells (with the first line's; all of a strip's
// where the lanes keep them to the end); at the end, with the line's last
// runs and what the tallies hold, 16 + 24, 120 and 24.
struct Bytes {
    V penalty, hits, dark;
};

// Where windows may lie (the cells of the line) and where blocks start (a
// cell whose next cell along the line is in the same lane).
struct Bounds {
    V inside, blockStarts;
};

template <typename Lanes, bool kRows, bool kFirst>
[[gnu::always_inline, gnu::target("avx2")]] inline LineTerms Step(Scan &s, V x, const Bounds &bounds, const Tables &t,
                                                                  Bytes &b) {
    // Before the first line every cell differs, so that no window or hit
    // starts before it.
    const V d = kFirst ? _mm256_set1_epi8(-1) : _mm256_xor_si256(s.before, x);
    const V e = _mm256_or_si256(s.differ, d);
    const V window = _mm256_andnot_si256(_mm256_or_si256(s.either[0], e), bounds.inside);
    const V scored = _mm256_or_si256(window, _mm256_or_si256(s.windows[0], s.windows[1]));
    const V fall = _mm256_andnot_si256(x, s.before);
    const V head = _mm256_and_si256(s.falls[1], _mm256_and_si256(s.before, x));
    const V body = _mm256_and_si256(s.heads[1], fall);
    const V hit = _mm256_and_si256(s.bodies, x);
    const V counted = _mm256_andnot_si256(s.pairs[3], hit);
    const V pair = _mm256_or_si256(counted, s.counted[1]);
    if constexpr (kRows) {
        const V along = _mm256_xor_si256(x, Lanes::Next(x));
        const V blocks = _mm256_andnot_si256(_mm256_or_si256(_mm256_or_si256(d, s.along), along), bounds.blockStarts);
        AddCount(b.penalty, Count(blocks, t.thrice, t.nibbles));
        s.along = along;
    }
    s.before = x;
    s.differ = d;
    s.either[0] = s.either[1];
    s.either[1] = e;
    s.windows[1] = s.windows[0];
    s.windows[0] = window;
    s.falls[1] = s.falls[0];
    s.falls[0] = fall;
    s.heads[1] = s.heads[0];
    s.heads[0] = head;
    s.bodies = body;
    s.counted[1] = s.counted[0];
    s.counted[0] = counted;
    for (int i = 3; i > 0; --i) s.pairs[i] = s.pairs[i - 1];
    s.pairs[0] = pair;
    return {scored, counted, x};
}

// A strip's sums per lane: runs, blocks and hits as they score, dark cells.
struct Sums {
    V penalty, dark;
};

template <typename Lanes>
[[gnu::always_inline, gnu::target("avx2")]] inline void Flush(Bytes &b, Sums &sums) {
    sums.penalty = Lanes::SumTerms(sums.penalty, b.penalty, b.hits);
    b.penalty = b.hits = _mm256_setzero_si256();
    if constexpr (Lanes::kDarkEveryChunk) {
        sums.dark = Lanes::Sum(sums.dark, b.dark);
        b.dark = _mm256_setzero_si256();
    }
}

// The lines of a strip, by chunk: Source::Line<kInfo>(y, p) gives line y of
// the strip, p being y modulo the mask period, or a chunk's row of
// ChunkConditions (p .. p + 3); kInfo where the line may hold format or
// version cells (Source::kInfo for a source that has them). Line 0, then the
// chunks: lines 1..8 and the last twelve may hold them.
template <typename Lanes, bool kRows, typename Source>
[[gnu::always_inline, gnu::target("avx2")]] inline Sums ScanStrip(const Source &source, int n, const Bounds &bounds,
                                                                  const Tables &t) {
    const V zero = _mm256_setzero_si256();
    const V all = _mm256_set1_epi8(-1);
    Scan s = {zero,         all,         {all, all}, {zero, zero}, {zero, zero}, {zero, zero}, zero,
              {zero, zero}, {zero, zero, zero, zero}, zero, {zero, zero}, {zero, zero}, {zero, zero}};
    Bytes b = {zero, zero, zero};
    Sums sums = {zero, zero};
    // The first line has no run or hit yet, only its dark cells.
    const LineTerms first = Step<Lanes, kRows, true>(s, source.template Line<Source::kInfo>(0, 0), bounds, t, b);
    if constexpr (kRows) AddCount(b.dark, Count(first.dark, t.ones, t.nibbles));
    int y = 1;
    int period = 1;
    const auto chunk = [&]<bool kInfo>() __attribute__((always_inline, target("avx2"))) {
        V scored[kChunkLines], counted[kChunkLines], dark[kChunkLines];
#pragma GCC unroll 4
        for (int j = 0; j < kChunkLines; ++j) {
            const LineTerms line = Step<Lanes, kRows, false>(s, source.template Line<kInfo>(y + j, period + j), bounds, t, b);
            scored[j] = line.scored;
            counted[j] = line.counted;
            dark[j] = line.dark;
        }
        AddCount(b.penalty, Count(AddChunk(s.runs, scored), t.fours, t.nibbles));
        AddCount(b.hits, Count(AddChunk(s.hits, counted), t.twenties, t.nibbles));
        if constexpr (kRows) AddCount(b.dark, Count(AddChunk(s.dark, dark), t.fours, t.nibbles));
        Flush<Lanes>(b, sums);
        y += kChunkLines;
        period = period + kChunkLines > kMaskPeriod ? period + kChunkLines - kMaskPeriod : period + kChunkLines;
    };
    // One loop, each kind of chunk once: at 1-M the scorer's code is a large
    // share of the call's, and took time from the stages after it.
    if constexpr (Source::kInfo) {
        while (y < n) {
            if (y < kTopInfoLines || y >= n - kBottomChunks * kChunkLines) {
                chunk.template operator()<true>();
            } else {
                chunk.template operator()<false>();
            }
        }
    } else {
        while (y < n) chunk.template operator()<false>();
    }
    // The runs that end the line: scored to their last cell but two.
    b.penalty = _mm256_add_epi8(b.penalty, _mm256_add_epi8(Count(_mm256_or_si256(s.windows[0], s.windows[1]), t.ones, t.nibbles),
                                                           Count(s.windows[0], t.ones, t.nibbles)));
    // What the tallies hold.
    b.penalty = _mm256_add_epi8(b.penalty, CountTally(s.runs, t.ones, t.nibbles));
    b.hits = _mm256_add_epi8(b.hits, CountTally(s.hits, t.fives, t.nibbles));
    if constexpr (kRows) b.dark = _mm256_add_epi8(b.dark, CountTally(s.dark, t.ones, t.nibbles));
    Flush<Lanes>(b, sums);
    if constexpr (!Lanes::kDarkEveryChunk) sums.dark = Lanes::Sum(sums.dark, b.dark);
    return sums;
}

// The format, version and dark-module cells that candidates 1..7 see in
// place of the reserved cells (candidate 0 keeps those, dark). Every such
// cell lies in a line that has an info slot (InfoSlot, candidates.h) at a
// position that has one too, so that the cells of a line are a 20-bit code,
// bit InfoSlot(p) for position p: the first nine cells, then the last
// eleven. Per version, per direction (rows, columns) and slot: the cells and
// those set in every candidate >= 1 (the dark module, the version bits set);
// per level the format cells set in candidate k >= 1, the same at every
// version.
inline constexpr int kInfoCodeLow = kTopInfoLines;
inline constexpr uint32_t kInfoCodeLowCells = (1u << kInfoCodeLow) - 1;

struct InfoGrid {
    uint32_t cells[2][kInfoLines];
    uint32_t fixed[2][kInfoLines];
};
struct FormatGrid {
    uint32_t lanes[4][2][kInfoLines][kCandidates];
};

// The cells of InfoCells at a version in slot coordinates, each with the
// bit of InfoValues it carries: put(direction, slot, code bit, source).
template <typename Put>
constexpr void ForEachInfoCell(int version, Put put) {
    const int s = SymbolSide(version);
    CellPosition cells[kMaxInfoCells]{};
    const int count = InfoCells(version, cells);
    for (int i = 0; i < count; ++i) {
        const int row = InfoSlot(cells[i].y, s);
        const int column = InfoSlot(cells[i].x, s);
        put(0, row, column, InfoCellSource(i));
        put(1, column, row, InfoCellSource(i));
    }
}

struct InfoGrids {
    InfoGrid at[kMaxVersion + 1];
};

constexpr InfoGrids BuildInfoGrids() {
    InfoGrids t{};
    for (int v = 1; v <= kMaxVersion; ++v) {
        InfoGrid &g = t.at[v];
        const uint64_t values = InfoValues(0, kVersionBits[v]);
        ForEachInfoCell(v, [&](int direction, int slot, int code, int source) {
            g.cells[direction][slot] |= 1u << code;
            if (source >= kFormatBitCount && ((values >> source) & 1)) g.fixed[direction][slot] |= 1u << code;
        });
    }
    return t;
}

constexpr FormatGrid BuildFormatGrid(int version) {
    FormatGrid t{};
    ForEachInfoCell(version, [&](int direction, int slot, int code, int source) {
        if (source >= kFormatBitCount) return;
        for (int level = 0; level < 4; ++level) {
            for (int k = 1; k < kCandidates; ++k) {
                if ((kFormatBits[(k - 1) + 8 * level] >> source) & 1) t.lanes[level][direction][slot][k] |= 1u << code;
            }
        }
    });
    return t;
}

constexpr bool SameFormatGridAtEveryVersion() {
    const FormatGrid first = BuildFormatGrid(1);
    for (int v = 2; v <= kMaxVersion; ++v) {
        const FormatGrid other = BuildFormatGrid(v);
        for (int level = 0; level < 4; ++level) {
            for (int d = 0; d < 2; ++d) {
                for (int slot = 0; slot < kInfoLines; ++slot) {
                    for (int k = 0; k < kCandidates; ++k) {
                        if (first.lanes[level][d][slot][k] != other.lanes[level][d][slot][k]) return false;
                    }
                }
            }
        }
    }
    return true;
}

inline constexpr InfoGrids kInfoGrids = BuildInfoGrids();
inline constexpr FormatGrid kFormatGrid = BuildFormatGrid(1);
static_assert(SameFormatGridAtEveryVersion());

// The info cells of one direction's info lines as the strips read them: per
// slot and word, the cells (replaced in candidates 1..7) and, lane k, their
// values in candidate k.
template <int W>
struct InfoLanes {
    uint64_t cells[kInfoLines][W];
    uint64_t values[kInfoLines][W][kCandidates];
};
template <int W>
struct InfoLanesOfSymbol {
    InfoLanes<W> rows, columns;
};

// Codes into the words of an n-cell line: the low cells from bit 0 of word
// 0, the high ones from bit n - kBottomInfoLines, which may cross into the
// next word.
struct CodePlaces {
    int highWord, highShift;
};

template <int W>
[[gnu::always_inline, gnu::target("avx2")]] inline void PlaceCodes(V codes, CodePlaces at, V *words) {
    const V low = _mm256_and_si256(codes, _mm256_set1_epi64x(kInfoCodeLowCells));
    const V high = _mm256_srli_epi64(codes, kInfoCodeLow);
    const V up = _mm256_sll_epi64(high, _mm_cvtsi32_si128(at.highShift));
    // Zero unless the high cells cross a word's end (fewer than 64 of them).
    const V over = _mm256_srl_epi64(high, _mm_cvtsi32_si128(64 - at.highShift));
    for (int w = 0; w < W; ++w) {
        V word = w == 0 ? low : _mm256_setzero_si256();
        if (w == at.highWord) word = _mm256_or_si256(word, up);
        if (w == at.highWord + 1) word = _mm256_or_si256(word, over);
        words[w] = word;
    }
}

// The info lines of both directions of a symbol, from the grids: about 40
// short loops a call, where marking each of up to 67 cells into a cleared
// overlay took a fifth of the scorer's time at 5-M and 10-M.
template <int W>
[[gnu::always_inline, gnu::target("avx2")]] inline void BuildInfoLanes(int version, uint16_t ecLevel,
                                                                      InfoLanesOfSymbol<W> &o) {
    const int n = SymbolSide(version);
    const CodePlaces at = {(n - kBottomInfoLines) / 64, (n - kBottomInfoLines) % 64};
    const InfoGrid &grid = kInfoGrids.at[version];
    for (int d = 0; d < 2; ++d) {
        InfoLanes<W> &lines = d == 0 ? o.rows : o.columns;
        for (int slot = 0; slot < kInfoLines; ++slot) {
            const uint32_t cells = grid.cells[d][slot];
            const uint64_t high = static_cast<uint64_t>(cells >> kInfoCodeLow);
            for (int w = 0; w < W; ++w) {
                uint64_t word = w == 0 ? cells & kInfoCodeLowCells : 0;
                if (w == at.highWord) word |= high << at.highShift;
                if (w == at.highWord + 1 && at.highShift > 0) word |= high >> (64 - at.highShift);
                lines.cells[slot][w] = word;
            }
            const V fixed = _mm256_set1_epi64x(grid.fixed[d][slot]);
            for (int h = 0; h < 2; ++h) {
                const uint32_t *lanes = kFormatGrid.lanes[ecLevel][d][slot] + 4 * h;
                const __m128i format = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes));
                V words[W];
                PlaceCodes<W>(_mm256_or_si256(_mm256_cvtepu32_epi64(format), fixed), at, words);
                for (int w = 0; w < W; ++w) {
                    _mm256_storeu_si256(reinterpret_cast<V *>(lines.values[slot][w] + 4 * h), words[w]);
                }
            }
        }
    }
}

// Word w of half h of the lines of versions 4..40: dark XOR (maskable AND the
// mask's condition), with the overlay's format and version cells, masked by
// the same condition, where the line has them (candidate 0 keeps the
// reserved cells, dark).
template <int W>
struct WordSource {
    static constexpr bool kInfo = true;
    const uint64_t *dark;  // word w of line 0, lines kLineWords apart
    const uint64_t *maskable;
    const uint64_t (*condition)[kLineWords][kCandidates];
    const InfoLanes<W> *info;
    int n, w, h;

    template <bool kLineInfo>
    [[gnu::always_inline, gnu::target("avx2")]] V Line(int y, int p) const {
        const V masks = Load(condition[p][w] + 4 * h);
        V x = _mm256_xor_si256(BroadcastWord(dark + y * kLineWords), _mm256_and_si256(BroadcastWord(maskable + y * kLineWords), masks));
        if constexpr (kLineInfo) {
            const int slot = InfoSlot(y, n);
            if (slot >= 0) {
                V replaced = BroadcastWord(&info->cells[slot][w]);
                if (h == 0) replaced = _mm256_blend_epi32(replaced, _mm256_setzero_si256(), 0x03);
                const V values = _mm256_xor_si256(Load(info->values[slot][w] + 4 * h), masks);
                x = _mm256_xor_si256(x, _mm256_and_si256(_mm256_xor_si256(x, values), replaced));
            }
        }
        return x;
    }
};

[[gnu::always_inline, gnu::target("avx2")]] inline Tables MakeTables() {
    return {reinterpret_cast<V>(kNibbleBitCounts),         reinterpret_cast<V>(kThriceNibbleBitCounts),
            reinterpret_cast<V>(kFiveTimesNibbleBitCounts), reinterpret_cast<V>(kFourTimesNibbleBitCounts),
            reinterpret_cast<V>(kTwentyTimesNibbleBitCounts), _mm256_set1_epi8(0x0F)};
}

// The blocks that the row strips leave out, those of the two columns on
// either side of a word's end (64 b - 1 and 64 b), from both columns' lines:
// per half, their sums per lane added to penalty.
template <int W>
[[gnu::always_inline, gnu::target("avx2")]] inline void AddBoundaryBlocks(const SymbolWorkspace &ws, const InfoLanes<W> &info,
                                                                          const Tables &t, uint64_t (&penalty)[kCandidates]) {
    const PackedRegion &dark = ws.darkCells;
    const PackedRegion &maskable = ws.maskableCells;
    const int n = dark.n;
    for (int boundary = 1; boundary < W; ++boundary) {
        const int right = 64 * boundary;
        for (int h = 0; h < 2; ++h) {
            V x[W], across[W];
            for (int w = 0; w < W; ++w) {
                const WordSource<W> source = {&dark.columns[0][w], &maskable.columns[0][w], kChunkConditions.columns,
                                              &info, n, w, h};
                x[w] = source.template Line<true>(right, right % kMaskPeriod);
                across[w] = _mm256_xor_si256(source.template Line<true>(right - 1, (right - 1) % kMaskPeriod), x[w]);
            }
            const auto next = [&](const V *v, int w) __attribute__((always_inline, target("avx2"))) {
                const V down = _mm256_srli_epi64(v[w], 1);
                return w + 1 < W ? _mm256_or_si256(down, _mm256_slli_epi64(v[w + 1], 63)) : down;
            };
            V bytes = _mm256_setzero_si256();
            for (int w = 0; w < W; ++w) {
                const V differ = _mm256_or_si256(_mm256_or_si256(across[w], next(across, w)), _mm256_xor_si256(x[w], next(x, w)));
                bytes = _mm256_add_epi8(bytes, Count(_mm256_andnot_si256(differ, BroadcastValue(FirstBitsOfWord(n - 1, w))), t.thrice, t.nibbles));
            }
            alignas(32) uint64_t sums[4];
            _mm256_store_si256(reinterpret_cast<V *>(sums), WordLanes::Sum(_mm256_setzero_si256(), bytes));
            for (int k = 0; k < 4; ++k) penalty[4 * h + k] += sums[k];
        }
    }
}

// The scorer of versions 4..40: the row strips (with the dark cells and the
// blocks inside each word), the blocks across the words' ends, the column
// strips.
template <int W>
[[gnu::always_inline, gnu::target("avx2")]] inline void ScoreStripsOnAvx2(const SymbolWorkspace &ws, int version,
                                                                          uint16_t ecLevel, int32_t (&score)[kCandidates]) {
    const PackedRegion &dark = ws.darkCells;
    const PackedRegion &maskable = ws.maskableCells;
    const int n = dark.n;
    InfoLanesOfSymbol<W> o;
    BuildInfoLanes(version, ecLevel, o);
    const Tables t = MakeTables();
    uint64_t penalty[kCandidates] = {};
    uint64_t darkCells[kCandidates] = {};
    const auto add = [](const V &sums, uint64_t *to) __attribute__((always_inline, target("avx2"))) {
        alignas(32) uint64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<V *>(lanes), sums);
        for (int k = 0; k < 4; ++k) to[k] += lanes[k];
    };
    for (int w = 0; w < W; ++w) {
        // Bit 63 of a word has its next cell in the next word: its blocks
        // are AddBoundaryBlocks'.
        const Bounds bounds = {BroadcastValue(FirstBitsOfWord(n, w)), BroadcastValue(FirstBitsOfWord(n - 1, w) & ~(uint64_t{1} << 63))};
        for (int h = 0; h < 2; ++h) {
            const WordSource<W> rows = {&dark.rows[0][w], &maskable.rows[0][w], kChunkConditions.rows, &o.rows, n, w, h};
            const Sums sums = ScanStrip<WordLanes, true>(rows, n, bounds, t);
            add(sums.penalty, penalty + 4 * h);
            add(sums.dark, darkCells + 4 * h);
        }
    }
    AddBoundaryBlocks<W>(ws, o.columns, t, penalty);
    for (int w = 0; w < W; ++w) {
        const Bounds bounds = {BroadcastValue(FirstBitsOfWord(n, w)), _mm256_setzero_si256()};
        for (int h = 0; h < 2; ++h) {
            const WordSource<W> columns = {&dark.columns[0][w], &maskable.columns[0][w], kChunkConditions.columns,
                                           &o.columns, n, w, h};
            add(ScanStrip<WordLanes, false>(columns, n, bounds, t).penalty, penalty + 4 * h);
        }
    }
    for (int k = 0; k < kCandidates; ++k) {
        score[k] = static_cast<int32_t>(penalty[k]) + BalancePenalty(static_cast<int32_t>(darkCells[k]), n);
    }
}

// Versions 1..3, whose lines take at most 32 cells: the eight candidates'
// lines in the 32-bit lanes of one vector, candidate k in lane k, from the
// lines of kSmallCandidateLines (candidates.h), which the plain twin
// ScoreSmallSymbol reads packed, narrowed to 32 bits so that a line's lanes
// are one load (gathered from the 64-bit words, they took two loads and a
// shuffle a line).
using SmallLanes = SmallLinesOf<uint32_t>;
using SmallLaneTables = SmallTablesOf<uint32_t>;

constexpr SmallLaneTables BuildSmallLaneTables() {
    SmallLaneTables t{};
    for (int v = 0; v < kSmallVersions; ++v) {
        for (int level = 0; level < 4; ++level) {
            for (int i = 0; i < kSmallSide; ++i) {
                for (int k = 0; k < kCandidates; ++k) {
                    t.at[v][level].rows[i][k] = static_cast<uint32_t>(kSmallCandidateLines.at[v][level].rows[i][k]);
                    t.at[v][level].columns[i][k] = static_cast<uint32_t>(kSmallCandidateLines.at[v][level].columns[i][k]);
                }
            }
        }
    }
    return t;
}

inline constexpr SmallLaneTables kSmallLaneTables = BuildSmallLaneTables();

struct SmallSource {
    static constexpr bool kInfo = false;
    const uint64_t *dark;  // line 0, lines kLineWords apart
    const uint32_t (*candidates)[kCandidates];

    template <bool>
    [[gnu::always_inline, gnu::target("avx2")]] V Line(int y, int) const {
        const V lanes = _mm256_loadu_si256(reinterpret_cast<const V *>(candidates[y]));
        const V line = _mm256_broadcastd_epi32(_mm_loadu_si32(dark + y * kLineWords));
        return _mm256_xor_si256(line, lanes);
    }
};

template <int kVersion>
[[gnu::always_inline, gnu::target("avx2")]] inline void ScoreSmallStripsOnAvx2(const SymbolWorkspace &ws, uint16_t ecLevel,
                                                                               int32_t (&score)[kCandidates]) {
    static_assert(SymbolSide(kVersion) <= 32);
    constexpr int n = SymbolSide(kVersion);
    const PackedRegion &dark = ws.darkCells;
    const SmallLanes &c = kSmallLaneTables.at[kVersion - 1][ecLevel];
    const Tables t = MakeTables();
    const Bounds rowBounds = {_mm256_set1_epi32(static_cast<int>(FirstBitsOfWord(n, 0))),
                              _mm256_set1_epi32(static_cast<int>(FirstBitsOfWord(n - 1, 0)))};
    const Bounds columnBounds = {rowBounds.inside, _mm256_setzero_si256()};
    const Sums rows = ScanStrip<HalfWordLanes, true>(SmallSource{&dark.rows[0][0], c.rows}, n, rowBounds, t);
    const Sums columns = ScanStrip<HalfWordLanes, false>(SmallSource{&dark.columns[0][0], c.columns}, n, columnBounds, t);
    alignas(32) int32_t penalty[kCandidates], darkCells[kCandidates];
    _mm256_store_si256(reinterpret_cast<V *>(penalty), _mm256_add_epi32(rows.penalty, columns.penalty));
    _mm256_store_si256(reinterpret_cast<V *>(darkCells), rows.dark);
    for (int k = 0; k < kCandidates; ++k) score[k] = penalty[k] + BalancePenalty(darkCells[k], n);
}

// Each scorer once, in a frame of its own, flattened, so that the overlay's
// lanes are put by PutAvx2Lanes inlined.
template <int kScorer>
[[gnu::noinline, gnu::flatten, gnu::target("avx2")]] void ScoreOnAvx2(const SymbolWorkspace &ws, int version,
                                                                      uint16_t ecLevel, int32_t (&score)[kCandidates]) {
    if constexpr (kScorer < 0) {
        ScoreSmallStripsOnAvx2<-kScorer>(ws, ecLevel, score);
    } else {
        ScoreStripsOnAvx2<kScorer>(ws, version, ecLevel, score);
    }
}

struct OnAvx2 {
    template <int kScorer>
    static void Run(const SymbolWorkspace &ws, int version, uint16_t ecLevel, int32_t (&score)[kCandidates]) {
        ScoreOnAvx2<kScorer>(ws, version, ecLevel, score);
    }
};

}  // namespace

void ScoreCandidatesOnAvx2(const SymbolWorkspace &ws, int version, uint16_t ecLevel, int32_t (&score)[kCandidates]) {
    ScoreWithScorerFor<OnAvx2>(ws, version, ecLevel, score);
}

}  // namespace vqqr::scoring
#endif

#include "matrix/candidates.h"

#include "core/cpu.h"
#if VQ_SSE2
#include <emmintrin.h>
#endif

namespace vqqr {
namespace scoring {

#if !VQ_SSE2
// The plain twin's four words where the baseline has no SSE2: plain words in
// a portable or 32-bit build, else a vector of the compiler's (any 64-bit
// machine keeps those in registers).
#if defined(VQ_PORTABLE) || defined(__i386__)
using Quad = WordQuad;
#else
using Quad = VectorQuad;
#endif
using Lanes = LanesOf<Quad>;

namespace {

// Per 4-bit group, the number of set bits (0..4).
[[gnu::always_inline]] inline Lanes NibbleCounts(const Lanes &v) {
    const Lanes twos = v - ((v >> 1) & Lanes::Broadcast(0x5555555555555555ull));
    return (twos & Lanes::Broadcast(0x3333333333333333ull)) + ((twos >> 2) & Lanes::Broadcast(0x3333333333333333ull));
}
// Per byte, the sum of its two 4-bit counts, each at most 7: their sum fits
// the low group, so one addition folds them.
[[gnu::always_inline]] inline Lanes NibblesToBytes(const Lanes &nibbles) {
    return (nibbles + (nibbles >> 4)) & Lanes::Broadcast(0x0F0F0F0F0F0F0F0Full);
}
// The same for 4-bit counts of at most 15.
[[gnu::always_inline]] inline Lanes WideNibblesToBytes(const Lanes &nibbles) {
    return (nibbles & Lanes::Broadcast(0x0F0F0F0F0F0F0F0Full)) +
           ((nibbles >> 4) & Lanes::Broadcast(0x0F0F0F0F0F0F0F0Full));
}
}  // namespace

// The words of a line (at most three: 3 * 4 = 12 in a 4-bit group) counted
// a 4-bit group at a time, then widened once.
template <>
struct WordCounts<Lanes> {
    template <int W>
    [[gnu::always_inline]] static Lanes Sum(const Lanes *v) {
        static_assert(W >= 1 && W <= kLineWords && 4 * kLineWords <= 15);
        Lanes nibbles = NibbleCounts(v[0]);
        for (int w = 1; w < W; ++w) nibbles = nibbles + NibbleCounts(v[w]);
        return W == 1 ? NibblesToBytes(nibbles) : WideNibblesToBytes(nibbles);
    }
};

// Per byte, the number of set bits (0..8).
template <>
[[gnu::always_inline]] inline Lanes Lanes::Counts(const Lanes &v) {
    return NibblesToBytes(NibbleCounts(v));
}
// Byte counts of at most 255 into 16-bit counts.
template <>
[[gnu::always_inline]] inline Lanes Lanes::Widen(const Lanes &bytes) {
    return (bytes & Broadcast(0x00FF00FF00FF00FFull)) + ((bytes >> 8) & Broadcast(0x00FF00FF00FF00FFull));
}
// Sum of the four 16-bit counts of each lane.
template <>
void Lanes::Totals(const Lanes &counts, int32_t (&out)[kCandidates]) {
    uint64_t v[kCandidates];
    Store(counts, v);
    for (int k = 0; k < kCandidates; ++k) {
        out[k] = static_cast<int32_t>((v[k] & 0xFFFF) + ((v[k] >> 16) & 0xFFFF) + ((v[k] >> 32) & 0xFFFF) + (v[k] >> 48));
    }
}
#endif

namespace {

#if VQ_SSE2
// The scorer of versions 4..40 on SSE2: the eight candidates' lines as
// chunks of two candidates and one word (chunk (w, q): word w of candidates
// 2q and 2q + 1, in the two lanes of a 128-bit register), scanned across the
// lines as the avx2 body scans them, so that no term but the blocks' one
// difference along a line shifts a line: the runs and finder-like patterns
// of the columns from the row lines, those of the rows from the column
// lines, two lines at a time. Without a byte shuffle the bits are counted
// by shifts and masks into 4-bit counts, which the two lines of a word add,
// then into byte counts, which the W words add before one sum of the bytes
// (PSADBW) per pair of lines and term. The counts are most of its work: at
// 40-M it runs about 352,000 instructions a call, where the template of the
// plain twin on pairs of 128-bit vectors ran 548,000. Its plain twin is
// ScoreGeneralSymbol (candidates.h), which gives the same scores.
using X = __m128i;

// Word v in both lanes, from memory: a broadcast of a computed word takes
// several instructions in a 32-bit build.
[[gnu::always_inline]] inline X Splat(const uint64_t &v) {
    const X low = _mm_loadl_epi64(reinterpret_cast<const X *>(&v));
    return _mm_unpacklo_epi64(low, low);
}
[[gnu::always_inline]] inline X LoadPair(const uint64_t *v) {
    return _mm_loadu_si128(reinterpret_cast<const X *>(v));
}

// Per 4-bit group, the number of set bits (0..4).
[[gnu::always_inline]] inline X NibbleBits(X v) {
    const X pairs = _mm_set1_epi8(0x55);
    const X quads = _mm_set1_epi8(0x33);
    const X twos = _mm_sub_epi8(v, _mm_and_si128(_mm_srli_epi64(v, 1), pairs));
    return _mm_add_epi8(_mm_and_si128(twos, quads), _mm_and_si128(_mm_srli_epi64(twos, 2), quads));
}
// Per byte, the sum of its two 4-bit counts (each at most 15).
[[gnu::always_inline]] inline X NibbleBytes(X nibbles) {
    const X low = _mm_set1_epi8(0x0F);
    return _mm_add_epi8(_mm_and_si128(nibbles, low), _mm_and_si128(_mm_srli_epi64(nibbles, 4), low));
}
// Per lane, the sum of its 4-bit counts.
[[gnu::always_inline]] inline X LaneSum(X nibbles) {
    return _mm_sad_epu8(NibbleBytes(nibbles), _mm_setzero_si128());
}

// One chunk's scan across the lines, line y arriving (x_y): per cell, D_r
// (line r differs from line r + 1), E_r = D_r | D_r+1, the falls F_r (dark,
// then light), K_r = F_r x_r+2 (dark, light, dark), G_r = K_r ~D_r+2 (dark,
// light, dark, dark); W_r (lines r .. r + 4 equal) from line r + 4 on, the
// hit K_r ~D_r+2 K_r+4 = G_r K_r+4 from line r + 6 on, counted as C_r unless
// C_r-4 or C_r-6 was. A run of L >= 5 equal cells from r on scores L - 2,
// its cells r .. r + L - 3, those of W_r | W_r-1 | W_r-2; the last two such
// cells of a line, after its last window, FinishChunk counts. The rings hold
// a term of line r at r modulo their size. Two counted hits of a cell lie at
// least seven lines apart, so the hits of seven lines are counted at once
// from their union, `seen`.
struct ChunkScan {
    X line;        // x_y-1
    X differ;      // D_y-2
    X either[2];   // E_y-3, E_y-4
    X windows[2];  // W_y-5, W_y-6
    X falls[2];    // F_y-1, F_y-2
    X starts[2];   // K_y-2, K_y-3
    X fronts[4];   // G_y-3 .. G_y-6
    X counted[8];  // C_y-6 .. C_y-13
    X seen;        // C since the hits were last counted
};

// Lines whose counted hits a cell holds at most one of.
inline constexpr int kHitLines = 7;

// Line y of a chunk; returns the cells of the runs it scores and leaves D_y-1
// in d. kWindows: y >= 4.
template <bool kWindows>
[[gnu::always_inline]] inline X ScanChunk(ChunkScan &s, X x, int y, X inside, X &d) {
    const X before = s.line;
    s.line = x;
    d = _mm_xor_si128(before, x);
    const X either = _mm_or_si128(s.differ, d);
    s.differ = d;
    const X fallBefore = s.falls[y & 1];
    s.falls[(y + 1) & 1] = _mm_and_si128(before, d);
    const X start = _mm_and_si128(fallBefore, x);
    s.fronts[(y + 1) & 3] = _mm_andnot_si128(d, s.starts[(y + 1) & 1]);
    s.starts[y & 1] = start;
    const X hit = _mm_and_si128(s.fronts[(y + 2) & 3], start);
    const X counted = _mm_andnot_si128(_mm_or_si128(s.counted[(y + 6) & 7], s.counted[(y + 4) & 7]), hit);
    s.counted[(y + 2) & 7] = counted;
    s.seen = _mm_or_si128(s.seen, counted);
    const X eitherBefore = s.either[y & 1];
    s.either[y & 1] = either;
    if (!kWindows) return _mm_setzero_si128();
    const X windows = _mm_andnot_si128(_mm_or_si128(eitherBefore, either), inside);
    const X scored = _mm_or_si128(windows, _mm_or_si128(s.windows[0], s.windows[1]));
    s.windows[y & 1] = windows;
    return scored;
}

// Lines y and y + 1 of a chunk, y even, as ScanChunk takes them one after
// the other, the terms that the second line reads from the first held in
// registers: the cells of the runs they score in scored[0] and scored[1],
// D_y-1 and D_y in d[0] and d[1]. Slot r & 1 of the rings of two is a
// constant here; ScanChunk reads only those that this leaves as it would.
template <bool kWindows>
[[gnu::always_inline]] inline void ScanChunkPair(ChunkScan &s, X x0, X x1, int y, X inside, X (&scored)[2], X (&d)[2]) {
    const X before = s.line;
    d[0] = _mm_xor_si128(before, x0);
    d[1] = _mm_xor_si128(x0, x1);
    const X either0 = _mm_or_si128(s.differ, d[0]);
    const X either1 = _mm_or_si128(d[0], d[1]);
    const X fall0 = _mm_and_si128(before, d[0]);
    const X start0 = _mm_and_si128(s.falls[0], x0);
    const X start1 = _mm_and_si128(fall0, x1);
    s.fronts[(y + 1) & 3] = _mm_andnot_si128(d[0], s.starts[1]);
    const X hit0 = _mm_and_si128(s.fronts[(y + 2) & 3], start0);
    s.fronts[(y + 2) & 3] = _mm_andnot_si128(d[1], start0);
    const X hit1 = _mm_and_si128(s.fronts[(y + 3) & 3], start1);
    const X counted0 = _mm_andnot_si128(_mm_or_si128(s.counted[(y + 6) & 7], s.counted[(y + 4) & 7]), hit0);
    const X counted1 = _mm_andnot_si128(_mm_or_si128(s.counted[(y + 7) & 7], s.counted[(y + 5) & 7]), hit1);
    s.counted[(y + 2) & 7] = counted0;
    s.counted[(y + 3) & 7] = counted1;
    s.seen = _mm_or_si128(s.seen, _mm_or_si128(counted0, counted1));
    s.line = x1;
    s.differ = d[1];
    s.falls[0] = _mm_and_si128(x0, d[1]);
    s.starts[1] = start1;
    if (!kWindows) {
        scored[0] = scored[1] = _mm_setzero_si128();
    } else {
        const X windows0 = _mm_andnot_si128(_mm_or_si128(s.either[0], either0), inside);
        const X windows1 = _mm_andnot_si128(_mm_or_si128(s.either[1], either1), inside);
        scored[0] = _mm_or_si128(windows0, _mm_or_si128(s.windows[0], s.windows[1]));
        scored[1] = _mm_or_si128(windows1, _mm_or_si128(windows0, s.windows[1]));
        s.windows[0] = windows0;
        s.windows[1] = windows1;
    }
    s.either[0] = either0;
    s.either[1] = either1;
}

// After the last of n lines: the cells of the runs that end it, 4-bit counts
// of at most 8.
[[gnu::always_inline]] inline X FinishChunk(const ChunkScan &s, int n) {
    const X last = s.windows[(n - 5) & 1];
    return _mm_add_epi8(NibbleBits(_mm_or_si128(s.windows[0], s.windows[1])), NibbleBits(last));
}

// PutLanes (candidates.h), its plain twin, for this path: lane k of values
// gains bit where bit k of byte is set, the lanes of a pair chosen by a
// compare of the byte's bits in both halves of each lane.
struct PutSse2Lanes {
    [[gnu::always_inline]] void operator()(uint64_t (&values)[kCandidates], uint64_t bit, uint8_t byte) const {
        const X lanes = _mm_set1_epi32(byte);
        const X bits = Splat(bit);
        for (int q = 0; q < 4; ++q) {
            const int low = 1 << (2 * q);
            const X chosen = _mm_set_epi32(2 * low, 2 * low, low, low);
            const X put = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(lanes, chosen), chosen), bits);
            X *pair = reinterpret_cast<X *>(values + 2 * q);
            _mm_storeu_si128(pair, _mm_or_si128(_mm_loadu_si128(pair), put));
        }
    }
};

// Per pair of candidates, the terms' sums, 64 bits a lane.
struct PairSums {
    X runs, blocks, hits, dark;
};

// Chunk (w, q) of the line: dark XOR (maskable AND the mask's condition),
// with the overlay's format and version cells, masked by the same
// condition, where the line has them (candidate 0 keeps the reserved cells
// dark); built without them where kSlot is false.
template <int W, bool kSlot>
[[gnu::always_inline]] inline void BuildChunks(const uint64_t (&dark)[kLineWords], const uint64_t (&maskable)[kLineWords],
                                               const uint64_t (&condition)[kLineWords][kCandidates],
                                               const InfoLines<W> &info, int slot, X (&x)[W][4]) {
    for (int w = 0; w < W; ++w) {
        const X darkWord = Splat(dark[w]);
        const X maskableWord = Splat(maskable[w]);
        for (int q = 0; q < 4; ++q) {
            const X masks = LoadPair(condition[w] + 2 * q);
            X chunk = _mm_xor_si128(darkWord, _mm_and_si128(maskableWord, masks));
            if (kSlot && slot >= 0) {
                X replaced = Splat(info.cells[slot][w]);
                if (q == 0) replaced = _mm_and_si128(replaced, LoadPair(kLaterCandidateLanes));
                const X format = LoadPair(info.format[slot][w] + 2 * q);
                const X values = _mm_xor_si128(_mm_xor_si128(format, Splat(info.allSet[slot][w])), masks);
                chunk = _mm_xor_si128(chunk, _mm_and_si128(_mm_xor_si128(chunk, values), replaced));
            }
            x[w][q] = chunk;
        }
    }
}

template <int W>
[[gnu::always_inline]] inline void ScoreAcrossOnSse2(const SymbolWorkspace &ws, int version, uint16_t ecLevel,
                                                     int32_t (&score)[kCandidates]) {
    const PackedRegion &dark = ws.darkCells;
    const PackedRegion &maskable = ws.maskableCells;
    const int n = dark.n;
    const InfoOverlay<W> o = BuildInfoOverlay<W>(version, ecLevel, PutSse2Lanes{});
    X inside[W], blockStarts[W];
    for (int w = 0; w < W; ++w) {
        inside[w] = _mm_set1_epi64x(static_cast<long long>(FirstBitsOfWord(n, w)));
        blockStarts[w] = _mm_set1_epi64x(static_cast<long long>(FirstBitsOfWord(n - 1, w)));
    }
    const X zero = _mm_setzero_si128();
    PairSums sums[4];
    for (PairSums &each : sums) each.runs = each.blocks = each.hits = each.dark = zero;
    ChunkScan scans[W][4];
    X along[W][4];  // the differences along the row above
    for (auto &words : along) {
        for (X &pair : words) pair = zero;
    }
    // The hits seen in the chunks of pair q, counted.
    const auto countHits = [&](int q) __attribute__((always_inline)) {
        X nibbles = NibbleBits(scans[0][q].seen);
        scans[0][q].seen = zero;
        for (int w = 1; w < W; ++w) {
            nibbles = _mm_add_epi8(nibbles, NibbleBits(scans[w][q].seen));
            scans[w][q].seen = zero;
        }
        sums[q].hits = _mm_add_epi64(sums[q].hits, LaneSum(nibbles));
    };
    const auto finish = [&]() __attribute__((always_inline)) {
        for (int q = 0; q < 4; ++q) {
            for (int w = 0; w < W; ++w) sums[q].runs = _mm_add_epi64(sums[q].runs, LaneSum(FinishChunk(scans[w][q], n)));
            countHits(q);
        }
    };
    // Lines line .. line + kLines - 1 (one or two) of rows (kRows: the runs and
    // hits of the columns, the blocks with the row above, the dark cells) or
    // of columns (the runs and hits of the rows), each chunk taken through
    // them before the next. For three words a line, the lines that hold format
    // and version cells (InfoSlot) are built apart, so that the others take no
    // branch for them.
    const auto lines = [&]<bool kRows, bool kSlot, bool kWindows, int kLines>(int line, int period, bool countNow)
                           __attribute__((always_inline)) {
        X xs[kLines][W][4];
        for (int j = 0; j < kLines; ++j) {
            const int i = line + j;
            const int p = period + j == kMaskPeriod ? 0 : period + j;
            if (kRows) {
                BuildChunks<W, kSlot>(dark.rows[i], maskable.rows[i], kConditionLanes.rows[p], o.rows, InfoSlot(i, n), xs[j]);
            } else {
                BuildChunks<W, kSlot>(dark.columns[i], maskable.columns[i], kConditionLanes.columns[p], o.columns,
                                      InfoSlot(i, n), xs[j]);
            }
        }
        for (int q = 0; q < 4; ++q) {
            // Per word, the 4-bit counts of its lines (at most 4 kLines), then
            // byte counts of all the words' lines.
            X runs = zero, blocks = zero, darkCells = zero;
#pragma GCC unroll 3
            for (int w = 0; w < W; ++w) {
                X scored[2], differ[2];
                if (kLines == 2) {
                    ScanChunkPair<kWindows>(scans[w][q], xs[0][w][q], xs[kLines - 1][w][q], line, inside[w], scored,
                                            differ);
                } else {
                    scored[0] = ScanChunk<kWindows>(scans[w][q], xs[0][w][q], line, inside[w], differ[0]);
                }
                X runNibbles = NibbleBits(scored[0]);
                for (int j = 1; j < kLines; ++j) runNibbles = _mm_add_epi8(runNibbles, NibbleBits(scored[j]));
                runs = _mm_add_epi8(runs, NibbleBytes(runNibbles));
                if (!kRows) continue;
                X darkNibbles = zero, blockNibbles = zero;
                for (int j = 0; j < kLines; ++j) {
                    const int i = line + j;
                    const X chunk = xs[j][w][q];
                    darkNibbles = _mm_add_epi8(darkNibbles, NibbleBits(chunk));
                    X next = _mm_srli_epi64(chunk, 1);
                    if (w + 1 < W) next = _mm_or_si128(next, _mm_slli_epi64(xs[j][w + 1][q], 63));
                    const X alongHere = _mm_xor_si128(chunk, next);
                    X &alongAbove = along[w][q];
                    if (kWindows || i > 0) {
                        const X same = _mm_or_si128(_mm_or_si128(differ[j], alongAbove), alongHere);
                        blockNibbles = _mm_add_epi8(blockNibbles, NibbleBits(_mm_andnot_si128(same, blockStarts[w])));
                    }
                    alongAbove = alongHere;
                }
                darkCells = _mm_add_epi8(darkCells, NibbleBytes(darkNibbles));
                blocks = _mm_add_epi8(blocks, NibbleBytes(blockNibbles));
            }
            const X zeroes = _mm_setzero_si128();
            if (kWindows) sums[q].runs = _mm_add_epi64(sums[q].runs, _mm_sad_epu8(runs, zeroes));
            if (kRows) {
                sums[q].blocks = _mm_add_epi64(sums[q].blocks, _mm_sad_epu8(blocks, zeroes));
                sums[q].dark = _mm_add_epi64(sums[q].dark, _mm_sad_epu8(darkCells, zeroes));
            }
            if (countNow) countHits(q);
        }
    };
    // A pass over the n lines, two at a time. The first lines have no window
    // yet; the hits are counted every kHitPairs pairs of lines.
    const auto pass = [&]<bool kRows>() __attribute__((always_inline)) {
        constexpr int kFirstWindowLine = 4;
        constexpr int kHitPairs = kHitLines / 2;
        std::memset(static_cast<void *>(scans), 0, sizeof scans);
        int i = 0, period = 0;
        for (int hitPair = 1; i + 2 <= n; i += 2, period = (period + 2) % kMaskPeriod) {
            const bool countNow = hitPair == kHitPairs;
            hitPair = countNow ? 1 : hitPair + 1;
            if (i < kFirstWindowLine) {
                lines.template operator()<kRows, true, false, 2>(i, period, countNow);
            } else if (InfoSlot(i, n) >= 0 || InfoSlot(i + 1, n) >= 0) {
                lines.template operator()<kRows, true, true, 2>(i, period, countNow);
            } else {
                lines.template operator()<kRows, false, true, 2>(i, period, countNow);
            }
        }
        if (i < n) lines.template operator()<kRows, true, true, 1>(i, period, false);
        finish();
    };
    pass.template operator()<true>();
    pass.template operator()<false>();
    for (int q = 0; q < 4; ++q) {
        alignas(16) uint64_t runs[2], blocks[2], hits[2], darkCells[2];
        _mm_store_si128(reinterpret_cast<X *>(runs), sums[q].runs);
        _mm_store_si128(reinterpret_cast<X *>(blocks), sums[q].blocks);
        _mm_store_si128(reinterpret_cast<X *>(hits), sums[q].hits);
        _mm_store_si128(reinterpret_cast<X *>(darkCells), sums[q].dark);
        for (int k = 0; k < 2; ++k) {
            score[2 * q + k] = static_cast<int32_t>(runs[k]) + static_cast<int32_t>(blocks[k]) * kBlockPenalty +
                               static_cast<int32_t>(hits[k]) * kFinderPenalty +
                               BalancePenalty(static_cast<int32_t>(darkCells[k]), n);
        }
    }
}

// Versions 1..3, whose lines take at most 32 cells: candidate 4h + j in the
// 32-bit lane j of chunk h, from the lines of kSmallCandidateLines
// (candidates.h), which the plain twin ScoreSmallSymbol reads packed, scanned
// across the lines as above. The byte counts of a pass stay within 255: its
// 14 pairs of lines add at most 16 each, its last line with the runs that
// end the lines 24.
static_assert(kSmallSide / 2 * 16 + 24 <= 255);

// Per 32-bit lane, the sum of its byte counts.
[[gnu::always_inline]] inline X QuadSums(X bytes) {
    const X words = _mm_add_epi16(_mm_and_si128(bytes, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(bytes, 8));
    return _mm_madd_epi16(words, _mm_set1_epi16(1));
}
// The low halves of words 4h .. 4h + 3 of v, in order.
[[gnu::always_inline]] inline X LowHalves(const uint64_t (&v)[kCandidates], int h) {
    constexpr int kEvenHalves = _MM_SHUFFLE(2, 0, 2, 0);
    const X low = _mm_shuffle_epi32(LoadPair(v + 4 * h), kEvenHalves);
    const X high = _mm_shuffle_epi32(LoadPair(v + 4 * h + 2), kEvenHalves);
    return _mm_unpacklo_epi64(low, high);
}

template <int kVersion>
[[gnu::always_inline]] inline void ScoreSmallAcrossOnSse2(const SymbolWorkspace &ws, uint16_t ecLevel,
                                                          int32_t (&score)[kCandidates]) {
    static_assert(SymbolSide(kVersion) <= 32);
    const PackedRegion &dark = ws.darkCells;
    constexpr int n = SymbolSide(kVersion);
    const SmallCandidateLines &c = kSmallCandidateLines.at[kVersion - 1][ecLevel];
    const X inside = _mm_set1_epi32(static_cast<int>(FirstBitsOfWord(n, 0)));
    const X blockStarts = _mm_set1_epi32(static_cast<int>(FirstBitsOfWord(n - 1, 0)));
    const X zero = _mm_setzero_si128();
    X penalty[2] = {zero, zero}, hits[2] = {zero, zero}, darkSums[2] = {zero, zero};
    ChunkScan scans[2];
    X along[2] = {zero, zero};
    // The byte counts of a pass, per chunk.
    X runBytes[2], blockBytes[2], hitBytes[2], darkBytes[2];
    const auto countHits = [&](int h) __attribute__((always_inline)) {
        hitBytes[h] = _mm_add_epi8(hitBytes[h], NibbleBytes(NibbleBits(scans[h].seen)));
        scans[h].seen = zero;
    };
    const auto line = [&]<bool kRows>(int i, int h) __attribute__((always_inline)) {
        const uint64_t &word = kRows ? dark.rows[i][0] : dark.columns[i][0];
        const X x = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(word)), LowHalves(kRows ? c.rows[i] : c.columns[i], h));
        return x;
    };
    // The blocks of row i with the row above and its dark cells, 4-bit counts.
    const auto rowTerms = [&](X x, X d, int i, int h, X &blockNibbles, X &darkNibbles) __attribute__((always_inline)) {
        const X alongHere = _mm_xor_si128(x, _mm_srli_epi32(x, 1));
        if (i > 0) {
            const X same = _mm_or_si128(_mm_or_si128(d, along[h]), alongHere);
            blockNibbles = _mm_add_epi8(blockNibbles, NibbleBits(_mm_andnot_si128(same, blockStarts)));
        }
        along[h] = alongHere;
        darkNibbles = _mm_add_epi8(darkNibbles, NibbleBits(x));
    };
    const auto pass = [&]<bool kRows>() __attribute__((always_inline)) {
        constexpr int kFirstWindowLine = 4;
        constexpr int kHitPairs = kHitLines / 2;
        std::memset(static_cast<void *>(scans), 0, sizeof scans);
        for (int h = 0; h < 2; ++h) runBytes[h] = blockBytes[h] = hitBytes[h] = darkBytes[h] = zero;
        int i = 0;
        for (int hitPair = 1; i + 2 <= n; i += 2) {
            const bool countNow = hitPair == kHitPairs;
            hitPair = countNow ? 1 : hitPair + 1;
            for (int h = 0; h < 2; ++h) {
                const X x0 = line.template operator()<kRows>(i, h);
                const X x1 = line.template operator()<kRows>(i + 1, h);
                X scored[2], d[2];
                if (i < kFirstWindowLine) {
                    ScanChunkPair<false>(scans[h], x0, x1, i, inside, scored, d);
                } else {
                    ScanChunkPair<true>(scans[h], x0, x1, i, inside, scored, d);
                    runBytes[h] = _mm_add_epi8(runBytes[h], NibbleBytes(_mm_add_epi8(NibbleBits(scored[0]), NibbleBits(scored[1]))));
                }
                if (kRows) {
                    X blockNibbles = zero, darkNibbles = zero;
                    rowTerms(x0, d[0], i, h, blockNibbles, darkNibbles);
                    rowTerms(x1, d[1], i + 1, h, blockNibbles, darkNibbles);
                    blockBytes[h] = _mm_add_epi8(blockBytes[h], NibbleBytes(blockNibbles));
                    darkBytes[h] = _mm_add_epi8(darkBytes[h], NibbleBytes(darkNibbles));
                }
                if (countNow) countHits(h);
            }
        }
        for (int h = 0; h < 2; ++h) {
            const X x = line.template operator()<kRows>(i, h);
            X d;
            X nibbles = NibbleBits(ScanChunk<true>(scans[h], x, i, inside, d));
            if (kRows) {
                X blockNibbles = zero, darkNibbles = zero;
                rowTerms(x, d, i, h, blockNibbles, darkNibbles);
                blockBytes[h] = _mm_add_epi8(blockBytes[h], NibbleBytes(blockNibbles));
                darkBytes[h] = _mm_add_epi8(darkBytes[h], NibbleBytes(darkNibbles));
            }
            nibbles = _mm_add_epi8(nibbles, FinishChunk(scans[h], n));
            runBytes[h] = _mm_add_epi8(runBytes[h], NibbleBytes(nibbles));
            countHits(h);
            const X blockSums = QuadSums(blockBytes[h]);
            penalty[h] = _mm_add_epi32(penalty[h], _mm_add_epi32(QuadSums(runBytes[h]), _mm_add_epi32(blockSums, _mm_add_epi32(blockSums, blockSums))));
            hits[h] = _mm_add_epi32(hits[h], QuadSums(hitBytes[h]));
            darkSums[h] = _mm_add_epi32(darkSums[h], QuadSums(darkBytes[h]));
        }
    };
    static_assert(kBlockPenalty == 3, "the blocks are added three times");
    pass.template operator()<true>();
    pass.template operator()<false>();
    for (int h = 0; h < 2; ++h) {
        alignas(16) int32_t penalties[4], hitCounts[4], darkCells[4];
        _mm_store_si128(reinterpret_cast<X *>(penalties), penalty[h]);
        _mm_store_si128(reinterpret_cast<X *>(hitCounts), hits[h]);
        _mm_store_si128(reinterpret_cast<X *>(darkCells), darkSums[h]);
        for (int j = 0; j < 4; ++j) {
            score[4 * h + j] = penalties[j] + hitCounts[j] * kFinderPenalty + BalancePenalty(darkCells[j], n);
        }
    }
}
#endif

// Each scorer once, in a frame of its own.
template <int kScorer>
[[gnu::noinline]] void ScoreOnBaseline(const SymbolWorkspace &ws, int version, uint16_t ecLevel,
                                       int32_t (&score)[kCandidates]) {
#if VQ_SSE2
    if constexpr (kScorer > 0) {
        ScoreAcrossOnSse2<kScorer>(ws, version, ecLevel, score);
    } else {
        ScoreSmallAcrossOnSse2<-kScorer>(ws, ecLevel, score);
    }
#else
    Score<Lanes, kScorer>(ws, version, ecLevel, score);
#endif
}

struct OnBaseline {
    template <int kScorer>
    static void Run(const SymbolWorkspace &ws, int version, uint16_t ecLevel, int32_t (&score)[kCandidates]) {
        ScoreOnBaseline<kScorer>(ws, version, ecLevel, score);
    }
};

}  // namespace
}  // namespace scoring

void ScoreMaskCandidates(const SymbolWorkspace &ws, int version, uint16_t ecLevel, CpuPath path, int32_t (&score)[8]) {
#if VQ_AVX512
    if (path == CpuPath::kAvx512) return scoring::ScoreCandidatesOnAvx512(ws, version, ecLevel, score);
#endif
#if VQ_AVX2
    if (path == CpuPath::kAvx2) return scoring::ScoreCandidatesOnAvx2(ws, version, ecLevel, score);
#endif
    static_cast<void>(path);
    scoring::ScoreWithScorerFor<scoring::OnBaseline>(ws, version, ecLevel, score);
}

}  // namespace vqqr

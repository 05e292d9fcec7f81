// The mask scorer's avx2 body: the candidates' lines in the lanes of 256-bit
// vectors, scanned across the lines, their bits counted by byte shuffles
// (VPSHUFB) and summed per lane. Chosen by ScoreMaskCandidates
// (candidates.cpp), whose baseline is its plain twin.
#include "core/cpu.h"
#if VQ_AVX2
#include <immintrin.h>

#include "matrix/candidates.h"

namespace vqqr::scoring {
namespace {

// The bits set in 0..15, a byte each, in both 128-bit halves, the table of
// VPSHUFB; and three times those.
inline constexpr VectorQuad kNibbleBitCounts = {0x0302020102010100ull, 0x0403030203020201ull, 0x0302020102010100ull,
                                                0x0403030203020201ull};
inline constexpr VectorQuad kThriceNibbleBitCounts = kNibbleBitCounts + kNibbleBitCounts + kNibbleBitCounts;

// The scorer of versions 4..40 for this path. Every line's runs and
// finder-like patterns are found across the lines of the other direction:
// the runs of the columns from the row lines, those of the rows from the
// column lines, each cell's neighbour along its run being the same bit of
// the next line, so that no term shifts a line but the one difference of
// the blocks. Lane j of a vector is candidate 4h + j of half h; per line and
// half, the runs (L - 2 cells of each run of L >= 5) and the blocks (three
// times) are counted into one byte sum, the finder-like hits counted and the
// dark cells into their own. The plain twin is ScoreGeneralSymbol
// (candidates.h), which gives the same scores: a hit counts unless a hit
// counted 4 or 6 cells before it (two hits lie 4, 6 or at least 7 cells
// apart), which the scan across lines knows as it goes.
using V = __m256i;

struct Tables {
    V ones, thrice, nibbles;
};

[[gnu::always_inline, gnu::target("avx2")]] inline V Broadcast(uint64_t v) {
    return _mm256_set1_epi64x(static_cast<long long>(v));
}
[[gnu::always_inline, gnu::target("avx2")]] inline V LoadHalf(const uint64_t *v) {
    return _mm256_loadu_si256(reinterpret_cast<const V *>(v));
}
// Per byte, the table entry of its low nibble plus that of its high nibble.
[[gnu::always_inline, gnu::target("avx2")]] inline V Count(V v, V table, V nibbles) {
    const V low = _mm256_shuffle_epi8(table, _mm256_and_si256(v, nibbles));
    const V high = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi64(v, 4), nibbles));
    return _mm256_add_epi8(low, high);
}

// Line i of half h: dark XOR (maskable AND the mask's condition), with the
// overlay's format and version cells, masked by the same condition, where
// the line has them (candidate 0 keeps the reserved cells, dark); built
// without them where kSlot is false.
template <int W, bool kSlot>
[[gnu::always_inline, gnu::target("avx2")]] inline void HalfLine(const uint64_t (&dark)[kLineWords],
                                                             const uint64_t (&maskable)[kLineWords],
                                                             const uint64_t (&condition)[kLineWords][kCandidates],
                                                             const InfoLines<W> &info, int slot, int h, V *x) {
    for (int w = 0; w < W; ++w) {
        const V masks = LoadHalf(condition[w] + 4 * h);
        x[w] = _mm256_xor_si256(Broadcast(dark[w]), _mm256_and_si256(Broadcast(maskable[w]), masks));
        if (kSlot && slot >= 0) {
            V replaced = Broadcast(info.cells[slot][w]);
            if (h == 0) replaced = _mm256_blend_epi32(replaced, _mm256_setzero_si256(), 0x03);
            const V values = _mm256_xor_si256(
                _mm256_xor_si256(LoadHalf(info.format[slot][w] + 4 * h), Broadcast(info.allSet[slot][w])), masks);
            x[w] = _mm256_xor_si256(x[w], _mm256_and_si256(_mm256_xor_si256(x[w], values), replaced));
        }
    }
}

// PutLanes (candidates.h), its plain twin, for this path: lane k of values
// gains bit where bit k of byte is set, the lanes chosen by a compare of the
// byte's bits.
struct PutAvx2Lanes {
    [[gnu::target("avx2")]] void operator()(uint64_t (&values)[kCandidates], uint64_t bit,
                                                               uint8_t byte) const {
        const V lanes = Broadcast(byte);
        const V bits = Broadcast(bit);
        const V low = _mm256_setr_epi64x(1, 2, 4, 8);
        const V high = _mm256_setr_epi64x(16, 32, 64, 128);
        const V chosenLow = _mm256_and_si256(_mm256_cmpeq_epi64(_mm256_and_si256(lanes, low), low), bits);
        const V chosenHigh = _mm256_and_si256(_mm256_cmpeq_epi64(_mm256_and_si256(lanes, high), high), bits);
        _mm256_storeu_si256(reinterpret_cast<V *>(values), _mm256_or_si256(LoadHalf(values), chosenLow));
        _mm256_storeu_si256(reinterpret_cast<V *>(values + 4), _mm256_or_si256(LoadHalf(values + 4), chosenHigh));
    }
};

// The scan across lines of one half, line y arriving: per cell, D_r (line r
// differs from line r + 1), E_r = D_r | D_r+1, the falls F_r (dark, then
// light) and the pairs P_r (dark, then dark) in rings deep enough for what
// reads them; W5_r (lines r .. r + 4 equal) from line r + 4 on, the hit H_r
// = F_r F_r+4 P_r+2 x_r+6 from line r + 6 on, counted as C_r unless C_r-4
// or C_r-6 was. A run of L >= 5 equal cells from r on scores L - 2, its
// cells r .. r + L - 3, which are those of W5_r | W5_r-1 | W5_r-2; the last
// two such cells of a line, after its last window, are counted by
// FinishScan. The counts go to the byte counts of Bytes.
template <int W>
struct Scan {
    V line[2][W];
    V differ[2][W];
    V either[4][W];
    V falls[8][W];
    V pairs[4][W];
    V counted[8][W];
    V windows[4][W];
};

// Byte counts of the lines since the last flush.
struct Bytes {
    V penalty, hits, dark;
};

template <int W>
[[gnu::always_inline, gnu::target("avx2")]] inline void ScanLine(Scan<W> &s, const V *x, int y, const V *inside,
                                                             const Tables &t, Bytes &b) {
    for (int w = 0; w < W; ++w) {
        s.line[y & 1][w] = x[w];
        if (y < 1) continue;
        const V before = s.line[(y - 1) & 1][w];
        const V d = _mm256_xor_si256(before, x[w]);
        s.differ[(y - 1) & 1][w] = d;
        s.falls[(y - 1) & 7][w] = _mm256_and_si256(before, d);
        s.pairs[(y - 1) & 3][w] = _mm256_andnot_si256(d, before);
        if (y < 2) continue;
        s.either[(y - 2) & 3][w] = _mm256_or_si256(s.differ[(y - 2) & 1][w], d);
        if (y < 4) continue;
        const V windows = _mm256_andnot_si256(_mm256_or_si256(s.either[(y - 4) & 3][w], s.either[(y - 2) & 3][w]), inside[w]);
        const V scored = _mm256_or_si256(windows, _mm256_or_si256(s.windows[(y - 5) & 3][w], s.windows[(y - 6) & 3][w]));
        s.windows[(y - 4) & 3][w] = windows;
        b.penalty = _mm256_add_epi8(b.penalty, Count(scored, t.ones, t.nibbles));
        if (y < 6) continue;
        const V hit = _mm256_and_si256(_mm256_and_si256(s.falls[(y - 6) & 7][w], s.falls[(y - 2) & 7][w]),
                                       _mm256_and_si256(s.pairs[(y - 4) & 3][w], x[w]));
        const V c = _mm256_andnot_si256(_mm256_or_si256(s.counted[(y - 10) & 7][w], s.counted[(y - 12) & 7][w]), hit);
        s.counted[(y - 6) & 7][w] = c;
        b.hits = _mm256_add_epi8(b.hits, Count(c, t.ones, t.nibbles));
    }
}

// After the last of n lines: the cells of the runs that end it.
template <int W>
[[gnu::always_inline, gnu::target("avx2")]] inline void FinishScan(Scan<W> &s, int n, const Tables &t, Bytes &b) {
    for (int w = 0; w < W; ++w) {
        const V last = s.windows[(n - 5) & 3][w];
        b.penalty = _mm256_add_epi8(b.penalty, _mm256_add_epi8(Count(_mm256_or_si256(last, s.windows[(n - 6) & 3][w]), t.ones, t.nibbles),
                                                                Count(last, t.ones, t.nibbles)));
    }
}

// The lines whose byte counts stay within 255 between flushes: a line adds
// at most 8 + 3 * 8 to a byte of each of its W words (a cell scored in a
// run, a block). The scorer of versions 4..40 flushes every line: held over
// lines, the counts of both halves took registers that its lines need.
template <int W>
inline constexpr int kLinesPerFlush = 255 / (32 * W);

// Per half, the sums per lane, 64 bits a lane.
struct HalfSums {
    V penalty, hits, dark;
};

[[gnu::always_inline, gnu::target("avx2")]] inline void Flush(Bytes &b, HalfSums &sums) {
    const V zero = _mm256_setzero_si256();
    sums.penalty = _mm256_add_epi64(sums.penalty, _mm256_sad_epu8(b.penalty, zero));
    sums.hits = _mm256_add_epi64(sums.hits, _mm256_sad_epu8(b.hits, zero));
    sums.dark = _mm256_add_epi64(sums.dark, _mm256_sad_epu8(b.dark, zero));
    b.penalty = b.hits = b.dark = zero;
}

template <int W>
[[gnu::always_inline, gnu::target("avx2")]] inline void ScoreAcrossOnAvx2(const SymbolWorkspace &ws, int version,
                                                                      uint16_t ecLevel, int32_t (&score)[kCandidates]) {
    const PackedRegion &dark = ws.darkCells;
    const PackedRegion &maskable = ws.maskableCells;
    const int n = dark.n;
    const InfoOverlay<W> o = BuildInfoOverlay<W>(version, ecLevel, PutAvx2Lanes{});
    V inside[W], blockStarts[W];
    for (int w = 0; w < W; ++w) {
        inside[w] = Broadcast(FirstBitsOfWord(n, w));
        blockStarts[w] = Broadcast(FirstBitsOfWord(n - 1, w));
    }
    static_assert(kBlockPenalty == 3, "the blocks' table counts three a block");
    const Tables t = {reinterpret_cast<V>(kNibbleBitCounts), reinterpret_cast<V>(kThriceNibbleBitCounts),
                      _mm256_set1_epi8(0x0F)};
    const V zero = _mm256_setzero_si256();
    HalfSums sums[2];
    for (HalfSums &each : sums) each.penalty = each.hits = each.dark = zero;
    Scan<W> scans[2];
    std::memset(static_cast<void *>(scans), 0, sizeof scans);
    V across[2][2][W];  // per half, each row's differences along it
    // A line's body; for three words a line, built apart for the lines that
    // hold format and version cells (InfoSlot), so that the others take no
    // branch for them: 4 % off the scorer at 40-M, where the same split made
    // versions 12..27 3 % slower.
    const auto row = [&]<bool kSlot>(int y, int period, int slot) __attribute__((always_inline, target("avx2"))) {
        for (int h = 0; h < 2; ++h) {
            Scan<W> &scan = scans[h];
            Bytes bytes = {zero, zero, zero};
            V x[W];
            HalfLine<W, kSlot>(dark.rows[y], maskable.rows[y], kConditionLanes.rows[period], o.rows, slot, h, x);
            V *along = across[h][y & 1];
            for (int w = 0; w < W; ++w) {
                bytes.dark = _mm256_add_epi8(bytes.dark, Count(x[w], t.ones, t.nibbles));
                V next = _mm256_srli_epi64(x[w], 1);
                if (w + 1 < W) next = _mm256_or_si256(next, _mm256_slli_epi64(x[w + 1], 63));
                along[w] = _mm256_xor_si256(x[w], next);
                if (y > 0) {
                    const V above = scan.line[(y - 1) & 1][w];
                    const V same = _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(above, x[w]), across[h][(y - 1) & 1][w]),
                                                   along[w]);
                    bytes.penalty = _mm256_add_epi8(bytes.penalty,
                                                    Count(_mm256_andnot_si256(same, blockStarts[w]), t.thrice, t.nibbles));
                }
            }
            ScanLine<W>(scan, x, y, inside, t, bytes);
            Flush(bytes, sums[h]);
        }
    };
    const auto column = [&]<bool kSlot>(int c, int period, int slot) __attribute__((always_inline, target("avx2"))) {
        for (int h = 0; h < 2; ++h) {
            Bytes bytes = {zero, zero, zero};
            V x[W];
            HalfLine<W, kSlot>(dark.columns[c], maskable.columns[c], kConditionLanes.columns[period], o.columns, slot, h, x);
            ScanLine<W>(scans[h], x, c, inside, t, bytes);
            Flush(bytes, sums[h]);
        }
    };
    for (int y = 0, period = 0; y < n; ++y, period = period + 1 == kMaskPeriod ? 0 : period + 1) {
        const int slot = InfoSlot(y, n);
        if (W < 3 || slot >= 0) {
            row.template operator()<true>(y, period, slot);
        } else {
            row.template operator()<false>(y, period, slot);
        }
    }
    for (int h = 0; h < 2; ++h) {
        Bytes bytes = {zero, zero, zero};
        FinishScan(scans[h], n, t, bytes);
        Flush(bytes, sums[h]);
    }
    std::memset(static_cast<void *>(scans), 0, sizeof scans);
    for (int c = 0, period = 0; c < n; ++c, period = period + 1 == kMaskPeriod ? 0 : period + 1) {
        const int slot = InfoSlot(c, n);
        if (W < 3 || slot >= 0) {
            column.template operator()<true>(c, period, slot);
        } else {
            column.template operator()<false>(c, period, slot);
        }
    }
    for (int h = 0; h < 2; ++h) {
        Bytes bytes = {zero, zero, zero};
        FinishScan(scans[h], n, t, bytes);
        Flush(bytes, sums[h]);
    }
    for (int h = 0; h < 2; ++h) {
        alignas(32) uint64_t penalty[4], hits[4], darkCells[4];
        _mm256_store_si256(reinterpret_cast<V *>(penalty), sums[h].penalty);
        _mm256_store_si256(reinterpret_cast<V *>(hits), sums[h].hits);
        _mm256_store_si256(reinterpret_cast<V *>(darkCells), sums[h].dark);
        for (int k = 0; k < 4; ++k) {
            score[4 * h + k] = static_cast<int32_t>(penalty[k]) + static_cast<int32_t>(hits[k]) * kFinderPenalty +
                               BalancePenalty(static_cast<int32_t>(darkCells[k]), n);
        }
    }
}

// Versions 1..3, whose lines take at most 32 cells: the eight candidates'
// lines in the 32-bit lanes of one vector, candidate k in lane k, from the
// lines of kSmallCandidateLines (candidates.h), which the plain twin
// ScoreSmallSymbol reads packed, scanned
// across the lines as above.
[[gnu::always_inline, gnu::target("avx2")]] inline V LaneSums(V bytes) {
    return _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
}
// The low halves of the eight words of v, in order.
[[gnu::always_inline, gnu::target("avx2")]] inline V LowHalves(const uint64_t (&v)[kCandidates]) {
    const V pick = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const V low = _mm256_permutevar8x32_epi32(LoadHalf(v), pick);
    const V high = _mm256_permutevar8x32_epi32(LoadHalf(v + 4), pick);
    return _mm256_blend_epi32(low, high, 0xF0);
}

// The byte counts since the last flush added to 32-bit sums per lane.
[[gnu::always_inline, gnu::target("avx2")]] inline void FlushLanes(Bytes &b, V &penalty, V &hits, V &dark) {
    penalty = _mm256_add_epi32(penalty, LaneSums(b.penalty));
    hits = _mm256_add_epi32(hits, LaneSums(b.hits));
    dark = _mm256_add_epi32(dark, LaneSums(b.dark));
    b.penalty = b.hits = b.dark = _mm256_setzero_si256();
}

template <int kVersion>
[[gnu::always_inline, gnu::target("avx2")]] inline void ScoreSmallAcrossOnAvx2(const SymbolWorkspace &ws, uint16_t ecLevel,
                                                                           int32_t (&score)[kCandidates]) {
    static_assert(SymbolSide(kVersion) <= 32);
    const PackedRegion &dark = ws.darkCells;
    constexpr int n = SymbolSide(kVersion);
    const SmallCandidateLines &c = kSmallCandidateLines.at[kVersion - 1][ecLevel];
    const V inside[1] = {_mm256_set1_epi32(static_cast<int>(FirstBitsOfWord(n, 0)))};
    const V blockStarts = _mm256_set1_epi32(static_cast<int>(FirstBitsOfWord(n - 1, 0)));
    static_assert(kBlockPenalty == 3, "the blocks' table counts three a block");
    const Tables t = {reinterpret_cast<V>(kNibbleBitCounts), reinterpret_cast<V>(kThriceNibbleBitCounts),
                      _mm256_set1_epi8(0x0F)};
    const V zero = _mm256_setzero_si256();
    V penaltySum = zero, hitSum = zero, darkSum = zero;
    Bytes bytes = {zero, zero, zero};
    Scan<1> scan;
    std::memset(static_cast<void *>(&scan), 0, sizeof scan);
    V alongBefore = zero;
    for (int y = 0; y < n; ++y) {
        const V x = _mm256_xor_si256(_mm256_set1_epi32(static_cast<int>(dark.rows[y][0])), LowHalves(c.rows[y]));
        const V along = _mm256_xor_si256(x, _mm256_srli_epi32(x, 1));
        if (y > 0) {
            const V same = _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(scan.line[(y - 1) & 1][0], x), alongBefore), along);
            bytes.penalty = _mm256_add_epi8(bytes.penalty, Count(_mm256_andnot_si256(same, blockStarts), t.thrice, t.nibbles));
        }
        alongBefore = along;
        bytes.dark = _mm256_add_epi8(bytes.dark, Count(x, t.ones, t.nibbles));
        ScanLine<1>(scan, &x, y, inside, t, bytes);
        if ((y + 1) % kLinesPerFlush<1> == 0) FlushLanes(bytes, penaltySum, hitSum, darkSum);
    }
    FinishScan(scan, n, t, bytes);
    FlushLanes(bytes, penaltySum, hitSum, darkSum);
    std::memset(static_cast<void *>(&scan), 0, sizeof scan);
    for (int col = 0; col < n; ++col) {
        const V x = _mm256_xor_si256(_mm256_set1_epi32(static_cast<int>(dark.columns[col][0])), LowHalves(c.columns[col]));
        ScanLine<1>(scan, &x, col, inside, t, bytes);
        if ((col + 1) % kLinesPerFlush<1> == 0) FlushLanes(bytes, penaltySum, hitSum, darkSum);
    }
    FinishScan(scan, n, t, bytes);
    FlushLanes(bytes, penaltySum, hitSum, darkSum);
    alignas(32) int32_t penalty[kCandidates], hits[kCandidates], darkCells[kCandidates];
    _mm256_store_si256(reinterpret_cast<V *>(penalty), penaltySum);
    _mm256_store_si256(reinterpret_cast<V *>(hits), hitSum);
    _mm256_store_si256(reinterpret_cast<V *>(darkCells), darkSum);
    for (int k = 0; k < kCandidates; ++k) score[k] = penalty[k] + hits[k] * kFinderPenalty + BalancePenalty(darkCells[k], n);
}

// Each scorer once, in a frame of its own, flattened, so that the overlay's
// lanes are put by PutAvx2Lanes inlined.
template <int kScorer>
[[gnu::noinline, gnu::flatten, gnu::target("avx2")]] void ScoreOnAvx2(const SymbolWorkspace &ws, int version,
                                                                      uint16_t ecLevel, int32_t (&score)[kCandidates]) {
    if constexpr (kScorer < 0) {
        ScoreSmallAcrossOnAvx2<-kScorer>(ws, ecLevel, score);
    } else {
        ScoreAcrossOnAvx2<kScorer>(ws, version, ecLevel, score);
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

#include <bit>
#include <cstdlib>
#include <cstring>

#include "matrix/matrix.h"
#include "matrix/packed_penalty.h"

namespace vqqr {
namespace {

constexpr int kCandidates = 8;
constexpr int32_t kBlockPenalty = 3;
constexpr int32_t kFinderPenalty = 40;

typedef uint64_t Quad __attribute__((vector_size(32)));

// One word of a line in each of the eight candidates: lane k is candidate k.
struct Lanes {
    Quad half[2];
};

[[gnu::always_inline]] inline Lanes operator&(const Lanes &a, const Lanes &b) {
    return {{a.half[0] & b.half[0], a.half[1] & b.half[1]}};
}
[[gnu::always_inline]] inline Lanes operator|(const Lanes &a, const Lanes &b) {
    return {{a.half[0] | b.half[0], a.half[1] | b.half[1]}};
}
[[gnu::always_inline]] inline Lanes operator^(const Lanes &a, const Lanes &b) {
    return {{a.half[0] ^ b.half[0], a.half[1] ^ b.half[1]}};
}
[[gnu::always_inline]] inline Lanes operator+(const Lanes &a, const Lanes &b) {
    return {{a.half[0] + b.half[0], a.half[1] + b.half[1]}};
}
[[gnu::always_inline]] inline Lanes operator-(const Lanes &a, const Lanes &b) {
    return {{a.half[0] - b.half[0], a.half[1] - b.half[1]}};
}
[[gnu::always_inline]] inline Lanes operator~(const Lanes &a) { return {{~a.half[0], ~a.half[1]}}; }
[[gnu::always_inline]] inline Lanes operator>>(const Lanes &a, int k) { return {{a.half[0] >> k, a.half[1] >> k}}; }
[[gnu::always_inline]] inline Lanes operator<<(const Lanes &a, int k) { return {{a.half[0] << k, a.half[1] << k}}; }

[[gnu::always_inline]] inline Lanes Broadcast(uint64_t v) {
    Lanes r;
    for (Quad &q : r.half) q = Quad{v, v, v, v};
    return r;
}
[[gnu::always_inline]] inline Lanes Load(const uint64_t (&v)[kCandidates]) {
    Lanes r;
    std::memcpy(&r, v, sizeof r);
    return r;
}
[[gnu::always_inline]] inline void Store(const Lanes &a, uint64_t (&v)[kCandidates]) { std::memcpy(v, &a, sizeof a); }
[[gnu::always_inline]] inline bool Any(const Lanes &a) {
    const Quad q = a.half[0] | a.half[1];
    return (q[0] | q[1] | q[2] | q[3]) != 0;
}

// Bit i of the result is bit i + k of the W-word line, 1 <= k < 64.
template <int W>
[[gnu::always_inline]] inline Lanes Down(const Lanes *line, int w, int k) {
    return w + 1 < W ? (line[w] >> k) | (line[w + 1] << (64 - k)) : line[w] >> k;
}
// Bit i of the result is bit i - k of the line.
[[gnu::always_inline]] inline Lanes Up(const Lanes *line, int w, int k) {
    return w > 0 ? (line[w] << k) | (line[w - 1] >> (64 - k)) : line[w] << k;
}

// Per byte, the number of set bits (0..8).
[[gnu::always_inline]] inline Lanes Pairs(const Lanes &v) {
    const Lanes twos = v - ((v >> 1) & Broadcast(0x5555555555555555ull));
    return (twos & Broadcast(0x3333333333333333ull)) + ((twos >> 2) & Broadcast(0x3333333333333333ull));
}
[[gnu::always_inline]] inline Lanes Bytes(const Lanes &nibbles) {
    return (nibbles & Broadcast(0x0F0F0F0F0F0F0F0Full)) + ((nibbles >> 4) & Broadcast(0x0F0F0F0F0F0F0F0Full));
}
[[gnu::always_inline]] inline Lanes ByteCounts(const Lanes &v) { return Bytes(Pairs(v)); }
// Byte counts of at most 255 into 16-bit counts.
[[gnu::always_inline]] inline Lanes Widen(const Lanes &bytes) {
    return (bytes & Broadcast(0x00FF00FF00FF00FFull)) + ((bytes >> 8) & Broadcast(0x00FF00FF00FF00FFull));
}
// Sum of the four 16-bit counts of each lane.
void Totals(const Lanes &counts, int32_t (&out)[kCandidates]) {
    uint64_t v[kCandidates];
    Store(counts, v);
    for (int k = 0; k < kCandidates; ++k) {
        out[k] = static_cast<int32_t>((v[k] & 0xFFFF) + ((v[k] >> 16) & 0xFFFF) + ((v[k] >> 32) & 0xFFFF) + (v[k] >> 48));
    }
}

// Bits 0 .. count - 1 of word w of a line.
constexpr uint64_t FirstBitsOfWord(int count, int w) {
    const int from = w * 64;
    if (count >= from + 64) return ~uint64_t{0};
    return count > from ? (uint64_t{1} << (count - from)) - 1 : 0;
}

// Where windows of five cells (runs), two cells (blocks) and seven cells
// (finder-like patterns) may start in an n-cell line.
template <int W>
struct Starts {
    Lanes runs[W], blocks[W], finder[W];
    explicit Starts(int n) {
        for (int w = 0; w < W; ++w) {
            runs[w] = Broadcast(FirstBitsOfWord(n - 4, w));
            blocks[w] = Broadcast(FirstBitsOfWord(n - 1, w));
            finder[w] = Broadcast(FirstBitsOfWord(n - 6, w));
        }
    }
};

// The mask conditions as lanes: for each row (column) modulo 12 and word,
// lane k holds the columns (rows) where mask k holds.
struct ConditionLanes {
    uint64_t rows[kMaskPeriod][kLineWords][kCandidates];
    uint64_t columns[kMaskPeriod][kLineWords][kCandidates];
};

constexpr ConditionLanes BuildConditionLanes() {
    ConditionLanes t{};
    for (int k = 0; k < kCandidates; ++k) {
        for (int line = 0; line < kMaskPeriod; ++line) {
            for (int c = 0; c < 64 * kLineWords; ++c) {
                const uint64_t bit = uint64_t{1} << (c % 64);
                if (MaskCondition(static_cast<uint32_t>(k), line, c)) t.rows[line][c / 64][k] |= bit;
                if (MaskCondition(static_cast<uint32_t>(k), c, line)) t.columns[line][c / 64][k] |= bit;
            }
        }
    }
    return t;
}

constexpr ConditionLanes kConditionLanes = BuildConditionLanes();

// Lines 0..8 and s - 11..s - 1 hold the format and version cells.
constexpr int kInfoLines = 20;

constexpr int InfoSlot(int line, int s) {
    if (line <= 8) return line;
    return line >= s - 11 ? 9 + line - (s - 11) : -1;
}

// The format and version cells of candidates 1..7 as they stand after
// masking; candidate 0 sees the reserved cells of the matrix.
struct InfoOverlay {
    uint64_t rowCells[kInfoLines][kLineWords];
    uint64_t rowValues[kInfoLines][kLineWords][kCandidates];
    uint64_t columnCells[kInfoLines][kLineWords];
    uint64_t columnValues[kInfoLines][kLineWords][kCandidates];
};

// Candidate k >= 1 is scored with the format bits of mask k - 1, the dark
// module and the version bits in place, masked like data.
void BuildInfoOverlay(int version, uint16_t ecLevel, int words, InfoOverlay &o) {
    const int s = SymbolSide(version);
    for (int slot = 0; slot < kInfoLines; ++slot) {
        for (int w = 0; w < words; ++w) {
            o.rowCells[slot][w] = o.columnCells[slot][w] = 0;
            for (int k = 0; k < kCandidates; ++k) o.rowValues[slot][w][k] = o.columnValues[slot][w][k] = 0;
        }
    }
    CellPosition cells[kMaxInfoCells];
    const int count = InfoCells(version, cells);
    for (int i = 0; i < count; ++i) {
        const int x = cells[i].x;
        const int y = cells[i].y;
        const int row = InfoSlot(y, s);
        const int column = InfoSlot(x, s);
        const uint64_t rowBit = uint64_t{1} << (x % 64);
        const uint64_t columnBit = uint64_t{1} << (y % 64);
        o.rowCells[row][x / 64] |= rowBit;
        o.columnCells[column][y / 64] |= columnBit;
        for (int k = 1; k < kCandidates; ++k) {
            bool dark;
            if (i < kFormatInfoCells) {
                dark = (kFormatBits[(k - 1) + 8 * ecLevel] >> (i / 2)) & 1;
            } else if (i == kFormatInfoCells) {
                dark = true;
            } else {
                dark = (kVersionBits[version] >> ((i - kFormatInfoCells - 1) / 2)) & 1;
            }
            if (MaskCondition(static_cast<uint32_t>(k), y, x)) dark = !dark;
            if (dark) {
                o.rowValues[row][x / 64][k] |= rowBit;
                o.columnValues[column][y / 64][k] |= columnBit;
            }
        }
    }
}

// The terms of the eight candidates, as 16-bit counts per lane.
struct LaneTerms {
    Lanes runs = Broadcast(0);
    Lanes blocks = Broadcast(0);
    Lanes hits = Broadcast(0);
    Lanes dark = Broadcast(0);
    int32_t skippedHits[kCandidates] = {};
};

// Hits of lane k that fall within seven cells of the previous hit counted.
template <int W>
int32_t SkippedHits(const uint64_t (&hits)[W][kCandidates], int k) {
    int32_t skipped = 0;
    int nextStart = 0;
    for (int w = 0; w < W; ++w) {
        for (uint64_t h = hits[w][k]; h != 0; h &= h - 1) {
            const int start = w * 64 + std::countr_zero(h);
            if (start >= nextStart) {
                nextStart = start + 7;
            } else {
                ++skipped;
            }
        }
    }
    return skipped;
}

// Runs and finder-like hits of one line of every candidate, as the scalar
// scorer counts them (see ScoreLine in penalty.cpp); leaves
// d = x XOR (x >> 1) in diff. Two hits lie 4 or 6 cells apart or at least 7,
// so a hit is skipped only when one lies 4 or 6 cells before it.
template <int W>
[[gnu::always_inline]] inline void ScoreLines(const Lanes *x, const Starts<W> &starts, LaneTerms &t, Lanes *diff) {
    Lanes either[W];
    for (int w = 0; w < W; ++w) diff[w] = x[w] ^ Down<W>(x, w, 1);
    for (int w = 0; w < W; ++w) either[w] = diff[w] | Down<W>(diff, w, 1);
    Lanes carry = Broadcast(0);
    Lanes runBytes = Broadcast(0);
    for (int w = 0; w < W; ++w) {
        const Lanes windows = ~(either[w] | Down<W>(either, w, 2)) & starts.runs[w];
        const Lanes firsts = windows & ~((windows << 1) | carry);
        carry = windows >> 63;
        const Lanes f = Pairs(firsts);
        runBytes = runBytes + Bytes(Pairs(windows) + f + f);
    }
    t.runs = t.runs + Widen(runBytes);

    Lanes falling[W];
    Lanes pairs[W];
    for (int w = 0; w < W; ++w) {
        falling[w] = x[w] & diff[w];
        pairs[w] = x[w] & ~diff[w];
    }
    Lanes hits[W];
    Lanes hitBytes = Broadcast(0);
    for (int w = 0; w < W; ++w) {
        hits[w] = falling[w] & Down<W>(falling, w, 4) & Down<W>(pairs, w, 2) & Down<W>(x, w, 6) & starts.finder[w];
        hitBytes = hitBytes + ByteCounts(hits[w]);
    }
    t.hits = t.hits + Widen(hitBytes);
    Lanes close = Broadcast(0);
    for (int w = 0; w < W; ++w) close = close | (hits[w] & (Up(hits, w, 4) | Up(hits, w, 6)));
    if (Any(close)) {
        uint64_t closeLanes[kCandidates];
        uint64_t hitLanes[W][kCandidates];
        Store(close, closeLanes);
        for (int w = 0; w < W; ++w) Store(hits[w], hitLanes[w]);
        for (int k = 0; k < kCandidates; ++k) {
            if (closeLanes[k] != 0) t.skippedHits[k] += SkippedHits<W>(hitLanes, k);
        }
    }
}

// Line i of the candidates: dark XOR (maskable AND the mask's condition),
// with the format and version cells of the overlay where the line has them.
template <int W>
[[gnu::always_inline]] inline void CandidateLine(const uint64_t (&dark)[kLineWords],
                                                 const uint64_t (&maskable)[kLineWords],
                                                 const uint64_t (&condition)[kLineWords][kCandidates],
                                                 const uint64_t (*cells)[kLineWords],
                                                 const uint64_t (*values)[kLineWords][kCandidates], int slot,
                                                 Lanes *x) {
    for (int w = 0; w < W; ++w) x[w] = Broadcast(dark[w]) ^ (Broadcast(maskable[w]) & Load(condition[w]));
    if (slot < 0) return;
    const Lanes notFirst = {{Quad{0, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}},
                             Quad{~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}}}};
    for (int w = 0; w < W; ++w) {
        const Lanes replaced = Broadcast(cells[slot][w]) & notFirst;
        x[w] = x[w] ^ ((x[w] ^ Load(values[slot][w])) & replaced);
    }
}

// 10 * trunc(|50 - 100 d / n^2| / 5) in whole numbers: 10 * floor(|10 n^2 - 20 d| / n^2).
int32_t BalancePenalty(int32_t dark, int n) {
    const int64_t cells = static_cast<int64_t>(n) * n;
    return static_cast<int32_t>(10 * (std::llabs(10 * cells - 20 * static_cast<int64_t>(dark)) / cells));
}

// Rows (runs, finder-like patterns, blocks with the row above, dark cells),
// then columns (runs, finder-like patterns).
template <int W>
[[gnu::always_inline]] inline void ScoreSideBySide(const PackedMatrix &p, const InfoOverlay &o, int32_t (&score)[kCandidates]) {
    const int n = p.dark.n;
    const Starts<W> starts(n);
    LaneTerms t;
    Lanes lines[2][W];
    Lanes diffs[2][W];
    for (int y = 0, period = 0; y < n; ++y, period = period + 1 == kMaskPeriod ? 0 : period + 1) {
        Lanes *x = lines[y & 1];
        Lanes *d = diffs[y & 1];
        CandidateLine<W>(p.dark.rows[y], p.maskable.rows[y], kConditionLanes.rows[period], o.rowCells, o.rowValues,
                         InfoSlot(y, n), x);
        ScoreLines<W>(x, starts, t, d);
        Lanes darkBytes = Broadcast(0);
        for (int w = 0; w < W; ++w) darkBytes = darkBytes + ByteCounts(x[w]);
        t.dark = t.dark + Widen(darkBytes);
        if (y > 0) {
            const Lanes *above = lines[(y - 1) & 1];
            const Lanes *aboveDiff = diffs[(y - 1) & 1];
            Lanes blockBytes = Broadcast(0);
            for (int w = 0; w < W; ++w) {
                blockBytes = blockBytes + ByteCounts(~((above[w] ^ x[w]) | aboveDiff[w] | d[w]) & starts.blocks[w]);
            }
            t.blocks = t.blocks + Widen(blockBytes);
        }
    }
    for (int x = 0, period = 0; x < n; ++x, period = period + 1 == kMaskPeriod ? 0 : period + 1) {
        CandidateLine<W>(p.dark.columns[x], p.maskable.columns[x], kConditionLanes.columns[period], o.columnCells,
                         o.columnValues, InfoSlot(x, n), lines[0]);
        ScoreLines<W>(lines[0], starts, t, diffs[0]);
    }
    int32_t runs[kCandidates], blocks[kCandidates], hits[kCandidates], dark[kCandidates];
    Totals(t.runs, runs);
    Totals(t.blocks, blocks);
    Totals(t.hits, hits);
    Totals(t.dark, dark);
    for (int k = 0; k < kCandidates; ++k) {
        score[k] = runs[k] + blocks[k] * kBlockPenalty + (hits[k] - t.skippedHits[k]) * kFinderPenalty +
                   BalancePenalty(dark[k], n);
    }
}

[[gnu::always_inline]] inline void ScoreBySize(const PackedMatrix &p, const InfoOverlay &o, int32_t (&score)[kCandidates]) {
    switch ((p.dark.n + 63) / 64) {
        case 1: ScoreSideBySide<1>(p, o, score); break;
        case 2: ScoreSideBySide<2>(p, o, score); break;
        default: ScoreSideBySide<3>(p, o, score); break;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same on 256-bit vectors.
[[gnu::target("avx2")]] void ScoreWithAvx2(const PackedMatrix &p, const InfoOverlay &o, int32_t (&score)[kCandidates]) {
    ScoreBySize(p, o, score);
}
#endif

void ScoreWithBaseline(const PackedMatrix &p, const InfoOverlay &o, int32_t (&score)[kCandidates]) {
    ScoreBySize(p, o, score);
}

}  // namespace

// The processor is asked on every call: nothing is remembered between calls.
void ScoreMaskCandidates(const PackedMatrix &packed, int version, uint16_t ecLevel, int32_t (&score)[8]) {
    InfoOverlay overlay;
    BuildInfoOverlay(version, ecLevel, (packed.dark.n + 63) / 64, overlay);
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) {
        ScoreWithAvx2(packed, overlay, score);
        return;
    }
#endif
    ScoreWithBaseline(packed, overlay, score);
}

}  // namespace vqqr

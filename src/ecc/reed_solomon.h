// The parts of the Reed-Solomon division that its processor paths share:
// the layout of the interleaved blocks, the lane template of the vector
// bodies (reed_solomon_avx2.cpp, reed_solomon_avx512.cpp) and those bodies,
// which ComputeRemainders in reed_solomon.cpp chooses among. Private to
// src/ecc.
#pragma once

#include <cstdint>

#include "core/cpu.h"
#include "ecc/ecc.h"
#include "ecc/galois.h"

namespace vqqr {

// The layout of ComputeRemainders: where codeword t of block j lies, t up to
// the block's data codewords.
struct InterleavedBlocks {
    const uint8_t *data;
    int32_t blocks, longFrom, dataCount;

    const uint8_t *Row(int32_t t) const { return data + t * blocks; }
    // Codeword dataCount of the blocks from longFrom on, block j at j.
    const uint8_t *LongRow() const { return data + dataCount * blocks - longFrom; }
};

// The remainder of the baseline's division is held in a register of this
// many bytes, highest power first.
inline constexpr int kRsRegisterBytes = 32;
static_assert(kMaxBlockEcCodewords < kRsRegisterBytes && kMaxGeneratorDegree == static_cast<int>(kMaxBlockEcCodewords));

// Blocks that the baseline divides side by side, so that their independent
// steps overlap.
inline constexpr int kParallelBlocks = sizeof(void *) >= 8 ? 4 : 2;

template <int... kCounts>
struct CountList {
    static constexpr bool Holds(uint32_t n) { return ((n == kCounts) || ...); }
};
// The error correction counts of the symbols' blocks.
using SymbolEcCounts = CountList<7, 10, 13, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30>;

// Whether a symbol has blocks of n error correction codewords in a row of
// leastBlocks to mostBlocks blocks: the counts that a body for so many
// blocks is built for.
constexpr bool SymbolsHaveCountWithBlocks(int n, int leastBlocks, int mostBlocks) {
    for (const EcBlockRow &row : kEcBlockTable) {
        const int blocks = static_cast<int>(row.blocks1 + row.blocks2);
        if (static_cast<int>(row.total1 - row.data1) == n && blocks >= leastBlocks && blocks <= mostBlocks) return true;
    }
    return false;
}

// The blocks in the lanes of vectors, lane i of a chunk being block
// first + i: vector k of the remainder holds the coefficient of x^k of every
// block, and a step multiplies one vector of factors f = r[n - 1] XOR the
// next codewords by each coefficient of g(x):
//   r[k] = r[k - 1] XOR g[k] * f, k = n - 1 .. 1;  r[0] = g[0] * f.
// Remainder vector n - 1 - u is error correction row u as the symbol holds
// it, so each is stored where it stays.
//
// A lane type B gives kLanes, kMasked, the Vector, Mask, Coefficient and
// Factor types and these members:
//   Span(from, to): a mask of lanes from .. to - 1 (from may be negative);
//   Load(p, mask), Store(p, v, mask): the lanes of the chunk at p, the lanes
//     outside the mask not read or written where kMasked, else all kLanes;
//   Coefficients(c): c times a factor, prepared; FactorOf(v); Times(c, f);
//   Xor(a, b); Select(mask, a, b): a in the lanes of the mask, else b.
// Without masks, the last chunk is moved back to end at the last block; the
// lanes it shares with the chunk before are computed twice, alike.

// n error correction codewords, known when compiling, so that the remainder
// stays in registers.
template <typename B, int n>
[[gnu::always_inline]] inline void DivideChunk(const InterleavedBlocks &in, int32_t first,
                                               const typename B::Coefficient *g, uint8_t *ec) {
    using Vector = typename B::Vector;
    const int32_t count = in.blocks - first < B::kLanes ? in.blocks - first : B::kLanes;
    const typename B::Mask chunk = B::Span(0, count);
    Vector r[n] = {};
    for (int32_t t = 0; t < in.dataCount; ++t) {
        const auto f = B::FactorOf(B::Xor(r[n - 1], B::Load(in.Row(t) + first, chunk)));
#pragma GCC unroll 32
        for (int k = n - 1; k >= 1; --k) r[k] = B::Xor(r[k - 1], B::Times(g[k], f));
        r[0] = B::Times(g[0], f);
    }
    if (first + count > in.longFrom) {
        const typename B::Mask longLanes = B::Span(in.longFrom - first, count);
        const auto f = B::FactorOf(B::Xor(r[n - 1], B::Load(in.LongRow() + first, longLanes)));
#pragma GCC unroll 32
        for (int k = n - 1; k >= 1; --k) r[k] = B::Select(longLanes, B::Xor(r[k - 1], B::Times(g[k], f)), r[k]);
        r[0] = B::Select(longLanes, B::Times(g[0], f), r[0]);
    }
#pragma GCC unroll 32
    for (int u = 0; u < n; ++u) B::Store(ec + u * in.blocks + first, r[n - 1 - u], chunk);
}

template <typename B, int n>
[[gnu::always_inline]] inline void DivideChunks(const InterleavedBlocks &in, uint8_t *ec) {
    typename B::Coefficient g[n];
    for (int k = 0; k < n; ++k) g[k] = B::Coefficients(kGenerators.byCount[n][k]);
    for (int32_t first = 0; first < in.blocks; first += B::kLanes) {
        const int32_t last = in.blocks - B::kLanes;
        DivideChunk<B, n>(in, B::kMasked || first <= last ? first : last, g, ec);
    }
}

// Body<n>::Divide(in, ec) divides for count n, for the counts of kCounts
// that Built<n>::value admits, each a body of its own (so that each stays a
// function of a size that compilers handle quickly); the others are not
// built. False, ec untouched, for a count without a body.
template <template <int> class Body, template <int> class Built, int... kCounts>
bool DivideAcrossBlocks(const InterleavedBlocks &in, int ecCount, uint8_t *ec, CountList<kCounts...>) {
    const auto divide = [&]<int n>() {
        if constexpr (Built<n>::value) {
            if (ecCount == n) {
                Body<n>::Divide(in, ec);
                return true;
            }
        }
        return false;
    };
    return (divide.template operator()<kCounts>() || ...);
}

// Rows of the remainders of powers of x, for the divisions that sum
// independent terms (codeword i of a block of k adds d_i * (x^(n + k - 1 - i)
// mod g(x))): rows j = 0 .. kMostData(n) - 1 of n error correction codewords
// hold x^(n + j) mod g(x) in register order (byte u the coefficient of
// x^(n - 1 - u)), from row first[n] on.
template <int (*kMostData)(int)>
constexpr int RemainderRowCount() {
    int rows = 0;
    for (int n = 0; n <= kMaxGeneratorDegree; ++n) rows += kMostData(n);
    return rows;
}

template <int (*kMostData)(int)>
struct RemainderRows {
    int first[kMaxGeneratorDegree + 1];
    int most[kMaxGeneratorDegree + 1];
    alignas(32) uint8_t row[RemainderRowCount<kMostData>()][kRsRegisterBytes];
};

template <int (*kMostData)(int)>
constexpr RemainderRows<kMostData> BuildRemainderRows() {
    RemainderRows<kMostData> t{};
    int next = 0;
    for (int n = 1; n <= kMaxGeneratorDegree; ++n) {
        t.first[n] = next;
        t.most[n] = kMostData(n);
        const Polynomial &g = kGenerators.byCount[n];
        uint8_t power[kRsRegisterBytes + 1] = {};  // coefficient of x^k at k
        for (int k = 0; k < n; ++k) power[k] = g[k];
        for (int j = 0; j < t.most[n]; ++j) {
            for (int u = 0; u < n; ++u) t.row[next + j][u] = power[n - 1 - u];
            const uint8_t top = power[n - 1];
            for (int k = n - 1; k >= 1; --k) power[k] = power[k - 1] ^ GfMultiply(top, g[k]);
            power[0] = GfMultiply(top, g[0]);
        }
        next += t.most[n];
    }
    return t;
}

#if VQ_SSE2
// The side of the byte squares that TransposeTile moves.
inline constexpr int32_t kTransposeTile = 16;

// Bytes t0 .. t0 + 15 of rows j0 .. j0 + 15, row j starting at start(j), to
// out with byte t of row j at out[t * stride + j]: the interleaving of
// blocks' codewords, and of their remainders. A 16 x 16 byte transpose in
// four rounds of unpacks, after which vector i holds byte t = the 4-bit
// reversal of i (1 -> 8, 2 -> 4, 3 -> 12).
template <typename Start>
void TransposeTile(Start start, int32_t j0, int32_t t0, int32_t stride, uint8_t *out) {
    constexpr int kHalf = kTransposeTile / 2;
    __m128i x[kTransposeTile], y[kTransposeTile];
    for (int i = 0; i < kTransposeTile; ++i) {
        x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(start(j0 + i) + t0));
    }
    for (int i = 0; i < kHalf; ++i) {
        y[i] = _mm_unpacklo_epi8(x[2 * i], x[2 * i + 1]);
        y[i + kHalf] = _mm_unpackhi_epi8(x[2 * i], x[2 * i + 1]);
    }
    for (int i = 0; i < kHalf; ++i) {
        x[i] = _mm_unpacklo_epi16(y[2 * i], y[2 * i + 1]);
        x[i + kHalf] = _mm_unpackhi_epi16(y[2 * i], y[2 * i + 1]);
    }
    for (int i = 0; i < kHalf; ++i) {
        y[i] = _mm_unpacklo_epi32(x[2 * i], x[2 * i + 1]);
        y[i + kHalf] = _mm_unpackhi_epi32(x[2 * i], x[2 * i + 1]);
    }
    for (int i = 0; i < kHalf; ++i) {
        x[i] = _mm_unpacklo_epi64(y[2 * i], y[2 * i + 1]);
        x[i + kHalf] = _mm_unpackhi_epi64(y[2 * i], y[2 * i + 1]);
    }
    for (int i = 0; i < kTransposeTile; ++i) {
        const int t = (i & 1) << 3 | (i & 2) << 1 | (i & 4) >> 1 | (i & 8) >> 3;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + (t0 + t) * stride + j0), x[i]);
    }
}

// Rows 0 .. rows - 1 of `columns` bytes each (both at least
// kTransposeTile), row j at start(j), transposed to out: the tiles of the
// last rows and columns moved back to end at them, and the bytes they share
// with the tiles before written twice, alike.
template <typename Start>
void TransposeRows(Start start, int32_t rows, int32_t columns, uint8_t *out) {
    for (int32_t j = 0; j < rows; j += kTransposeTile) {
        for (int32_t t = 0; t < columns; t += kTransposeTile) {
            TransposeTile(start, j < rows - kTransposeTile ? j : rows - kTransposeTile,
                          t < columns - kTransposeTile ? t : columns - kTransposeTile, rows, out);
        }
    }
}
#endif

// The vector bodies: each divides where its path is the faster and returns
// true, or returns false and leaves ec to the baseline. ecCount is 7..30.
#if VQ_AVX2
bool DivideOnAvx2(const InterleavedBlocks &in, int ecCount, uint8_t *ec);
#endif
#if VQ_AVX512
bool DivideOnAvx512(const InterleavedBlocks &in, int ecCount, uint8_t *ec);
#endif

}  // namespace vqqr

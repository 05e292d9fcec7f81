#include "ecc/ecc.h"
#include "ecc/galois.h"

#include "core/cpu.h"
#if VQ_AVX2
#include <immintrin.h>
#endif

namespace vqqr {
namespace {

// Remainder of D(x) * x^n divided by g(x), the first data codeword being the
// highest coefficient of D; remainder[k] is the coefficient of x^k. Codeword
// i of D is data[i * stride].
void DivideByGenerator(const uint8_t *data, int32_t stride, int32_t dataCount, const Polynomial &g, int n,
                       uint8_t *remainder) {
    for (int k = 0; k < n; ++k) remainder[k] = 0;
    for (int32_t i = 0; i < dataCount; ++i) {
        const uint8_t f = remainder[n - 1] ^ data[i * stride];
        for (int k = n - 1; k >= 1; --k) remainder[k] = remainder[k - 1] ^ GfMultiply(g[k], f);
        remainder[0] = GfMultiply(g[0], f);
    }
}

// The layout of ComputeRemainders: where codeword t of block j lies, t up to
// the block's data codewords.
struct InterleavedBlocks {
    const uint8_t *data;
    int32_t blocks, longFrom, dataCount;

    const uint8_t *Row(int32_t t) const { return data + t * blocks; }
    // Codeword dataCount of the blocks from longFrom on, block j at j.
    const uint8_t *LongRow() const { return data + dataCount * blocks - longFrom; }
};

// One step of the division, for a remainder held highest power first in a
// register of kRsRegisterBytes bytes (byte j the coefficient of x^(n-1-j),
// the bytes from n on zero): with f = byte 0 XOR the next data codeword, the
// register moves up one byte and takes f * g(x) without its leading term.
// The product row of f is the row of its high nibble XOR that of its low one.
constexpr int kRsRegisterBytes = 32;

struct StepRows {
    uint8_t high[16][kRsRegisterBytes];  // (h << 4) * g, in register order
    uint8_t low[16][kRsRegisterBytes];   // l * g
};

struct StepTables {
    StepRows byCount[kRsRegisterBytes + 1];  // entry 0 unused
};

constexpr StepTables BuildStepTables() {
    StepTables t{};
    for (int n = 1; n <= kRsRegisterBytes; ++n) {
        const Polynomial &g = kGenerators.byCount[n];
        for (int v = 0; v < 16; ++v) {
            for (int j = 0; j < n; ++j) {
                t.byCount[n].high[v][j] = GfMultiply(static_cast<uint8_t>(v << 4), g[n - 1 - j]);
                t.byCount[n].low[v][j] = GfMultiply(static_cast<uint8_t>(v), g[n - 1 - j]);
            }
        }
    }
    return t;
}

constexpr StepTables kStepTables = BuildStepTables();

// Blocks divided side by side, so that their independent steps overlap.
constexpr int kParallelBlocks = sizeof(void *) >= 8 ? 4 : 2;

#if VQ_SSE2
struct Register {
    __m128i low, high;  // bytes 0..15 and 16..31
};

inline void Step(Register &r, uint8_t codeword, const StepRows &rows) {
    const unsigned f = (static_cast<unsigned>(_mm_cvtsi128_si32(r.low)) ^ codeword) & 0xFF;
    const __m128i *h = reinterpret_cast<const __m128i *>(rows.high[f >> 4]);
    const __m128i *l = reinterpret_cast<const __m128i *>(rows.low[f & 15]);
    const __m128i low = _mm_or_si128(_mm_srli_si128(r.low, 1), _mm_slli_si128(r.high, 15));
    r.low = _mm_xor_si128(low, _mm_xor_si128(_mm_loadu_si128(h), _mm_loadu_si128(l)));
    r.high = _mm_xor_si128(_mm_srli_si128(r.high, 1), _mm_xor_si128(_mm_loadu_si128(h + 1), _mm_loadu_si128(l + 1)));
}

inline void Clear(Register &r) { r.low = r.high = _mm_setzero_si128(); }

// Byte j of the register to out[j * stride], j < n.
inline void Store(const Register &r, uint8_t *out, int n, int32_t stride) {
    alignas(16) uint8_t bytes[kRsRegisterBytes];
    _mm_store_si128(reinterpret_cast<__m128i *>(bytes), r.low);
    _mm_store_si128(reinterpret_cast<__m128i *>(bytes + 16), r.high);
    for (int j = 0; j < n; ++j) out[j * stride] = bytes[j];
}
#else
struct Register {
    uint8_t bytes[kRsRegisterBytes];
};

inline void Step(Register &r, uint8_t codeword, const StepRows &rows) {
    const unsigned f = r.bytes[0] ^ codeword;
    for (int j = 0; j + 1 < kRsRegisterBytes; ++j) {
        r.bytes[j] = r.bytes[j + 1] ^ rows.high[f >> 4][j] ^ rows.low[f & 15][j];
    }
    r.bytes[kRsRegisterBytes - 1] = rows.high[f >> 4][kRsRegisterBytes - 1] ^ rows.low[f & 15][kRsRegisterBytes - 1];
}

inline void Clear(Register &r) {
    for (uint8_t &b : r.bytes) b = 0;
}

inline void Store(const Register &r, uint8_t *out, int n, int32_t stride) {
    for (int j = 0; j < n; ++j) out[j * stride] = r.bytes[j];
}
#endif

// Blocks first .. first + count - 1 (count at most kParallelBlocks), each in
// a register of its own; their remainders go to ec as ComputeRemainders
// writes them.
void DivideSideBySide(const InterleavedBlocks &in, int32_t first, int count, int ecCount, uint8_t *ec) {
    const StepRows &rows = kStepTables.byCount[ecCount];
    Register r[kParallelBlocks];
    for (Register &each : r) Clear(each);
    if (count == kParallelBlocks) {
        for (int32_t t = 0; t < in.dataCount; ++t) {
            const uint8_t *row = in.Row(t) + first;
            for (int b = 0; b < kParallelBlocks; ++b) Step(r[b], row[b], rows);
        }
    } else {
        for (int32_t t = 0; t < in.dataCount; ++t) {
            const uint8_t *row = in.Row(t) + first;
            for (int b = 0; b < count; ++b) Step(r[b], row[b], rows);
        }
    }
    for (int b = 0; b < count; ++b) {
        if (first + b >= in.longFrom) Step(r[b], in.LongRow()[first + b], rows);
        Store(r[b], ec + first + b, ecCount, in.blocks);
    }
}

void DivideOnBaseline(const InterleavedBlocks &in, int32_t ecCount, uint8_t *ec) {
    if (ecCount > kRsRegisterBytes) {
        uint8_t remainder[kMaxGeneratorDegree + 1];
        for (int32_t j = 0; j < in.blocks; ++j) {
            const Polynomial &g = kGenerators.byCount[ecCount];
            DivideByGenerator(in.data + j, in.blocks, in.dataCount, g, ecCount, remainder);
            if (j >= in.longFrom) {
                // One more step, as DivideByGenerator takes it.
                const uint8_t f = remainder[ecCount - 1] ^ in.LongRow()[j];
                for (int k = ecCount - 1; k >= 1; --k) remainder[k] = remainder[k - 1] ^ GfMultiply(g[k], f);
                remainder[0] = GfMultiply(g[0], f);
            }
            for (int k = 0; k < ecCount; ++k) ec[k * in.blocks + j] = remainder[ecCount - 1 - k];
        }
        return;
    }
    for (int32_t b = 0; b < in.blocks; b += kParallelBlocks) {
        const int count = in.blocks - b < kParallelBlocks ? in.blocks - b : kParallelBlocks;
        DivideSideBySide(in, b, count, ecCount, ec);
    }
}

// The error correction counts of the symbols' blocks, each divided in lanes
// by a body of its own; other counts (RsEncode's) only on the baseline.
template <int... kCounts>
struct CountList {
    static constexpr bool Holds(uint32_t n) { return ((n == kCounts) || ...); }
};
using SymbolEcCounts = CountList<7, 10, 13, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30>;

constexpr bool ListsEveryEcCount() {
    for (const EcBlockRow &row : kEcBlockTable) {
        if (!SymbolEcCounts::Holds(row.total1 - row.data1)) return false;
    }
    return true;
}
static_assert(ListsEveryEcCount(), "SymbolEcCounts: a block of the table has another count");

#if VQ_AVX2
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

// ecCount is one of kCounts; Body<n>::Divide(in, ec) divides for count n.
template <template <int> class Body, int... kCounts>
void DivideAcrossBlocks(const InterleavedBlocks &in, int ecCount, uint8_t *ec, CountList<kCounts...>) {
    static_cast<void>(((ecCount == kCounts && (Body<kCounts>::Divide(in, ec), true)) || ...));
}

// For each c, the products c * v of the 16 low nibbles v and of the 16 high
// ones (v << 4): the tables of VPSHUFB.
struct NibbleProducts {
    uint8_t low[16], high[16];
};

struct NibbleProductTables {
    NibbleProducts of[256];
};

constexpr NibbleProductTables BuildNibbleProducts() {
    NibbleProductTables t{};
    for (int c = 0; c < 256; ++c) {
        for (int v = 0; v < 16; ++v) {
            t.of[c].low[v] = GfMultiply(static_cast<uint8_t>(c), static_cast<uint8_t>(v));
            t.of[c].high[v] = GfMultiply(static_cast<uint8_t>(c), static_cast<uint8_t>(v << 4));
        }
    }
    return t;
}

constexpr NibbleProductTables kNibbleProducts = BuildNibbleProducts();

// 32 blocks to a 256-bit vector, multiplied by two table look-ups. The
// vectors are wrapped, so that the bodies of other paths that pass them on
// keep their calling convention.
struct Avx2Blocks {
    static constexpr int kLanes = 32;
    static constexpr bool kMasked = false;
    struct Vector {
        __m256i v;
    };
    using Mask = Vector;
    struct Coefficient {
        __m256i low, high;
    };
    struct Factor {
        __m256i low, high;  // the nibbles of each byte
    };

    [[gnu::target("avx2")]] static Mask Span(int32_t from, int32_t to) {
        const __m256i lane = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                              20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
        const __m256i atLeast = _mm256_cmpgt_epi8(lane, _mm256_set1_epi8(static_cast<char>(from < 0 ? -1 : from - 1)));
        return {_mm256_and_si256(atLeast, _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(to)), lane))};
    }
    [[gnu::target("avx2")]] static Vector Load(const uint8_t *p, const Mask &) {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))};
    }
    [[gnu::target("avx2")]] static void Store(uint8_t *p, const Vector &a, const Mask &) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), a.v);
    }
    [[gnu::target("avx2")]] static Coefficient Coefficients(uint8_t c) {
        const NibbleProducts &t = kNibbleProducts.of[c];
        return {_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.low))),
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.high)))};
    }
    [[gnu::target("avx2")]] static Factor FactorOf(const Vector &a) {
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        return {_mm256_and_si256(a.v, nibble), _mm256_and_si256(_mm256_srli_epi16(a.v, 4), nibble)};
    }
    [[gnu::target("avx2")]] static Vector Times(const Coefficient &c, const Factor &f) {
        return {_mm256_xor_si256(_mm256_shuffle_epi8(c.low, f.low), _mm256_shuffle_epi8(c.high, f.high))};
    }
    [[gnu::target("avx2")]] static Vector Xor(const Vector &a, const Vector &b) { return {_mm256_xor_si256(a.v, b.v)}; }
    [[gnu::target("avx2")]] static Vector Select(const Mask &m, const Vector &a, const Vector &b) {
        return {_mm256_blendv_epi8(b.v, a.v, m.v)};
    }
};

// Below this many blocks the avx2 path divides them as the baseline does.
constexpr int32_t kAvx2LeastBlocks = Avx2Blocks::kLanes;

// A body of its own for each count, so that each stays a function of a
// size that compilers handle quickly.
template <int n>
struct Avx2Body {
    [[gnu::noinline, gnu::flatten, gnu::target("avx2")]] static void Divide(const InterleavedBlocks &in, uint8_t *ec) {
        DivideChunks<Avx2Blocks, n>(in, ec);
    }
};

void DivideOnAvx2(const InterleavedBlocks &in, int ecCount, uint8_t *ec) {
    DivideAcrossBlocks<Avx2Body>(in, ecCount, ec, SymbolEcCounts{});
}
#endif

#if VQ_AVX512
// The affine map of GF2P8AFFINEQB that multiplies a byte by c: byte 7 - i
// of the matrix has bit j set where bit i of c * x^j is set.
struct ProductMatrices {
    uint64_t of[256];
};

constexpr ProductMatrices BuildProductMatrices() {
    ProductMatrices t{};
    for (int c = 0; c < 256; ++c) {
        for (int j = 0; j < 8; ++j) {
            const uint8_t column = GfMultiply(static_cast<uint8_t>(c), static_cast<uint8_t>(1u << j));
            for (int i = 0; i < 8; ++i) {
                if ((column >> i) & 1) t.of[c] |= uint64_t{1} << (8 * (7 - i) + j);
            }
        }
    }
    return t;
}

constexpr ProductMatrices kProductMatrices = BuildProductMatrices();

// 32 blocks to a 256-bit vector or 64 to a 512-bit one, multiplied by one
// affine map (GFNI's multiplication proper reduces by another polynomial).
// The narrower serves up to 32 blocks, as its instructions cost half as much
// on some processors. Wrapped as in Avx2Blocks.
template <int kWidth, typename M>
struct GfniMasks {
    static constexpr int kLanes = kWidth;
    static constexpr bool kMasked = true;
    using Mask = M;

    static Mask Span(int32_t from, int32_t to) {
        const auto below = [](int32_t n) { return n >= kLanes ? static_cast<M>(~M{0}) : static_cast<M>((M{1} << n) - 1); };
        return static_cast<M>(below(to) & ~below(from < 0 ? 0 : from));
    }
};

template <int kWidth>
struct GfniBlocks;

template <>
struct GfniBlocks<32> : GfniMasks<32, __mmask32> {
    struct Vector {
        __m256i v;
    };
    using Coefficient = Vector;
    using Factor = Vector;

    static Factor FactorOf(const Vector &a) { return a; }
    [[gnu::target(VQ_AVX512_TARGET)]] static Vector Load(const uint8_t *p, Mask m) {
        return {_mm256_maskz_loadu_epi8(m, p)};
    }
    [[gnu::target(VQ_AVX512_TARGET)]] static void Store(uint8_t *p, const Vector &a, Mask m) {
        _mm256_mask_storeu_epi8(p, m, a.v);
    }
    [[gnu::target(VQ_AVX512_TARGET)]] static Coefficient Coefficients(uint8_t c) {
        return {_mm256_set1_epi64x(static_cast<long long>(kProductMatrices.of[c]))};
    }
    [[gnu::target(VQ_AVX512_TARGET)]] static Vector Times(const Coefficient &c, const Factor &f) {
        return {_mm256_gf2p8affine_epi64_epi8(f.v, c.v, 0)};
    }
    [[gnu::target(VQ_AVX512_TARGET)]] static Vector Xor(const Vector &a, const Vector &b) {
        return {_mm256_xor_si256(a.v, b.v)};
    }
    [[gnu::target(VQ_AVX512_TARGET)]] static Vector Select(Mask m, const Vector &a, const Vector &b) {
        return {_mm256_mask_blend_epi8(m, b.v, a.v)};
    }
};

template <>
struct GfniBlocks<64> : GfniMasks<64, __mmask64> {
    struct Vector {
        __m512i v;
    };
    using Coefficient = Vector;
    using Factor = Vector;

    static Factor FactorOf(const Vector &a) { return a; }
    [[gnu::target(VQ_AVX512_TARGET)]] static Vector Load(const uint8_t *p, Mask m) {
        return {_mm512_maskz_loadu_epi8(m, p)};
    }
    [[gnu::target(VQ_AVX512_TARGET)]] static void Store(uint8_t *p, const Vector &a, Mask m) {
        _mm512_mask_storeu_epi8(p, m, a.v);
    }
    [[gnu::target(VQ_AVX512_TARGET)]] static Coefficient Coefficients(uint8_t c) {
        return {_mm512_set1_epi64(static_cast<long long>(kProductMatrices.of[c]))};
    }
    [[gnu::target(VQ_AVX512_TARGET)]] static Vector Times(const Coefficient &c, const Factor &f) {
        return {_mm512_gf2p8affine_epi64_epi8(f.v, c.v, 0)};
    }
    [[gnu::target(VQ_AVX512_TARGET)]] static Vector Xor(const Vector &a, const Vector &b) {
        return {_mm512_xor_si512(a.v, b.v)};
    }
    [[gnu::target(VQ_AVX512_TARGET)]] static Vector Select(Mask m, const Vector &a, const Vector &b) {
        return {_mm512_mask_blend_epi8(m, b.v, a.v)};
    }
};

using Gfni256Blocks = GfniBlocks<32>;
using Gfni512Blocks = GfniBlocks<64>;

// A step in lanes costs about one instruction a coefficient, whatever the
// blocks; on the baseline, one step of up to kParallelBlocks blocks side by
// side. So as many blocks as that are divided there, unless they carry at
// most this many error correction codewords: measured, the lone block of
// 1-M (10) and the four of 4-H (16) divide faster in lanes, the two of 5-M
// (24) and the four of 6-H (28) slower. (The symbols' lone blocks and their
// two to six blocks take the sums of terms below before either.)
constexpr int kGfniMostCountOfFewBlocks = 18;

template <typename B>
struct GfniBody {
    template <int n>
    struct ForCount {
        [[gnu::noinline, gnu::flatten, gnu::target(VQ_AVX512_TARGET)]] static void Divide(const InterleavedBlocks &in,
                                                                                          uint8_t *ec) {
            DivideChunks<B, n>(in, ec);
        }
    };
};

// A lone block, as the symbols of versions 1 to 5 have, is one long chain
// of dependent steps. Its remainder is linear in the data: codeword i of k
// adds d_i * (x^(n + k - 1 - i) mod g(x)), so with those rows at hand every
// codeword's term is independent of the others. Rows j = 0 .. (the most
// data codewords of a lone block of n error correction codewords) - 1 hold
// x^(n + j) mod g(x), in register order; 384 rows for the ten counts such
// blocks have.
constexpr int LoneBlockMostData(int n) {
    int most = 0;
    for (const EcBlockRow &row : kEcBlockTable) {
        if (row.blocks1 + row.blocks2 == 1 && static_cast<int>(row.total1 - row.data1) == n) {
            most = static_cast<int>(row.data1) > most ? static_cast<int>(row.data1) : most;
        }
    }
    return most;
}

constexpr int LoneBlockRowCount() {
    int rows = 0;
    for (int n = 0; n <= kRsRegisterBytes; ++n) rows += LoneBlockMostData(n);
    return rows;
}

struct LoneBlockRows {
    int first[kRsRegisterBytes + 1];  // the row of x^n mod g(x), for n error correction codewords
    int most[kRsRegisterBytes + 1];   // the rows of n
    uint8_t row[LoneBlockRowCount()][kRsRegisterBytes];
};

constexpr LoneBlockRows BuildLoneBlockRows() {
    LoneBlockRows t{};
    int next = 0;
    for (int n = 1; n <= kRsRegisterBytes; ++n) {
        t.first[n] = next;
        t.most[n] = LoneBlockMostData(n);
        const Polynomial &g = kGenerators.byCount[n];
        uint8_t power[kRsRegisterBytes + 1] = {};  // x^(n + j) mod g(x), coefficient of x^k at k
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

constexpr LoneBlockRows kLoneBlockRows = BuildLoneBlockRows();

bool LoneBlockHasRows(const InterleavedBlocks &in, int ecCount) {
    return in.blocks == 1 && in.longFrom == 1 && ecCount <= kRsRegisterBytes && in.dataCount <= kLoneBlockRows.most[ecCount];
}

// Row times d.
[[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] inline __m256i RowTimes(const uint8_t (&row)[kRsRegisterBytes],
                                                                           uint8_t d) {
    return _mm256_gf2p8affine_epi64_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row)),
                                         _mm256_set1_epi64x(static_cast<long long>(kProductMatrices.of[d])), 0);
}

[[gnu::noinline, gnu::target(VQ_AVX512_TARGET)]] void DivideLoneBlockOnAvx512(const InterleavedBlocks &in, int ecCount,
                                                                               uint8_t *ec) {
    const uint8_t(*rows)[kRsRegisterBytes] = kLoneBlockRows.row + kLoneBlockRows.first[ecCount];
    const int32_t k = in.dataCount;
    // Two sums, so that neighbouring terms do not wait for each other.
    __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 1 < k; i += 2) {
        even = _mm256_xor_si256(even, RowTimes(rows[k - 1 - i], in.data[i]));
        odd = _mm256_xor_si256(odd, RowTimes(rows[k - 2 - i], in.data[i + 1]));
    }
    if (i < k) even = _mm256_xor_si256(even, RowTimes(rows[k - 1 - i], in.data[i]));
    alignas(32) uint8_t remainder[kRsRegisterBytes];
    _mm256_store_si256(reinterpret_cast<__m256i *>(remainder), _mm256_xor_si256(even, odd));
    for (int u = 0; u < ecCount; ++u) ec[u] = remainder[u];
}

// GF2P8MULB multiplies in the field of x^8 + x^4 + x^3 + x + 1. The code's
// field maps onto it by the isomorphism that takes x (alpha) to a root of
// the code's polynomial there: a linear map, so one affine map each way,
// and products taken there and mapped back are the code's products.
constexpr uint8_t MultiplyInMulField(uint8_t a, uint8_t b) {
    uint32_t product = 0;
    for (int i = 0; i < 8; ++i) {
        if ((b >> i) & 1) product ^= uint32_t{a} << i;
    }
    for (int bit = 14; bit >= 8; --bit) {
        if ((product >> bit) & 1) product ^= 0x11Bu << (bit - 8);
    }
    return static_cast<uint8_t>(product);
}

// The root of the code's polynomial in the other field that the map takes
// alpha to: the first value whose powers satisfy it.
constexpr uint8_t MulFieldRootOfCode() {
    for (uint32_t c = 2; c < 256; ++c) {
        uint8_t power[9] = {1};
        for (int i = 1; i <= 8; ++i) power[i] = MultiplyInMulField(power[i - 1], static_cast<uint8_t>(c));
        uint8_t value = 0;
        for (int i = 0; i <= 8; ++i) {
            if ((kPrimitivePolynomial >> i) & 1) value ^= power[i];
        }
        if (value == 0) return static_cast<uint8_t>(c);
    }
    return 0;
}

struct FieldMaps {
    uint8_t toMul[256];
    uint8_t fromMul[256];
};

constexpr FieldMaps BuildFieldMaps() {
    FieldMaps m{};
    const uint8_t root = MulFieldRootOfCode();
    uint8_t basis[8] = {1};
    for (int j = 1; j < 8; ++j) basis[j] = MultiplyInMulField(basis[j - 1], root);
    for (int v = 0; v < 256; ++v) {
        uint8_t image = 0;
        for (int j = 0; j < 8; ++j) {
            if ((v >> j) & 1) image ^= basis[j];
        }
        m.toMul[v] = image;
        m.fromMul[image] = static_cast<uint8_t>(v);
    }
    return m;
}

constexpr FieldMaps kFieldMaps = BuildFieldMaps();

// The map is one to one and keeps products by alpha, so by every power of
// alpha: it keeps all products.
constexpr bool FieldMapsKeepProducts() {
    for (int v = 0; v < 256; ++v) {
        if (kFieldMaps.fromMul[kFieldMaps.toMul[v]] != v) return false;
        if (kFieldMaps.toMul[GfMultiply(static_cast<uint8_t>(v), 2)] !=
            MultiplyInMulField(kFieldMaps.toMul[v], kFieldMaps.toMul[2])) {
            return false;
        }
    }
    return true;
}
static_assert(FieldMapsKeepProducts());

// The matrix of GF2P8AFFINEQB for a linear map of bytes, as in
// BuildProductMatrices.
constexpr uint64_t AffineMatrixOf(const uint8_t (&map)[256]) {
    uint64_t matrix = 0;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            if ((map[1u << j] >> i) & 1) matrix |= uint64_t{1} << (8 * (7 - i) + j);
        }
    }
    return matrix;
}
constexpr uint64_t kToMulField = AffineMatrixOf(kFieldMaps.toMul);
constexpr uint64_t kFromMulField = AffineMatrixOf(kFieldMaps.fromMul);

// Up to this many blocks, each block's remainder is a sum of independent
// terms, as for a lone block, from rows x^(n + j) mod g(x) built for the call
// by a chain of single steps; more blocks are divided in lanes. A term costs
// a few instructions a block and codeword, a step in lanes about two a
// coefficient for all the blocks.
constexpr int32_t kRowBlocks = 6;
// The longest block of such symbols.
constexpr int32_t RowBlocksMostData() {
    int32_t most = 0;
    for (const EcBlockRow &row : kEcBlockTable) {
        const int32_t longest = static_cast<int32_t>(row.blocks2 != 0 ? row.data2 : row.data1);
        if (static_cast<int32_t>(row.blocks1 + row.blocks2) <= kRowBlocks && longest > most) most = longest;
    }
    return most;
}
constexpr int32_t kRowBlocksMostData = RowBlocksMostData();

bool DividesByRows(const InterleavedBlocks &in, int ecCount) {
    return in.blocks > 1 && in.blocks <= kRowBlocks && ecCount < kRsRegisterBytes &&
           in.dataCount + (in.longFrom < in.blocks ? 1 : 0) <= kRowBlocksMostData;
}

// A row of the other field times the code's d.
[[gnu::always_inline, gnu::target(VQ_AVX512_TARGET)]] inline __m256i MulFieldRowTimes(const uint8_t (&row)[kRsRegisterBytes],
                                                                                    uint8_t d) {
    return _mm256_gf2p8mul_epi8(_mm256_load_si256(reinterpret_cast<const __m256i *>(row)),
                                _mm256_set1_epi8(static_cast<char>(kFieldMaps.toMul[d])));
}

// In the other field throughout: row j + 1 is row j moved up a byte plus its
// leaving byte times g(x); block b's remainder is the sum over its codewords
// i of d_i times row (its codewords - 1 - i), mapped back.
[[gnu::noinline, gnu::target(VQ_AVX512_TARGET)]] void DivideByRowsOnAvx512(const InterleavedBlocks &in, int ecCount,
                                                                            uint8_t *ec) {
    const int n = ecCount;
    const int32_t longest = in.dataCount + (in.longFrom < in.blocks ? 1 : 0);
    const __m256i toMul = _mm256_set1_epi64x(static_cast<long long>(kToMulField));
    const __m256i fromMul = _mm256_set1_epi64x(static_cast<long long>(kFromMulField));
    alignas(32) uint8_t generator[kRsRegisterBytes] = {};
    for (int u = 0; u < n; ++u) generator[u] = kGenerators.byCount[n][n - 1 - u];
    const __m256i g =
        _mm256_gf2p8affine_epi64_epi8(_mm256_load_si256(reinterpret_cast<const __m256i *>(generator)), toMul, 0);
    // Byte u from byte u + 1; byte 31 from itself, clear as n < 32.
    const __m256i up = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                        25, 26, 27, 28, 29, 30, 31, 31);
    alignas(32) uint8_t rows[kRowBlocksMostData][kRsRegisterBytes];
    __m256i row = g;
    _mm256_store_si256(reinterpret_cast<__m256i *>(rows[0]), row);
    for (int32_t j = 1; j < longest; ++j) {
        const __m256i leaving = _mm256_broadcastb_epi8(_mm256_castsi256_si128(row));
        row = _mm256_xor_si256(_mm256_maskz_permutexvar_epi8(~__mmask32{0}, up, row), _mm256_gf2p8mul_epi8(g, leaving));
        _mm256_store_si256(reinterpret_cast<__m256i *>(rows[j]), row);
    }
    for (int32_t b = 0; b < in.blocks; ++b) {
        const int32_t k = in.dataCount + (b >= in.longFrom ? 1 : 0);
        const auto codeword = [&](int32_t i) { return i < in.dataCount ? in.Row(i)[b] : in.LongRow()[b]; };
        // Two sums, so that neighbouring terms do not wait for each other.
        __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
        int32_t i = 0;
        for (; i + 1 < k; i += 2) {
            even = _mm256_xor_si256(even, MulFieldRowTimes(rows[k - 1 - i], codeword(i)));
            odd = _mm256_xor_si256(odd, MulFieldRowTimes(rows[k - 2 - i], codeword(i + 1)));
        }
        if (i < k) even = _mm256_xor_si256(even, MulFieldRowTimes(rows[k - 1 - i], codeword(i)));
        alignas(32) uint8_t remainder[kRsRegisterBytes];
        _mm256_store_si256(reinterpret_cast<__m256i *>(remainder),
                           _mm256_gf2p8affine_epi64_epi8(_mm256_xor_si256(even, odd), fromMul, 0));
        for (int u = 0; u < n; ++u) ec[u * in.blocks + b] = remainder[u];
    }
}

void DivideOnAvx512(const InterleavedBlocks &in, int ecCount, uint8_t *ec) {
    if (LoneBlockHasRows(in, ecCount)) return DivideLoneBlockOnAvx512(in, ecCount, ec);
    if (DividesByRows(in, ecCount)) return DivideByRowsOnAvx512(in, ecCount, ec);
    if (in.blocks <= Gfni256Blocks::kLanes) {
        return DivideAcrossBlocks<GfniBody<Gfni256Blocks>::ForCount>(in, ecCount, ec, SymbolEcCounts{});
    }
    DivideAcrossBlocks<GfniBody<Gfni512Blocks>::ForCount>(in, ecCount, ec, SymbolEcCounts{});
}
#endif

}  // namespace

void ComputeRemainders(const uint8_t *data, int32_t blocks, int32_t longFrom, int32_t dataCount, int32_t ecCount,
                       uint8_t *ec, CpuPath path) {
    const InterleavedBlocks in{data, blocks, longFrom, dataCount};
    const bool wide = SymbolEcCounts::Holds(static_cast<uint32_t>(ecCount));
#if VQ_AVX512
    if (path == CpuPath::kAvx512 && wide &&
        (blocks > kParallelBlocks || ecCount <= kGfniMostCountOfFewBlocks || LoneBlockHasRows(in, ecCount) ||
         DividesByRows(in, ecCount))) {
        return DivideOnAvx512(in, ecCount, ec);
    }
#endif
#if VQ_AVX2
    if (path == CpuPath::kAvx2 && wide && blocks >= kAvx2LeastBlocks) return DivideOnAvx2(in, ecCount, ec);
#endif
    static_cast<void>(path);
    static_cast<void>(wide);
    DivideOnBaseline(in, ecCount, ec);
}

// The remainder is computed before anything is written, as out may be data.
ResultCode RsEncode(const uint8_t *data, uint8_t *out, int32_t dataCount, int32_t ecCount) {
    uint8_t remainder[kMaxGeneratorDegree];
    ComputeRemainders(data, 1, 1, dataCount, ecCount, remainder, kBaselinePath);
    if (out != data) {
        for (int32_t i = 0; i < dataCount; ++i) out[i] = data[i];
    }
    for (int k = 0; k < ecCount; ++k) out[dataCount + k] = remainder[k];
    return kResultOk;
}

}  // namespace vqqr

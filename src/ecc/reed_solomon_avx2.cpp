// The avx2 body of the Reed-Solomon division: the products by nibble table
// look-ups (VPSHUFB), 32 blocks to a 256-bit vector, or as sums of
// independent terms for up to sixteen blocks. Chosen by
// ComputeRemainders (reed_solomon.cpp), whose baseline is its plain twin.
#include "core/cpu.h"
#if VQ_AVX2
#include <immintrin.h>

#include <cstring>

#include "ecc/reed_solomon.h"

namespace vqqr {
namespace {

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
// keep their calling convention. DivideChunk (reed_solomon.h), which has no
// target of its own, calls the members, always inlined; those built for the
// avx2 path take and give their vectors through references, so that where
// GCC leaves one out of line (at -O0, say) no vector crosses a call in a
// register whose width the two sides would see apart.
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

    [[gnu::target("avx2")]] static void SpanInto(Mask &m, int32_t from, int32_t to) {
        const __m256i lane = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                              20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
        const __m256i atLeast = _mm256_cmpgt_epi8(lane, _mm256_set1_epi8(static_cast<char>(from < 0 ? -1 : from - 1)));
        m.v = _mm256_and_si256(atLeast, _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(to)), lane));
    }
    [[gnu::target("avx2")]] static void LoadInto(Vector &r, const uint8_t *p) {
        r.v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    [[gnu::target("avx2")]] static void Store(uint8_t *p, const Vector &a, const Mask &) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), a.v);
    }
    [[gnu::target("avx2")]] static void CoefficientsInto(Coefficient &r, uint8_t c) {
        const NibbleProducts &t = kNibbleProducts.of[c];
        r.low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.low)));
        r.high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.high)));
    }
    [[gnu::target("avx2")]] static void FactorInto(Factor &r, const Vector &a) {
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        r.low = _mm256_and_si256(a.v, nibble);
        r.high = _mm256_and_si256(_mm256_srli_epi16(a.v, 4), nibble);
    }
    [[gnu::target("avx2")]] static void TimesInto(Vector &r, const Coefficient &c, const Factor &f) {
        r.v = _mm256_xor_si256(_mm256_shuffle_epi8(c.low, f.low), _mm256_shuffle_epi8(c.high, f.high));
    }
    [[gnu::target("avx2")]] static void XorInto(Vector &r, const Vector &a, const Vector &b) {
        r.v = _mm256_xor_si256(a.v, b.v);
    }
    [[gnu::target("avx2")]] static void SelectInto(Vector &r, const Mask &m, const Vector &a, const Vector &b) {
        r.v = _mm256_blendv_epi8(b.v, a.v, m.v);
    }

    [[gnu::always_inline]] static Mask Span(int32_t from, int32_t to) {
        Mask m;
        SpanInto(m, from, to);
        return m;
    }
    [[gnu::always_inline]] static Vector Load(const uint8_t *p, const Mask &) {
        Vector r;
        LoadInto(r, p);
        return r;
    }
    [[gnu::always_inline]] static Coefficient Coefficients(uint8_t c) {
        Coefficient r;
        CoefficientsInto(r, c);
        return r;
    }
    [[gnu::always_inline]] static Factor FactorOf(const Vector &a) {
        Factor r;
        FactorInto(r, a);
        return r;
    }
    [[gnu::always_inline]] static Vector Times(const Coefficient &c, const Factor &f) {
        Vector r;
        TimesInto(r, c, f);
        return r;
    }
    [[gnu::always_inline]] static Vector Xor(const Vector &a, const Vector &b) {
        Vector r;
        XorInto(r, a, b);
        return r;
    }
    [[gnu::always_inline]] static Vector Select(const Mask &m, const Vector &a, const Vector &b) {
        Vector r;
        SelectInto(r, m, a, b);
        return r;
    }
};

// Up to this many blocks, each block's remainder is a sum of independent
// terms: codeword i of a block of k adds d_i * (x^(n + k - 1 - i) mod g(x)),
// a row of compile-time rows times d_i by two table look-ups, so that no
// term waits for another. A term costs about five instructions a block and
// codeword, a step in lanes about four a coefficient for 32 blocks.
constexpr int32_t kTermBlocks = 16;

// The longest block of n error correction codewords of the symbols with up
// to kTermBlocks blocks.
constexpr int TermMostData(int n) {
    int most = 0;
    for (const EcBlockRow &row : kEcBlockTable) {
        const int longest = static_cast<int>(row.blocks2 != 0 ? row.data2 : row.data1);
        if (static_cast<int32_t>(row.blocks1 + row.blocks2) <= kTermBlocks && static_cast<int>(row.total1 - row.data1) == n &&
            longest > most) {
            most = longest;
        }
    }
    return most;
}

constexpr auto kTermRows = BuildRemainderRows<TermMostData>();
static_assert(RemainderRowCount<TermMostData>() == 843);

bool DividesByTerms(const InterleavedBlocks &in, int ecCount) {
    return in.blocks <= kTermBlocks && ecCount <= kMaxGeneratorDegree &&
           in.dataCount + (in.longFrom < in.blocks ? 1 : 0) <= kTermRows.most[ecCount];
}

// A row's nibbles, split once for all the blocks' codewords it multiplies.
struct SplitRow {
    __m256i low, high;
};

[[gnu::always_inline, gnu::target("avx2")]] inline SplitRow Split(const uint8_t (&row)[kRsRegisterBytes]) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i r = _mm256_load_si256(reinterpret_cast<const __m256i *>(row));
    return {_mm256_and_si256(r, nibble), _mm256_and_si256(_mm256_srli_epi16(r, 4), nibble)};
}

// The row times d: the products of its nibbles by d, from the tables of d.
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i RowTimes(const SplitRow &r, uint8_t d) {
    const NibbleProducts &t = kNibbleProducts.of[d];
    const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.low)));
    const __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.high)));
    return _mm256_xor_si256(_mm256_shuffle_epi8(low, r.low), _mm256_shuffle_epi8(high, r.high));
}

// kBlocks blocks, each remainder a sum in a register of its own: row j
// multiplies codeword k - 1 - j of each block of k = dataCount codewords and
// codeword k - j of each longer block (its last, from LongRow, for j = 0);
// row k only the longer blocks' first codewords.
template <int kBlocks>
[[gnu::always_inline, gnu::target("avx2")]] inline void DivideBlocksByTerms(const InterleavedBlocks &in,
                                                                        const uint8_t (*rows)[kRsRegisterBytes],
                                                                        int ecCount, uint8_t *ec) {
    __m256i sums[kBlocks];
    for (__m256i &sum : sums) sum = _mm256_setzero_si256();
    const int32_t k = in.dataCount;
    for (int32_t j = 0; j < k; ++j) {
        const SplitRow r = Split(rows[j]);
        const uint8_t *shorter = in.Row(k - 1 - j);
        const uint8_t *longer = j == 0 ? in.LongRow() : in.Row(k - j);
        for (int b = 0; b < kBlocks; ++b) {
            sums[b] = _mm256_xor_si256(sums[b], RowTimes(r, b < in.longFrom ? shorter[b] : longer[b]));
        }
    }
    if (in.longFrom < kBlocks) {
        const SplitRow r = Split(rows[k]);
        for (int b = in.longFrom; b < kBlocks; ++b) sums[b] = _mm256_xor_si256(sums[b], RowTimes(r, in.Row(0)[b]));
    }
    for (int b = 0; b < kBlocks; ++b) {
        alignas(32) uint8_t remainder[kRsRegisterBytes];
        _mm256_store_si256(reinterpret_cast<__m256i *>(remainder), sums[b]);
        for (int u = 0; u < ecCount; ++u) ec[u * kBlocks + b] = remainder[u];
    }
}

[[gnu::noinline, gnu::target("avx2")]] void DivideByTermsOnAvx2(const InterleavedBlocks &in, int ecCount, uint8_t *ec) {
    static_assert(kTermBlocks == 16);
    const uint8_t(*rows)[kRsRegisterBytes] = kTermRows.row + kTermRows.first[ecCount];
    switch (in.blocks) {
        case 1: return DivideBlocksByTerms<1>(in, rows, ecCount, ec);
        case 2: return DivideBlocksByTerms<2>(in, rows, ecCount, ec);
        case 3: return DivideBlocksByTerms<3>(in, rows, ecCount, ec);
        case 4: return DivideBlocksByTerms<4>(in, rows, ecCount, ec);
        case 5: return DivideBlocksByTerms<5>(in, rows, ecCount, ec);
        case 6: return DivideBlocksByTerms<6>(in, rows, ecCount, ec);
        case 7: return DivideBlocksByTerms<7>(in, rows, ecCount, ec);
        case 8: return DivideBlocksByTerms<8>(in, rows, ecCount, ec);
        case 9: return DivideBlocksByTerms<9>(in, rows, ecCount, ec);
        case 10: return DivideBlocksByTerms<10>(in, rows, ecCount, ec);
        case 11: return DivideBlocksByTerms<11>(in, rows, ecCount, ec);
        case 12: return DivideBlocksByTerms<12>(in, rows, ecCount, ec);
        case 13: return DivideBlocksByTerms<13>(in, rows, ecCount, ec);
        case 14: return DivideBlocksByTerms<14>(in, rows, ecCount, ec);
        case 15: return DivideBlocksByTerms<15>(in, rows, ecCount, ec);
        default: return DivideBlocksByTerms<16>(in, rows, ecCount, ec);
    }
}

// From this many blocks the rest are divided in lanes; below 32, from a copy
// of the data with room for a whole vector past its last row, into storage
// with as much room, since a chunk reads and writes all 32 lanes.
constexpr int32_t kAvx2LeastBlocks = kTermBlocks + 1;

// The counts of the symbols' blocks that come so many to a symbol.
template <int n>
struct Avx2Built {
    static constexpr bool value = SymbolsHaveCountWithBlocks(n, kAvx2LeastBlocks, static_cast<int>(kMaxBlocks));
};

template <int n>
struct Avx2Body {
    [[gnu::noinline, gnu::flatten, gnu::target("avx2")]] static void Divide(const InterleavedBlocks &in, uint8_t *ec) {
        if (in.blocks >= Avx2Blocks::kLanes) return DivideChunks<Avx2Blocks, n>(in, ec);
        const int32_t dataBytes = in.dataCount * in.blocks + (in.blocks - in.longFrom);
        alignas(32) uint8_t data[(kMaxBlockCodewords + 1) * Avx2Blocks::kLanes];
        alignas(32) uint8_t out[n * Avx2Blocks::kLanes + Avx2Blocks::kLanes];
        std::memcpy(data, in.data, static_cast<size_t>(dataBytes));
        std::memset(data + dataBytes, 0, Avx2Blocks::kLanes);
        Avx2Blocks::Coefficient g[n];
        for (int k = 0; k < n; ++k) g[k] = Avx2Blocks::Coefficients(kGenerators.byCount[n][k]);
        DivideChunk<Avx2Blocks, n>(InterleavedBlocks{data, in.blocks, in.longFrom, in.dataCount}, 0, g, out);
        std::memcpy(ec, out, static_cast<size_t>(n * in.blocks));
    }
};

}  // namespace

bool DivideOnAvx2(const InterleavedBlocks &in, int ecCount, uint8_t *ec) {
    if (DividesByTerms(in, ecCount)) {
        DivideByTermsOnAvx2(in, ecCount, ec);
        return true;
    }
    if (in.blocks < kAvx2LeastBlocks) return false;
    return DivideAcrossBlocks<Avx2Body, Avx2Built>(in, ecCount, ec, SymbolEcCounts{});
}

}  // namespace vqqr
#endif

// The avx512 body of the Reed-Solomon division: the products by GFNI's
// affine maps and multiplication, in lanes of 256- or 512-bit vectors, or as
// sums of independent terms for a lone block and for a few blocks. Chosen by
// ComputeRemainders (reed_solomon.cpp), whose baseline is its plain twin.
#include "core/cpu.h"
#if VQ_AVX512
#include <immintrin.h>

#include "ecc/reed_solomon.h"

namespace vqqr {
namespace {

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
// on some processors. The vectors are wrapped, so that the bodies of other
// paths that pass them on keep their calling convention.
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

constexpr auto kLoneBlockRows = BuildRemainderRows<LoneBlockMostData>();
static_assert(RemainderRowCount<LoneBlockMostData>() == 384);

bool LoneBlockHasRows(const InterleavedBlocks &in, int ecCount) {
    return in.blocks == 1 && in.longFrom == 1 && ecCount <= kMaxGeneratorDegree && in.dataCount <= kLoneBlockRows.most[ecCount];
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

// The counts of the symbols' blocks that come so many to a symbol: up to
// 32 blocks those beyond the few that DivideByRowsOnAvx512 takes, more
// blocks in 512-bit vectors.
template <int n>
struct Gfni256Built {
    static constexpr bool value = SymbolsHaveCountWithBlocks(n, kRowBlocks + 1, GfniBlocks<32>::kLanes);
};
template <int n>
struct Gfni512Built {
    static constexpr bool value = SymbolsHaveCountWithBlocks(n, GfniBlocks<32>::kLanes + 1, static_cast<int>(kMaxBlocks));
};

}  // namespace

// The baseline divides up to kParallelBlocks blocks of more than
// kGfniMostCountOfFewBlocks error correction codewords side by side, unless
// the sums of terms take them.
bool DivideOnAvx512(const InterleavedBlocks &in, int ecCount, uint8_t *ec) {
    if (LoneBlockHasRows(in, ecCount)) {
        DivideLoneBlockOnAvx512(in, ecCount, ec);
        return true;
    }
    if (DividesByRows(in, ecCount)) {
        DivideByRowsOnAvx512(in, ecCount, ec);
        return true;
    }
    if (in.blocks <= kParallelBlocks && ecCount > kGfniMostCountOfFewBlocks) return false;
    if (in.blocks <= Gfni256Blocks::kLanes) {
        return DivideAcrossBlocks<GfniBody<Gfni256Blocks>::ForCount, Gfni256Built>(in, ecCount, ec, SymbolEcCounts{});
    }
    return DivideAcrossBlocks<GfniBody<Gfni512Blocks>::ForCount, Gfni512Built>(in, ecCount, ec, SymbolEcCounts{});
}

}  // namespace vqqr
#endif

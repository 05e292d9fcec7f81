// The avx2 body of the Reed-Solomon division: 32 blocks to a 256-bit
// vector, the products by nibble table look-ups (VPSHUFB). Chosen by
// ComputeRemainders (reed_solomon.cpp), whose baseline is its plain twin.
#include "core/cpu.h"
#if VQ_AVX2
#include <immintrin.h>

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

// The counts of the symbols' blocks that come so many to a symbol.
template <int n>
struct Avx2Built {
    static constexpr bool value = SymbolsHaveCountWithBlocks(n, kAvx2LeastBlocks, static_cast<int>(kMaxBlocks));
};

template <int n>
struct Avx2Body {
    [[gnu::noinline, gnu::flatten, gnu::target("avx2")]] static void Divide(const InterleavedBlocks &in, uint8_t *ec) {
        DivideChunks<Avx2Blocks, n>(in, ec);
    }
};

}  // namespace

// Fewer blocks are divided as the baseline divides them.
bool DivideOnAvx2(const InterleavedBlocks &in, int ecCount, uint8_t *ec) {
    if (in.blocks < kAvx2LeastBlocks) return false;
    return DivideAcrossBlocks<Avx2Body, Avx2Built>(in, ecCount, ec, SymbolEcCounts{});
}

}  // namespace vqqr
#endif

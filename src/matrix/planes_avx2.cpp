// The bodies of the symbol's bit lines for the avx2 path: the walk of the
// codeword bits by strips, without BMI2 (whose deposit and extract some
// processors of this path run in microcode, tens of cycles each), and the
// transpose in 256-bit vectors. Chosen in planes.cpp, whose baseline bodies
// are their plain twins.
#include "core/cpu.h"
#if VQ_AVX2
#include <immintrin.h>

#include "matrix/planes.h"

namespace vqqr::lines {

namespace {

// Two 64-bit words into the lanes of a vector by loads of their own, so
// that a 32-bit build does not assemble them through the stack.
[[gnu::always_inline, gnu::target("avx2")]] inline __m128i LoadPair(const uint64_t &low, const uint64_t &high) {
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(&low))),
                                         reinterpret_cast<const double *>(&high)));
}

// Nibble n's bits 0 and 2 at bits `even` and even + 1, its bits 1 and 3 at
// bits even + 4 and even + 5: the halves of SplitBitsOfBytes, a table each
// for the low nibble (even = 0) and the high one (even = 2).
struct NibbleTables {
    alignas(16) uint8_t low[16], high[16];
};
constexpr NibbleTables BuildNibbleTables() {
    NibbleTables t{};
    for (int n = 0; n < 16; ++n) {
        const auto split = [n](int even) {
            return static_cast<uint8_t>(((n & 1) | ((n >> 2) & 1) << 1) << even |
                                        (((n >> 1) & 1) | ((n >> 3) & 1) << 1) << (even + 4));
        };
        t.low[n] = split(0);
        t.high[n] = split(2);
    }
    return t;
}
constexpr NibbleTables kSplitNibbles = BuildNibbleTables();

// The byte steps of PlaceWholeRowStrip (planes.h) by VPSHUFB: the bytes
// reversed in one shuffle, each byte's bits from tables of its nibbles.
struct Avx2StripOps {
    [[gnu::target("avx2")]] static void ReverseBytes(Lanes &v) {
        const __m128i order = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        v = (Lanes)(_mm_shuffle_epi8((__m128i)v, order));
    }
    [[gnu::target("avx2")]] static void ReverseBitsOfBytes(Lanes &v) {
        const __m128i reversed = _mm_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF);
        const __m128i nibbles = _mm_set1_epi8(0x0F);
        const __m128i x = (__m128i)v;
        const __m128i low = _mm_shuffle_epi8(reversed, _mm_and_si128(x, nibbles));
        const __m128i high = _mm_shuffle_epi8(reversed, _mm_and_si128(_mm_srli_epi16(x, 4), nibbles));
        v = (Lanes)(_mm_or_si128(_mm_slli_epi16(low, 4), high));
    }
    [[gnu::target("avx2")]] static void SplitBitsOfBytes(Lanes &v) {
        const __m128i nibbles = _mm_set1_epi8(0x0F);
        const __m128i x = (__m128i)v;
        const __m128i low = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(kSplitNibbles.low)),
                                             _mm_and_si128(x, nibbles));
        const __m128i high = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(kSplitNibbles.high)),
                                              _mm_and_si128(_mm_srli_epi16(x, 4), nibbles));
        v = (Lanes)(_mm_or_si128(low, high));
    }
    [[gnu::target("avx2")]] static void SplitBytes(Lanes &v) {
        const __m128i order = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
        v = (Lanes)(_mm_shuffle_epi8((__m128i)v, order));
    }
    [[gnu::target("avx2")]] static void OrIntoLines(const Lanes &v, const uint64_t &evenFree, const uint64_t &oddFree,
                                                    uint64_t &even, uint64_t &odd) {
        const __m128i lines = _mm_or_si128(LoadPair(even, odd), _mm_and_si128((__m128i)v, LoadPair(evenFree, oddFree)));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(&even), lines);
        _mm_storeh_pd(reinterpret_cast<double *>(&odd), _mm_castsi128_pd(lines));
    }
};

}  // namespace

// PlaceByStrips (planes.h), whose baseline body is its plain twin.
[[gnu::noinline, gnu::flatten, gnu::target("avx2,popcnt,pclmul")]] void PlacePlanesOnAvx2(int version, const Line *free,
                                                                                        Line *dark,
                                                                                        const uint8_t *codewords) {
    PlaceByStrips<Avx2StripOps>(version, free, dark, codewords);
}

namespace {

// Four 64-bit words into the lanes of a vector, as LoadPair.
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i LoadQuad(const uint64_t &a, const uint64_t &b,
                                                                   const uint64_t &c, const uint64_t &d) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(LoadPair(a, b)), LoadPair(c, d), 1);
}

// Lines of up to 32 cells (versions 1 to 3) transposed, rows[j] bit i =
// columns[i] bit j: the lines' low halves gathered by loads into four
// vectors of eight, their bytes rearranged so that a vector holds byte b of
// all 32 lines in order, whose top bits VPMOVMSKB gathers into line 8b + 7
// of the result, the next bits, one doubling of the bytes on, into line
// 8b + 6, and so on; each result line stored whole by two stores. Copied
// into an array and loaded whole, the lines waited for their stores: 30 ns
// at version 1 where this takes 11.
[[gnu::always_inline, gnu::target("avx2")]] inline void TransposeShortLines(const Line *columns, Line *rows, int n) {
    static_assert(kLineWords == 3, "a result line is stored as 16 bytes and 8");
    static constexpr Line none = {};
    // The line's word by its address: chosen as a value, a 32-bit build
    // moves it through two general registers and the stack.
    const auto line = [&](int i) -> const uint64_t & {
        const uint64_t *word = i < n ? &columns[i][0] : &none[0];
        asm("" : "+r"(word));
        return *word;
    };
    // Within each 128-bit lane, four lines of four bytes to bytes 0 of the
    // four lines, then bytes 1, ...; then 64-bit word d holds byte d of
    // lines 8q .. 8q + 7.
    const __m256i byBytes = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                                             13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i byWords = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i y[4];
    for (int q = 0; q < 4; ++q) {
        // Lines 8q, 8q + 1, 8q + 4, 8q + 5 and 8q + 2, 8q + 3, 8q + 6,
        // 8q + 7 as 64-bit words, whose low halves one shuffle puts in order.
        const int i = 8 * q;
        const __m256i a = LoadQuad(line(i), line(i + 1), line(i + 4), line(i + 5));
        const __m256i b = LoadQuad(line(i + 2), line(i + 3), line(i + 6), line(i + 7));
        const __m256i lines = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88));
        y[q] = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(lines, byBytes), byWords);
    }
    const __m256i t0 = _mm256_unpacklo_epi64(y[0], y[1]), t1 = _mm256_unpackhi_epi64(y[0], y[1]);
    const __m256i t2 = _mm256_unpacklo_epi64(y[2], y[3]), t3 = _mm256_unpackhi_epi64(y[2], y[3]);
    const __m256i bytes[4] = {_mm256_permute2x128_si256(t0, t2, 0x20), _mm256_permute2x128_si256(t1, t3, 0x20),
                              _mm256_permute2x128_si256(t0, t2, 0x31), _mm256_permute2x128_si256(t1, t3, 0x31)};
    const __m128i zero = _mm_setzero_si128();
    for (int b = 0; b < 4; ++b) {
        __m256i v = bytes[b];
        for (int t = 7; t >= 0; --t) {
            const int j = 8 * b + t;
            if (j < n) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(&rows[j][0]), _mm_cvtsi32_si128(_mm256_movemask_epi8(v)));
                _mm_storel_epi64(reinterpret_cast<__m128i *>(&rows[j][2]), zero);
            }
            v = _mm256_add_epi8(v, v);
        }
    }
}
}  // namespace

// TransposeBitLines (core/bits.h) for lines of more than 32 cells, in
// 64 x 64 blocks of 256-bit vectors that the lines are loaded into and
// stored from directly: a block built in memory and then loaded whole would
// wait for each of its stores.
[[gnu::always_inline, gnu::target("avx2")]] inline void TransposeLongLines(const Line *columns, Line *rows, int n) {
    using T = VectorTranspose<uint64_t, 4>;
    const int words = (n + 63) / 64;
    const uint64_t none = 0;
    for (int bx = 0; bx < words; ++bx) {
        for (int by = 0; by < words; ++by) {
            T::Vector v[T::kVectors];
            for (int i = 0; i < T::kVectors; ++i) {
                const int x = 64 * bx + 4 * i;
                const auto line = [&](int at) -> const uint64_t & { return at < n ? columns[at][by] : none; };
                v[i] = (T::Vector)LoadQuad(line(x), line(x + 1), line(x + 2), line(x + 3));
            }
            TransposeSteps<uint64_t>([&v]<int J>(uint64_t m) __attribute__((always_inline)) { T::Swap<J>(v, m); });
            for (int i = 0; i < T::kVectors; ++i) {
                const int y = 64 * by + 4 * i;
                const __m128i low = _mm256_castsi256_si128((__m256i)v[i]);
                const __m128i high = _mm256_extracti128_si256((__m256i)v[i], 1);
                if (y < n) _mm_storel_epi64(reinterpret_cast<__m128i *>(&rows[y][bx]), low);
                if (y + 1 < n) _mm_storeh_pd(reinterpret_cast<double *>(&rows[y + 1][bx]), _mm_castsi128_pd(low));
                if (y + 2 < n) _mm_storel_epi64(reinterpret_cast<__m128i *>(&rows[y + 2][bx]), high);
                if (y + 3 < n) _mm_storeh_pd(reinterpret_cast<double *>(&rows[y + 3][bx]), _mm_castsi128_pd(high));
            }
        }
    }
    for (int y = 0; y < n; ++y) {
        for (int w = words; w < kLineWords; ++w) rows[y][w] = 0;
    }
}

// TransposeBitLines (core/bits.h), its plain twin: lines of up to 32 cells
// (versions 1 to 3) by TransposeShortLines, 11 ns at version 1 (15 in a
// 32-bit build) in place of 40; longer ones in 64 x 64 blocks of 256-bit vectors, where the gathering of
// 32-bit halves took longer than the blocks' steps.
[[gnu::noinline, gnu::target("avx2")]] void TransposeOnAvx2(const Line *columns, Line *rows, int n) {
    if (n > 32) return TransposeLongLines(columns, rows, n);
    TransposeShortLines(columns, rows, n);
}

}  // namespace vqqr::lines
#endif

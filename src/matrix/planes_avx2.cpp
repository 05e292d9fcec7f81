// The bodies of the symbol's bit lines for the avx2 path: the walk of the
// codeword bits without BMI2 (whose deposit and extract some processors of
// this path run in microcode, tens of cycles each), and the transpose in
// 256-bit vectors. Chosen in planes.cpp, whose baseline bodies are their
// plain twins.
#include "core/cpu.h"
#if VQ_AVX2
#include <immintrin.h>

#include "matrix/planes.h"

namespace vqqr::lines {

#if defined(__x86_64__)
namespace {

// The bit operations of the walk for the avx2 path (every processor of it
// has POPCNT and PCLMULQDQ): a count by POPCNT, the spread of a stretch's
// cells to every other bit as the carry-less square of its word, the rest as
// PlainBitOps (planes.cpp), its plain twin. The walk leaves the placed bits
// interleaved; Unzip takes their rows apart afterwards, four stretches a
// vector.
struct Avx2BitOps {
    [[gnu::always_inline, gnu::target("avx2,popcnt,pclmul")]] static uint64_t Spread(uint64_t x) {
        const __m128i v = _mm_cvtsi64_si128(static_cast<long long>(x));
        return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(v, v, 0)));
    }
    [[gnu::always_inline, gnu::target("avx2,popcnt,pclmul")]] static int CountBits(uint64_t x) {
        return static_cast<int>(_mm_popcnt_u64(x));
    }
    // The low bits of v, lowest first, into the set bits of mask, lowest
    // first: a run of neighbouring set bits at a time.
    [[gnu::always_inline, gnu::target("avx2,popcnt,pclmul")]] static uint64_t Deposit(uint64_t v, uint64_t mask) {
        uint64_t out = 0;
        while (mask != 0) {
            const int start = std::countr_zero(mask);
            const int length = std::countr_one(mask >> start);
            const uint64_t run = length == 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
            out |= (v & run) << start;
            v = length == 64 ? 0 : v >> length;
            mask &= ~(run << start);
        }
        return out;
    }
};

// A stretch placed: its cells interleaved, right and left, as PlacePair
// (planes.h) builds them, and the lines whose stretch k takes its odd and its
// even bits.
struct PlacedStretches {
    static constexpr int kMost = (kMatrixSide / 2) * ((kMatrixSide + 31) / 32);
    alignas(32) uint64_t bits[kMost + 3];
    uint8_t oddLine[kMost], evenLine[kMost], stretch[kMost];
    int count = 0;
};

template <bool kUpwards>
[[gnu::always_inline, gnu::target("avx2,popcnt,pclmul")]] inline void PlaceAvx2Pair(int s, int right, const Line *free,
                                                                                   BitReader &bits, PlacedStretches &out) {
    using S = Stretch<uint64_t>;
    const int left = right - 1;
    const int stretches = (s + S::kRows - 1) / S::kRows;
    for (int i = 0; i < stretches; ++i) {
        const int k = kUpwards ? stretches - 1 - i : i;
        const uint64_t r = S::Rows(free[right], k);
        const uint64_t l = S::Rows(free[left], k);
        uint64_t placed;
        if ((r & l) == S::kAllRows) {
            placed = kUpwards ? bits.Take<uint64_t>(S::kBits) : ReverseBits(bits.Take<uint64_t>(S::kBits));
        } else {
            const uint64_t cells = kUpwards ? Avx2BitOps::Spread(r) << 1 | Avx2BitOps::Spread(l)
                                            : Avx2BitOps::Spread(l) << 1 | Avx2BitOps::Spread(r);
            if (cells == 0) continue;
            const int count = Avx2BitOps::CountBits(cells);
            uint64_t v = bits.Take<uint64_t>(count);
            if (!kUpwards) v = ReverseBits(v) >> (S::kBits - count);
            placed = Avx2BitOps::Deposit(v, cells);
        }
        const int j = out.count++;
        out.bits[j] = placed;
        out.oddLine[j] = static_cast<uint8_t>(kUpwards ? right : left);
        out.evenLine[j] = static_cast<uint8_t>(kUpwards ? left : right);
        out.stretch[j] = static_cast<uint8_t>(k);
    }
}

// One exchange of Unzip: the bits of mask with those `shift` above them.
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i Exchange(__m256i v, int shift, uint64_t mask) {
    const __m256i t = _mm256_and_si256(_mm256_xor_si256(v, _mm256_srli_epi64(v, shift)),
                                       _mm256_set1_epi64x(static_cast<long long>(mask)));
    return _mm256_xor_si256(v, _mm256_xor_si256(t, _mm256_slli_epi64(t, shift)));
}
// Per 64-bit lane, its even bits into the low half and its odd bits into the
// high half (bit 2t to t, 2t + 1 to 32 + t): five exchanges of bit groups.
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i Unzip(__m256i x) {
    x = Exchange(x, 1, 0x2222222222222222ull);
    x = Exchange(x, 2, 0x0C0C0C0C0C0C0C0Cull);
    x = Exchange(x, 4, 0x00F000F000F000F0ull);
    x = Exchange(x, 8, 0x0000FF000000FF00ull);
    return Exchange(x, 16, 0x00000000FFFF0000ull);
}

}  // namespace

// The walk of PlacePlanes (planes.h), its plain twin, then the rows of the
// placed stretches taken apart and ORed into `dark`.
[[gnu::noinline, gnu::target("avx2,popcnt,pclmul")]] void PlacePlanesOnAvx2(int version, const Line *free, Line *dark,
                                                                          BitReader bits) {
    PlacedStretches placed;
    const int s = SymbolSide(version);
    bool upwards = true;
    for (int right = s - 1; right >= 1; right -= 2, upwards = !upwards) {
        if (right == 6) right = 5;
        if (upwards) {
            PlaceAvx2Pair<true>(s, right, free, bits, placed);
        } else {
            PlaceAvx2Pair<false>(s, right, free, bits, placed);
        }
    }
    for (int j = placed.count; j < placed.count + 3; ++j) placed.bits[j] = 0;
    for (int j = 0; j < placed.count; j += 4) {
        const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i *>(placed.bits + j));
        _mm256_store_si256(reinterpret_cast<__m256i *>(placed.bits + j), Unzip(v));
    }
    using S = Stretch<uint64_t>;
    for (int j = 0; j < placed.count; ++j) {
        const uint64_t rows = placed.bits[j];
        S::OrRows(dark[placed.evenLine[j]], placed.stretch[j], rows & 0xFFFFFFFFu);
        S::OrRows(dark[placed.oddLine[j]], placed.stretch[j], rows >> 32);
    }
}
#endif

namespace {

// A 32 x 32 bit matrix transposed, out[j] bit i = in[i] bit j: the bytes of
// its lines rearranged so that a vector holds byte b of all 32 lines in
// order, whose top bits VPMOVMSKB gathers into line 8b + 7 of the result,
// the next bits, one doubling of the bytes on, into line 8b + 6, and so on.
[[gnu::always_inline, gnu::target("avx2")]] inline void Transpose32(const uint32_t (&in)[32], uint32_t (&out)[32]) {
    // Within each 128-bit lane, four lines of four bytes to bytes 0 of the
    // four lines, then bytes 1, ...; then 64-bit word d holds byte d of
    // lines 8q .. 8q + 7.
    const __m256i byBytes = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                                             13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i byWords = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i y[4];
    for (int q = 0; q < 4; ++q) {
        const __m256i lines = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 8 * q));
        y[q] = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(lines, byBytes), byWords);
    }
    const __m256i t0 = _mm256_unpacklo_epi64(y[0], y[1]), t1 = _mm256_unpackhi_epi64(y[0], y[1]);
    const __m256i t2 = _mm256_unpacklo_epi64(y[2], y[3]), t3 = _mm256_unpackhi_epi64(y[2], y[3]);
    __m256i bytes[4] = {_mm256_permute2x128_si256(t0, t2, 0x20), _mm256_permute2x128_si256(t1, t3, 0x20),
                        _mm256_permute2x128_si256(t0, t2, 0x31), _mm256_permute2x128_si256(t1, t3, 0x31)};
    for (int b = 0; b < 4; ++b) {
        __m256i v = bytes[b];
        for (int t = 7; t >= 0; --t) {
            out[8 * b + t] = static_cast<uint32_t>(_mm256_movemask_epi8(v));
            v = _mm256_add_epi8(v, v);
        }
    }
}

}  // namespace

// TransposeBitLines (core/bits.h), its plain twin: lines of up to 32 cells
// (versions 1 to 3) by Transpose32, 29 ns in place of 40 at version 1;
// longer ones in 64 x 64 blocks of 256-bit vectors, where the gathering of
// 32-bit halves took longer than the blocks' steps.
[[gnu::noinline, gnu::target("avx2")]] void TransposeOnAvx2(const Line *columns, Line *rows, int n) {
    if (n > 32) return TransposeBitLines<kLineWords, VectorBlocks<32>>(columns, rows, n);
    uint32_t in[32], out[32];
    for (int i = 0; i < 32; ++i) in[i] = i < n ? static_cast<uint32_t>(columns[i][0]) : 0;
    Transpose32(in, out);
    for (int j = 0; j < n; ++j) {
        rows[j][0] = out[j];
        for (int w = 1; w < kLineWords; ++w) rows[j][w] = 0;
    }
}

}  // namespace vqqr::lines
#endif

// The bodies of the symbol's bit lines for the avx512 path: the walk of
// the codeword bits by BMI2's deposit and extract and GFNI's bit reversal,
// and the transpose in 512-bit vectors. Chosen in planes.cpp, whose
// baseline bodies are their plain twins.
#include "core/cpu.h"
#if VQ_AVX512
#include <immintrin.h>

#include "matrix/planes.h"

namespace vqqr::lines {
namespace {

// The bit operations of PlainBitOps (planes.cpp) by BMI2's deposit and
// extract and GFNI's bit reversal, for the avx512 path, whose processors all run them in a cycle or
// few. Built for that path alone; they reach the walk through its flattened
// body.
template <typename Word>
struct Bmi2BitOps {
    static constexpr Word kEven = static_cast<Word>(~Word{0}) / 3;
    // GF(2) matrix of GF2P8AFFINEQB that reverses the bits of each byte.
    static constexpr uint64_t kReverseBitsOfBytes = 0x8040201008040201ull;

#if defined(__i386__)
    static_assert(sizeof(Word) == 4);
    [[gnu::target(VQ_AVX512_TARGET)]] static Word EvenBits(Word x) { return _pext_u32(x, kEven); }
    [[gnu::target(VQ_AVX512_TARGET)]] static Word OddBits(Word x) { return _pext_u32(x, kEven << 1); }
    [[gnu::target(VQ_AVX512_TARGET)]] static Word Spread(Word x) { return _pdep_u32(x, kEven); }
    [[gnu::target(VQ_AVX512_TARGET)]] static Word Deposit(Word v, Word mask) { return _pdep_u32(v, mask); }
    [[gnu::target(VQ_AVX512_TARGET)]] static int CountBits(Word x) { return _mm_popcnt_u32(x); }
    [[gnu::target(VQ_AVX512_TARGET)]] static Word Reverse(Word x) {
        const __m128i reversed = _mm_gf2p8affine_epi64_epi8(_mm_cvtsi32_si128(static_cast<int>(x)),
                                                            _mm_set1_epi64x(static_cast<long long>(kReverseBitsOfBytes)), 0);
        return __builtin_bswap32(static_cast<uint32_t>(_mm_cvtsi128_si32(reversed)));
    }
#else
    static_assert(sizeof(Word) == 8);
    [[gnu::target(VQ_AVX512_TARGET)]] static Word EvenBits(Word x) { return _pext_u64(x, kEven); }
    [[gnu::target(VQ_AVX512_TARGET)]] static Word OddBits(Word x) { return _pext_u64(x, kEven << 1); }
    [[gnu::target(VQ_AVX512_TARGET)]] static Word Spread(Word x) { return _pdep_u64(x, kEven); }
    [[gnu::target(VQ_AVX512_TARGET)]] static Word Deposit(Word v, Word mask) { return _pdep_u64(v, mask); }
    [[gnu::target(VQ_AVX512_TARGET)]] static int CountBits(Word x) { return static_cast<int>(_mm_popcnt_u64(x)); }
    [[gnu::target(VQ_AVX512_TARGET)]] static Word Reverse(Word x) {
        const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(x));
        const __m128i reversed = _mm_gf2p8affine_epi64_epi8(bytes, _mm_set1_epi64x(static_cast<long long>(kReverseBitsOfBytes)), 0);
        return __builtin_bswap64(static_cast<uint64_t>(_mm_cvtsi128_si64(reversed)));
    }
#endif
};

}  // namespace

[[gnu::noinline, gnu::flatten, gnu::target(VQ_AVX512_TARGET)]] void PlacePlanesOnAvx512(int version, const Line *free,
                                                                                         Line *dark, BitReader bits) {
    PlacePlanes<Bmi2BitOps<WalkWord>>(version, free, dark, bits);
}

[[gnu::noinline, gnu::target(VQ_AVX512_TARGET)]] void TransposeOnAvx512(const Line *columns, Line *rows, int n) {
    TransposeBitLines<kLineWords, VectorBlocks<64>>(columns, rows, n);
}

}  // namespace vqqr::lines
#endif

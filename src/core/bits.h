// Bit matrices held as lines of machine words.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/workspace.h"

namespace vqqr {

// The eight bytes of a word in memory order, the first the most
// significant: the same swap both ways.
inline uint64_t BigEndian(uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(v);
    return v;
}

// The four bytes of a 32-bit word in memory order, the first the most
// significant.
inline uint32_t BigEndian32(uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(v);
    return v;
}

// Bit i becomes bit 31 - i.
inline uint32_t ReverseBits32(uint32_t v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(v);
}

// The index of the lowest set bit of v, v != 0: std::countr_zero, which a
// 32-bit build would leave to a runtime call, there on the halves.
inline int LowestSetBit(uint64_t v) {
#if defined(__i386__)
    const auto low = static_cast<uint32_t>(v);
    return low != 0 ? std::countr_zero(low) : 32 + std::countr_zero(static_cast<uint32_t>(v >> 32));
#else
    return std::countr_zero(v);
#endif
}

// Bit i becomes bit 63 - i. A 32-bit build keeps the word in two registers
// and reverses each half in one.
inline uint64_t ReverseBits(uint64_t v) {
#if defined(__i386__)
    const uint32_t low = ReverseBits32(static_cast<uint32_t>(v));
    return static_cast<uint64_t>(low) << 32 | ReverseBits32(static_cast<uint32_t>(v >> 32));
#else
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
    return __builtin_bswap64(v);
#endif
}

// One step of the transpose below: the j x j blocks off the diagonal of
// each 2j x 2j block swapped, m holding the low j bits of each 2j. Each line
// of a block is independent of the others, so the compiler may take several
// at a time.
template <int J, typename Word, int N>
[[gnu::always_inline]] inline void SwapBlocks(Word (&a)[N], Word m) {
    for (int base = 0; base < N; base += 2 * J) {
        for (int i = base; i < base + J; ++i) {
            const Word t = ((a[i] >> J) ^ a[i + J]) & m;
            a[i] ^= static_cast<Word>(t << J);
            a[i + J] ^= t;
        }
    }
}

// The steps of a transpose of Word-wide lines: step.template operator()<J>(m)
// for J = 32 (64-bit words only), 16, 8, 4, 2, 1, m holding the low J bits
// of each 2J. The steps are inlined, as a call per step would keep every
// line in memory.
template <typename Word, typename Step>
[[gnu::always_inline]] inline void TransposeSteps(Step step) {
    constexpr Word kAll = static_cast<Word>(~Word{0});
    if constexpr (sizeof(Word) == 8) step.template operator()<32>(static_cast<Word>(kAll >> 32));
    step.template operator()<16>(static_cast<Word>(kAll / 0x10001u));
    step.template operator()<8>(static_cast<Word>(kAll / 0x101u));
    step.template operator()<4>(static_cast<Word>(kAll / 0x11u));
    step.template operator()<2>(static_cast<Word>(kAll / 0x5u));
    step.template operator()<1>(static_cast<Word>(kAll / 0x3u));
}

// Square bit matrix of N lines of N bits (N = 32 or 64): a[i] bit j becomes
// a[j] bit i.
template <typename Word>
inline void TransposeBits(Word (&a)[8 * sizeof(Word)]) {
    TransposeSteps<Word>([&a]<int J>(Word m) __attribute__((always_inline)) { SwapBlocks<J>(a, m); });
}

// The transpose of TransposeBits in vectors of kLanes words: the swaps of
// lines at least kLanes apart between vectors, the nearer ones between the
// lanes of each vector. The steps commute, as each exchanges one bit of
// the line index with one bit of the bit index.
template <typename Word, int kLanes>
struct VectorTranspose {
    typedef Word Vector __attribute__((vector_size(sizeof(Word) * kLanes)));
    static constexpr int kBits = 8 * sizeof(Word);
    static constexpr int kVectors = kBits / kLanes;

    // Lane l of out becomes lane l ^ J of x.
    template <int J, size_t... kLane>
    [[gnu::always_inline]] static void Partners(const Vector &x, Vector &out, std::index_sequence<kLane...>) {
        out = __builtin_shufflevector(x, x, static_cast<int>(kLane ^ J)...);
    }

    template <int J>
    [[gnu::always_inline]] static void Swap(Vector (&v)[kVectors], Word m) {
        if constexpr (J >= kLanes) {
            constexpr int kApart = J / kLanes;
            for (int base = 0; base < kVectors; base += 2 * kApart) {
                for (int i = base; i < base + kApart; ++i) {
                    const Vector t = ((v[i] >> J) ^ v[i + kApart]) & m;
                    v[i] ^= t << J;
                    v[i + kApart] ^= t;
                }
            }
        } else {
            // Lane l pairs with lane l ^ J; the lower of the two takes the
            // shifted exchange, as line i does in SwapBlocks.
            Vector lower{};
            for (int l = 0; l < kLanes; ++l) lower[l] = (l & J) == 0 ? static_cast<Word>(~Word{0}) : Word{0};
            for (Vector &x : v) {
                Vector p;
                Partners<J>(x, p, std::make_index_sequence<kLanes>());
                const Vector t = ((x >> J) ^ p) & m;
                const Vector u = ((p >> J) ^ x) & m;
                x ^= ((t << J) & lower) | (u & ~lower);
            }
        }
    }

    [[gnu::always_inline]] static void Transpose(Word (&a)[kBits]) {
        Vector v[kVectors];
        __builtin_memcpy(v, a, sizeof v);
        TransposeSteps<Word>([&v]<int J>(Word m) __attribute__((always_inline)) { Swap<J>(v, m); });
        __builtin_memcpy(a, v, sizeof v);
    }
};

// The blocks of TransposeBitLines transposed by TransposeBits.
struct ScalarBlocks {
    template <typename Word>
    [[gnu::always_inline]] static void Transpose(Word (&a)[8 * sizeof(Word)]) {
        TransposeBits(a);
    }
};

// Or by VectorTranspose, in vectors of kBytes bytes.
template <int kBytes>
struct VectorBlocks {
    template <typename Word>
    [[gnu::always_inline]] static void Transpose(Word (&a)[8 * sizeof(Word)]) {
        VectorTranspose<Word, kBytes / static_cast<int>(sizeof(Word))>::Transpose(a);
    }
};

// The n x n bit matrix held as n lines of words words each (line i, bit j of
// word w is cell w * 64 + j of the line), transposed from `from` into `to`;
// the words of `to` past its n cells are cleared. n <= 64 * words.
template <int kWords, typename Blocks = ScalarBlocks>
[[gnu::always_inline]] inline void TransposeBitLines(const uint64_t (*from)[kWords], uint64_t (*to)[kWords], int n) {
    if (n <= 32) {
        uint32_t block[32];
        for (int i = 0; i < 32; ++i) block[i] = i < n ? static_cast<uint32_t>(from[i][0]) : 0;
        Blocks::Transpose(block);
        for (int j = 0; j < n; ++j) {
            to[j][0] = block[j];
            for (int w = 1; w < kWords; ++w) to[j][w] = 0;
        }
        return;
    }
    const int words = (n + 63) / 64;
    uint64_t block[64];
    for (int bx = 0; bx < words; ++bx) {
        for (int by = 0; by < words; ++by) {
            for (int i = 0; i < 64; ++i) {
                const int x = bx * 64 + i;
                block[i] = x < n ? from[x][by] : 0;
            }
            Blocks::Transpose(block);
            for (int j = 0; j < 64 && by * 64 + j < n; ++j) to[by * 64 + j][bx] = block[j];
        }
    }
    for (int y = 0; y < n; ++y) {
        for (int w = words; w < kWords; ++w) to[y][w] = 0;
    }
}

// The 64 bits of a bit line from bit k on, bit k in bit 0 (bit i of the
// line is bit i % 64 of word i / 64). Words k / 64 and k / 64 + 1 are read,
// so a line read into its last word needs a clear word after it. From bit
// 70: bits 6..63 of word 1, then bits 0..5 of word 2.
[[gnu::always_inline]] inline uint64_t LineBitsFrom(const uint64_t *line, uint32_t k) {
    const uint32_t w = k / 64, s = k % 64;
    return (line[w] >> s) | ((line[w + 1] << 1) << (63 - s));
}

}  // namespace vqqr

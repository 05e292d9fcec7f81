// Bit matrices held as lines of machine words.
#pragma once

#include <bit>
#include <cstdint>

#include "core/workspace.h"

namespace vqqr {

// The eight bytes of a word in memory order, the first the most
// significant: the same swap both ways.
inline uint64_t BigEndian(uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(v);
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

// Square bit matrix of N lines of N bits (N = 32 or 64): a[i] bit j becomes
// a[j] bit i.
template <typename Word>
inline void TransposeBits(Word (&a)[8 * sizeof(Word)]) {
    constexpr int kBits = 8 * sizeof(Word);
    constexpr Word kAll = static_cast<Word>(~Word{0});
    if constexpr (kBits == 64) SwapBlocks<32>(a, static_cast<Word>(kAll >> 32));
    SwapBlocks<16>(a, static_cast<Word>(kAll / 0x10001u));
    SwapBlocks<8>(a, static_cast<Word>(kAll / 0x101u));
    SwapBlocks<4>(a, static_cast<Word>(kAll / 0x11u));
    SwapBlocks<2>(a, static_cast<Word>(kAll / 0x5u));
    SwapBlocks<1>(a, static_cast<Word>(kAll / 0x3u));
}

// The n x n bit matrix held as n lines of words words each (line i, bit j of
// word w is cell w * 64 + j of the line), transposed from `from` into `to`;
// the words of `to` past its n cells are cleared. n <= 64 * words.
template <int kWords>
void TransposeBitLines(const uint64_t (*from)[kWords], uint64_t (*to)[kWords], int n) {
    if (n <= 32) {
        uint32_t block[32];
        for (int i = 0; i < 32; ++i) block[i] = i < n ? static_cast<uint32_t>(from[i][0]) : 0;
        TransposeBits(block);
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
            TransposeBits(block);
            for (int j = 0; j < 64 && by * 64 + j < n; ++j) to[by * 64 + j][bx] = block[j];
        }
    }
    for (int y = 0; y < n; ++y) {
        for (int w = words; w < kWords; ++w) to[y][w] = 0;
    }
}

}  // namespace vqqr

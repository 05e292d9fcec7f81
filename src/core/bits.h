// Bit matrices held as lines of machine words.
#pragma once

#include <cstdint>

#include "core/workspace.h"

#include "core/cpu.h"

namespace vqqr {

// Bit i becomes bit 63 - i.
inline uint64_t ReverseBits(uint64_t v) {
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
    return __builtin_bswap64(v);
}

// Square bit matrix of N lines of N bits (N = 32 or 64): a[i] bit j becomes
// a[j] bit i.
template <typename Word>
inline void TransposeBits(Word (&a)[8 * sizeof(Word)]) {
    constexpr int kBits = 8 * sizeof(Word);
    Word m = static_cast<Word>(~Word{0}) >> (kBits / 2);
    for (int j = kBits / 2; j != 0; j >>= 1, m ^= static_cast<Word>(m << j)) {
        for (int k = 0; k < kBits; k = ((k | j) + 1) & ~j) {
            const Word t = ((a[k] >> j) ^ a[k | j]) & m;
            a[k] ^= static_cast<Word>(t << j);
            a[k | j] ^= t;
        }
    }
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

#if VQ_SSE2
// The rows of the n x n region of a module matrix as bit lines, for
// kOutputs markings at once: bit x of rows[o][y] is set where select marks
// cell (x, y) for output o, select(cells, marks) taking 16 cells of a column
// and setting 0xFF in marks[o] for each cell marked. Reads the cells of each
// column up to ColumnSpan(n). Eight columns at a time: the marks of column
// x0 + i, ANDed with bit i and ORed together, give the row bytes of those
// columns for 16 rows; the bytes of eight such groups, interleaved, give the
// words of 16 rows.
template <int kWords, int kOutputs, typename Select>
void PackRowBits(const uint8_t *matrix, int n, Select select, uint64_t (*const (&rows)[kOutputs])[kWords]) {
    const int words = (n + 63) / 64;
    for (int y0 = 0; y0 < n; y0 += 16) {
        const int count = n - y0 < 16 ? n - y0 : 16;
        for (int w = 0; w < words; ++w) {
            __m128i groups[kOutputs][8];
            for (int g = 0; g < 8; ++g) {
                __m128i bytes[kOutputs];
                for (__m128i &b : bytes) b = _mm_setzero_si128();
                for (int i = 0, x = w * 64 + g * 8; i < 8 && x < n; ++i, ++x) {
                    const uint8_t *at = Column(matrix, x) + y0;
                    __m128i cells;
                    if (y0 + 16 <= kMatrixSide) {
                        cells = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
                    } else {
                        // Row 176 of a version 40 symbol, the last cell of its column.
                        cells = _mm_cvtsi32_si128(at[0]);
                    }
                    __m128i marks[kOutputs];
                    select(cells, marks);
                    const __m128i bit = _mm_set1_epi8(static_cast<char>(1 << i));
                    for (int o = 0; o < kOutputs; ++o) bytes[o] = _mm_or_si128(bytes[o], _mm_and_si128(marks[o], bit));
                }
                for (int o = 0; o < kOutputs; ++o) groups[o][g] = bytes[o];
            }
            for (int o = 0; o < kOutputs; ++o) {
                __m128i pairs[8];
                for (int g = 0; g < 8; g += 2) {
                    pairs[g / 2] = _mm_unpacklo_epi8(groups[o][g], groups[o][g + 1]);      // rows 0..7
                    pairs[4 + g / 2] = _mm_unpackhi_epi8(groups[o][g], groups[o][g + 1]);  // rows 8..15
                }
                for (int half = 0; half < 2; ++half) {
                    const __m128i *p = pairs + 4 * half;
                    const __m128i quads[4] = {_mm_unpacklo_epi16(p[0], p[1]), _mm_unpackhi_epi16(p[0], p[1]),
                                              _mm_unpacklo_epi16(p[2], p[3]), _mm_unpackhi_epi16(p[2], p[3])};
                    for (int q = 0; q < 2; ++q) {
                        const __m128i lines[2] = {_mm_unpacklo_epi32(quads[q], quads[2 + q]),
                                                  _mm_unpackhi_epi32(quads[q], quads[2 + q])};
                        for (int l = 0; l < 2; ++l) {
                            const int r = 8 * half + 4 * q + 2 * l;
                            if (r < count) {
                                _mm_storel_epi64(reinterpret_cast<__m128i *>(&rows[o][y0 + r][w]), lines[l]);
                            }
                            if (r + 1 < count) {
                                _mm_storel_epi64(reinterpret_cast<__m128i *>(&rows[o][y0 + r + 1][w]),
                                                 _mm_unpackhi_epi64(lines[l], lines[l]));
                            }
                        }
                    }
                }
            }
        }
    }
    // The words past the n cells, one word of every line at a time.
    for (int w = words; w < kWords; ++w) {
        for (int o = 0; o < kOutputs; ++o) {
            for (int y = 0; y < n; ++y) rows[o][y][w] = 0;
        }
    }
}
#endif

}  // namespace vqqr

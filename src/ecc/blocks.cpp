#include "ecc/ecc.h"

#include <cstring>

#include "core/bits.h"
#include "core/cpu.h"

namespace vqqr {
namespace {

#if VQ_SSE2
constexpr int32_t kTile = 16;

// Codewords t0 .. t0 + 15 of blocks j0 .. j0 + 15, whose first codewords
// start(j) gives, to out as the symbol holds them (codeword t of block j at
// out[t * blocks + j]): a 16 x 16 byte transpose in four rounds of unpacks,
// after which vector i holds the codeword of the 4-bit reversal of i (1 ->
// 8, 2 -> 4, 3 -> 12).
template <typename Start>
void InterleaveTile(Start start, int32_t j0, int32_t t0, int32_t blocks, uint8_t *out) {
    __m128i x[kTile], y[kTile];
    for (int i = 0; i < kTile; ++i) x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(start(j0 + i) + t0));
    for (int i = 0; i < kTile / 2; ++i) {
        y[i] = _mm_unpacklo_epi8(x[2 * i], x[2 * i + 1]);
        y[i + kTile / 2] = _mm_unpackhi_epi8(x[2 * i], x[2 * i + 1]);
    }
    for (int i = 0; i < kTile / 2; ++i) {
        x[i] = _mm_unpacklo_epi16(y[2 * i], y[2 * i + 1]);
        x[i + kTile / 2] = _mm_unpackhi_epi16(y[2 * i], y[2 * i + 1]);
    }
    for (int i = 0; i < kTile / 2; ++i) {
        y[i] = _mm_unpacklo_epi32(x[2 * i], x[2 * i + 1]);
        y[i + kTile / 2] = _mm_unpackhi_epi32(x[2 * i], x[2 * i + 1]);
    }
    for (int i = 0; i < kTile / 2; ++i) {
        x[i] = _mm_unpacklo_epi64(y[2 * i], y[2 * i + 1]);
        x[i + kTile / 2] = _mm_unpackhi_epi64(y[2 * i], y[2 * i + 1]);
    }
    for (int i = 0; i < kTile; ++i) {
        const int t = (i & 1) << 3 | (i & 2) << 1 | (i & 4) >> 1 | (i & 8) >> 3;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + (t0 + t) * blocks + j0), x[i]);
    }
}
#endif

}  // namespace

// Data codeword t of every block in block order, t = 0, 1, ...; the extra last
// data codeword of the group-2 blocks; then error correction codeword u of
// every block, u = 0, 1, ..., which ComputeRemainders writes in place from
// the interleaved data codewords.
ResultCode InterleaveBlocks(const QREncodeParams &params, SymbolWorkspace &ws, CpuPath path) {
    const EcBlockRow &row = EcBlocksFor(params.version, params.ecLevel);
    const int b1 = static_cast<int>(row.blocks1);
    const int k1 = static_cast<int>(row.data1);
    const int b2 = static_cast<int>(row.blocks2);
    const int k2 = static_cast<int>(row.data2);
    const int ec = static_cast<int>(row.total1 - row.data1);
    const int blocks = b1 + b2;
    const int dataTotal = b1 * k1 + b2 * k2;

    // One block is its own interleaving; from 16 blocks of 16 codewords on
    // they are interleaved 16 x 16 codewords at a time where SSE2 is at hand,
    // the last tiles moved back to end at the last block and codeword (and
    // the codewords they share written twice, alike); else a block at a
    // time, four codewords read at once and written a row of the sequence
    // apart.
    if (blocks > 1) {
        uint8_t dataCodewords[kMaxCodewords];
        std::memcpy(dataCodewords, ws.codewords, static_cast<size_t>(dataTotal));
#if VQ_SSE2
        if (blocks >= kTile && k1 >= kTile) {
            const auto start = [&](int32_t j) { return dataCodewords + (j < b1 ? j * k1 : b1 * k1 + (j - b1) * k2); };
            for (int32_t j = 0; j < blocks; j += kTile) {
                for (int32_t t = 0; t < k1; t += kTile) {
                    InterleaveTile(start, j < blocks - kTile ? j : blocks - kTile, t < k1 - kTile ? t : k1 - kTile,
                                   blocks, ws.codewords);
                }
            }
            for (int32_t j = b1; j < blocks; ++j) ws.codewords[blocks * k1 + (j - b1)] = start(j)[k1];
            ComputeRemainders(ws.codewords, blocks, b1, k1, ec, ws.codewords + dataTotal, path);
            ws.codewordCount = dataTotal + blocks * ec;
            return kResultOk;
        }
#endif
        for (int j = 0; j < blocks; ++j) {
            const uint8_t *block = dataCodewords + (j < b1 ? j * k1 : b1 * k1 + (j - b1) * k2);
            uint8_t *out = ws.codewords + j;
            int t = 0;
            for (; t + 4 <= k1; t += 4) {
                uint32_t four;
                std::memcpy(&four, block + t, sizeof four);
                four = BigEndian32(four);
                out[t * blocks] = static_cast<uint8_t>(four >> 24);
                out[(t + 1) * blocks] = static_cast<uint8_t>(four >> 16);
                out[(t + 2) * blocks] = static_cast<uint8_t>(four >> 8);
                out[(t + 3) * blocks] = static_cast<uint8_t>(four);
            }
            for (; t < k1; ++t) out[t * blocks] = block[t];
            // The extra last codeword of a group-2 block follows the rows of
            // all blocks, at its place among the group-2 blocks.
            if (j >= b1) ws.codewords[blocks * k1 + (j - b1)] = block[k1];
        }
    }
    ComputeRemainders(ws.codewords, blocks, b1, k1, ec, ws.codewords + dataTotal, path);
    ws.codewordCount = dataTotal + blocks * ec;
    return kResultOk;
}

}  // namespace vqqr

#include "ecc/ecc.h"

#include <cstring>

#include "core/bits.h"
#include "core/cpu.h"
#include "ecc/reed_solomon.h"

namespace vqqr {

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
    // they are transposed 16 x 16 codewords at a time where SSE2 is at hand;
    // else interleaved a block at a time, four codewords read at once and
    // written a row of the sequence apart.
    if (blocks > 1) {
        uint8_t dataCodewords[kMaxCodewords];
        std::memcpy(dataCodewords, ws.codewords, static_cast<size_t>(dataTotal));
#if VQ_SSE2
        if (blocks >= kTransposeTile && k1 >= kTransposeTile) {
            const auto start = [&](int32_t j) { return dataCodewords + (j < b1 ? j * k1 : b1 * k1 + (j - b1) * k2); };
            TransposeRows(start, blocks, k1, ws.codewords);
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

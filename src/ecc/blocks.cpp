#include "ecc/ecc.h"

#include <cstring>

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

    // One block is its own interleaving; more are interleaved a row of the
    // sequence at a time, so that the writes run on.
    if (blocks > 1) {
        uint8_t dataCodewords[kMaxCodewords];
        std::memcpy(dataCodewords, ws.codewords, static_cast<size_t>(dataTotal));
        const uint8_t *longBlocks = dataCodewords + b1 * k1;
        for (int t = 0; t < k1; ++t) {
            uint8_t *line = ws.codewords + t * blocks;
            for (int j = 0; j < b1; ++j) line[j] = dataCodewords[j * k1 + t];
            for (int j = 0; j < b2; ++j) line[b1 + j] = longBlocks[j * k2 + t];
        }
        for (int j = 0; j < b2; ++j) ws.codewords[blocks * k1 + j] = longBlocks[j * k2 + k1];
    }
    ComputeRemainders(ws.codewords, blocks, b1, k1, ec, ws.codewords + dataTotal, path);
    ws.codewordCount = dataTotal + blocks * ec;
    return kResultOk;
}

}  // namespace vqqr

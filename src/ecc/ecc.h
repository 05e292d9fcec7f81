// Error correction: Reed-Solomon codewords over GF(256) and the division of a
// symbol's data codewords into interleaved blocks.
#pragma once

#include <cstdint>

#include "core/workspace.h"

namespace vqqr {

// Copies dataCount data codewords to out and appends ecCount error correction
// codewords (1 <= ecCount <= 127); out may be data. Always returns 1.
int32_t RsEncode(const uint8_t *data, uint8_t *out, int32_t dataCount, int32_t ecCount);

// One row of the error correction block table.
struct EcBlockRow {
    uint32_t blocks1, total1, data1, r1;
    uint32_t blocks2, total2, data2, r2;
};

// 160 rows, (version - 1) * 4 + table level, table levels in the order L, M, Q, H.
extern const EcBlockRow kEcBlockTable[160];

// Table level (L 0, M 1, Q 2, H 3) of a request's ecLevel (M 0, L 1, H 2, Q 3).
int TableLevel(int ecLevel);
const EcBlockRow &EcBlocksFor(int version, int ecLevel);

// Cuts the padded data codewords into blocks, encodes each and writes the
// interleaved sequence back into ws.codewords. Always returns 1.
int32_t InterleaveBlocks(const QREncodeParams &params, SymbolWorkspace &ws);

}  // namespace vqqr

#include "encode/encode.h"
#include "encode/modes.h"

namespace vqqr {

// Bit i of the stream is bit 7 - i % 8 of codeword i / 8; a codeword is
// cleared when its first bit comes.
void PackCodewordsBitByBit(const QREncodeParams &params, SymbolWorkspace &ws) {
    int32_t bit = 0;
    for (int32_t f = 0; f < ws.fieldCount; ++f) {
        for (int b = ws.fieldBits[f] - 1; b >= 0; --b, ++bit) {
            uint8_t &codeword = ws.codewords[bit / 8];
            if (bit % 8 == 0) codeword = 0;
            if ((ws.fieldValue[f] >> b) & 1) codeword = static_cast<uint8_t>(codeword | 0x80 >> (bit % 8));
        }
    }
    const int32_t dataCodewords = kDataCapacityBits[params.ecLevel][params.version] / 8;
    for (int32_t i = (bit + 7) / 8, k = 0; i < dataCodewords; ++i, k ^= 1) ws.codewords[i] = kPadCodewords[k];
    ws.codewordCount = dataCodewords;
}

}  // namespace vqqr

#include "matrix/matrix.h"

namespace vqqr {

uint32_t FillBitSequence(const QREncodeParams &params, const SymbolWorkspace &ws,
                         uint8_t *bitSequence) {
    uint32_t k = 0;
    for (int32_t i = 0; i < ws.codewordCount; ++i) {
        for (int b = 7; b >= 0; --b) bitSequence[k++] = static_cast<uint8_t>((ws.codewords[i] >> b) & 1);
    }
    for (uint32_t r = 0; r < kRemainderBits[params.version]; ++r) bitSequence[k++] = 0;
    return k;
}

// Column pairs right of the vertical timing column have their right column at
// an even x, those left of it at an odd x; column 6 is never visited, nor the
// bottom-left corner cell, which belongs to a finder pattern.
void PlaceCodewordBits(const QREncodeParams &params, MatrixWorkspace &ws, uint8_t dark,
                       uint8_t light, const uint8_t *bitSequence, uint32_t bitsLength) {
    const int s = SymbolSide(params.version);
    uint32_t k = 0;
    bool upwards = true;
    for (int right = s - 1; right >= 1; right -= 2, upwards = !upwards) {
        if (right == 6) right = 5;
        for (int i = 0; i < s; ++i) {
            const int y = upwards ? s - 1 - i : i;
            for (int x = right; x >= right - 1; --x) {
                uint8_t &cell = Cell(ws.matrix, x, y);
                if (cell == kModuleLight) cell = bitSequence[k++] != 0 ? dark : light;
            }
        }
    }
    if (k != bitsLength) TraceMessage("Bits Len Error");
}

}  // namespace vqqr

#include "matrix/matrix.h"
#include "matrix/packed_penalty.h"

namespace vqqr {

// The second copy runs left along row 8 from column s - 1 (bits 0..7), then
// down column 8 from row s - 7 (bits 8..14); (8, s - 8) is the dark module.
void DrawFormatInfo(const QREncodeParams &params, SymbolWorkspace &ws, uint8_t dark, uint8_t light) {
    const int s = SymbolSide(params.version);
    const uint32_t bits = kFormatBits[params.maskPattern + 8 * params.ecLevel];
    for (int b = 0; b < 15; ++b) {
        const uint8_t value = (bits >> b) & 1 ? dark : light;
        Cell(ws.matrix, kFormatFirstX[b], kFormatFirstY[b]) = value;
        if (b < 8) {
            Cell(ws.matrix, s - 1 - b, 8) = value;
        } else {
            Cell(ws.matrix, 8, s - 15 + b) = value;
        }
    }
    Cell(ws.matrix, 8, s - 8) = dark;
}

// Bit i goes to (s - 11 + i mod 3, i div 3) beside the top-right finder and to
// the transposed cell above the bottom-left finder.
void DrawVersionInfo(const QREncodeParams &params, SymbolWorkspace &ws, uint8_t dark,
                     uint8_t light) {
    if (params.version < 7) return;
    const int s = SymbolSide(params.version);
    const uint32_t bits = kVersionBits[params.version];
    for (int i = 0; i < 18; ++i) {
        const uint8_t value = (bits >> i) & 1 ? dark : light;
        Cell(ws.matrix, s - 11 + i % 3, i / 3) = value;
        Cell(ws.matrix, i / 3, s - 11 + i % 3) = value;
    }
}

}  // namespace vqqr

/*
 * Writes the precomputed format and version sequences into the symbol, lowest bit first, each bit
 * at two positions so that a reader can recover it from either copy. Both functions take their
 * cell positions from the shared layout helpers.
 */
#include "matrix/matrix.h"

namespace vqqr {

void DrawFormatInfo(const QREncodeParams &params, MatrixWorkspace &ws, uint8_t dark, uint8_t light) {
    const int s = SymbolSide(params.version);
    // The level fills the two bits above the three mask bits: ecLevel 1 with mask 3 reads entry
    // 11.
    const uint32_t bits = kFormatBits[params.maskPattern + 8 * params.ecLevel];
    for (int b = 0; b < kFormatBitCount; ++b) {
        const uint8_t value = (bits >> b) & 1 ? dark : light;
        const CellPosition first = kFormatFirstCopy[b];
        const CellPosition second = FormatSecondCopy(b, s);
        Cell(ws.matrix, first.x, first.y) = value;
        Cell(ws.matrix, second.x, second.y) = value;
    }
    const CellPosition d = DarkModule(s);
    Cell(ws.matrix, d.x, d.y) = dark;
}

void DrawVersionInfo(const QREncodeParams &params, MatrixWorkspace &ws, uint8_t dark,
                     uint8_t light) {
    // Smaller symbols have no version areas, so writing there would overwrite other modules.
    if (params.version < 7) return;
    const int s = SymbolSide(params.version);
    const uint32_t bits = kVersionBits[params.version];
    for (int i = 0; i < kVersionBitCount; ++i) {
        const uint8_t value = (bits >> i) & 1 ? dark : light;
        const CellPosition a = VersionTopRight(i, s);
        const CellPosition b = VersionBottomLeft(i, s);
        Cell(ws.matrix, a.x, a.y) = value;
        Cell(ws.matrix, b.x, b.y) = value;
    }
}

}  // namespace vqqr

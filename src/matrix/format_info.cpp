#include "matrix/matrix.h"
#include "matrix/packed_penalty.h"

namespace vqqr {
namespace {

// Format bit b (0 = least significant) of the copy around the top-left
// finder: down column 8 over rows 0..8, then left along row 8, both stepping
// over the timing pattern.
constexpr int kFormatFirstX[15] = {8, 8, 8, 8, 8, 8, 8, 8, 7, 5, 4, 3, 2, 1, 0};
constexpr int kFormatFirstY[15] = {0, 1, 2, 3, 4, 5, 7, 8, 8, 8, 8, 8, 8, 8, 8};

}  // namespace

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

int InfoCells(int version, CellPosition (&cells)[kMaxInfoCells]) {
    const int s = SymbolSide(version);
    int count = 0;
    for (int b = 0; b < 15; ++b) {
        cells[count++] = {kFormatFirstX[b], kFormatFirstY[b]};
        cells[count++] = b < 8 ? CellPosition{s - 1 - b, 8} : CellPosition{8, s - 15 + b};
    }
    cells[count++] = {8, s - 8};
    if (version >= 7) {
        for (int i = 0; i < 18; ++i) {
            cells[count++] = {s - 11 + i % 3, i / 3};
            cells[count++] = {i / 3, s - 11 + i % 3};
        }
    }
    return count;
}

}  // namespace vqqr

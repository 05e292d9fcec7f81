#include "matrix/matrix.h"

namespace vqqr {
namespace {

// Cells from .. to - 1 of InfoCells, each dark where its bit of `values`
// (InfoValues) is set.
void DrawInfoCells(const QREncodeParams &params, MatrixWorkspace &ws, int from, int to, uint64_t values, uint8_t dark,
                   uint8_t light) {
    CellPosition cells[kMaxInfoCells];
    const int count = InfoCells(params.version, cells);
    for (int i = from; i < to && i < count; ++i) {
        Cell(ws.matrix, cells[i].x, cells[i].y) = (values >> InfoCellSource(i)) & 1 ? dark : light;
    }
}

}  // namespace

// Both copies of the format bits and the dark module.
void DrawFormatInfo(const QREncodeParams &params, MatrixWorkspace &ws, uint8_t dark, uint8_t light) {
    const uint64_t values = InfoValues(kFormatBits[params.maskPattern + 8 * params.ecLevel], 0);
    DrawInfoCells(params, ws, 0, kFormatInfoCells + 1, values, dark, light);
}

void DrawVersionInfo(const QREncodeParams &params, MatrixWorkspace &ws, uint8_t dark, uint8_t light) {
    if (params.version < 7) return;
    DrawInfoCells(params, ws, kFormatInfoCells + 1, kMaxInfoCells, InfoValues(0, kVersionBits[params.version]), dark,
                  light);
}

}  // namespace vqqr

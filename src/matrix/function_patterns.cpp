#include "matrix/matrix.h"

namespace vqqr {

namespace {

void FillRect(uint8_t *m, int x0, int y0, int x1, int y1, uint8_t value) {
    for (int x = x0; x <= x1; ++x) {
        for (int y = y0; y <= y1; ++y) Cell(m, x, y) = value;
    }
}

void DrawFinderPattern(SymbolWorkspace &ws, int left, int top, uint8_t dark, uint8_t light) {
    FillRect(ws.matrix, left, top, left + 6, top + 6, dark);
    FillRect(ws.matrix, left + 1, top + 1, left + 5, top + 5, light);
    FillRect(ws.matrix, left + 2, top + 2, left + 4, top + 4, dark);
}

// The three centres that fall inside finder patterns are skipped.
void DrawAlignmentPatterns(const QREncodeParams &params, SymbolWorkspace &ws, uint8_t dark,
                           uint8_t light) {
    if (params.version < 2) return;
    const uint32_t *centres = kAlignmentCentres[params.version - 2];
    const int n = AlignmentCentreCount(params.version);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if ((i == 0 && j == 0) || (i == n - 1 && j == 0) || (i == 0 && j == n - 1)) continue;
            const int cx = static_cast<int>(centres[j]);
            const int cy = static_cast<int>(centres[i]);
            FillRect(ws.matrix, cx - 2, cy - 2, cx + 2, cy + 2, dark);
            FillRect(ws.matrix, cx - 1, cy - 1, cx + 1, cy + 1, light);
            Cell(ws.matrix, cx, cy) = dark;
        }
    }
}

}  // namespace

void DrawFunctionPatterns(const QREncodeParams &params, SymbolWorkspace &ws, uint8_t dark,
                          uint8_t light) {
    uint8_t *m = ws.matrix;
    const int s = SymbolSide(params.version);
    DrawFinderPattern(ws, 0, 0, dark, light);
    DrawFinderPattern(ws, s - 7, 0, dark, light);
    DrawFinderPattern(ws, 0, s - 7, dark, light);

    FillRect(m, 7, 0, 7, 7, light);
    FillRect(m, 0, 7, 7, 7, light);
    FillRect(m, s - 8, 0, s - 8, 7, light);
    FillRect(m, s - 8, 7, s - 1, 7, light);
    FillRect(m, 7, s - 8, 7, s - 1, light);
    FillRect(m, 0, s - 8, 7, s - 8, light);

    for (int i = 8; i <= s - 9; ++i) {
        const uint8_t value = i % 2 == 0 ? dark : light;
        Cell(m, 6, i) = value;
        Cell(m, i, 6) = value;
    }

    DrawAlignmentPatterns(params, ws, dark, light);

    FillRect(m, s - 8, 8, s - 1, 8, dark);
    FillRect(m, 8, s - 8, 8, s - 1, dark);  // (8, s - 8) is the dark module
    FillRect(m, 8, 0, 8, 5, dark);
    FillRect(m, 8, 7, 8, 8, dark);
    FillRect(m, 0, 8, 5, 8, dark);
    FillRect(m, 7, 8, 7, 8, dark);

    if (params.version >= 7) {
        FillRect(m, s - 11, 0, s - 9, 5, dark);
        FillRect(m, 0, s - 11, 5, s - 9, dark);
    }
}

}  // namespace vqqr

#include "matrix/matrix.h"

namespace vqqr {

const uint32_t kAlignmentCentres[39][7] = {
    {6, 18},                          // 2
    {6, 22},                          // 3
    {6, 26},                          // 4
    {6, 30},                          // 5
    {6, 34},                          // 6
    {6, 22, 38},                      // 7
    {6, 24, 42},                      // 8
    {6, 26, 46},                      // 9
    {6, 28, 50},                      // 10
    {6, 30, 54},                      // 11
    {6, 32, 58},                      // 12
    {6, 34, 62},                      // 13
    {6, 26, 46, 66},                  // 14
    {6, 26, 48, 70},                  // 15
    {6, 26, 50, 74},                  // 16
    {6, 30, 54, 78},                  // 17
    {6, 30, 56, 82},                  // 18
    {6, 30, 58, 86},                  // 19
    {6, 34, 62, 90},                  // 20
    {6, 28, 50, 72, 94},              // 21
    {6, 26, 50, 74, 98},              // 22
    {6, 30, 54, 78, 102},             // 23
    {6, 28, 54, 80, 106},             // 24
    {6, 32, 58, 84, 110},             // 25
    {6, 30, 58, 86, 114},             // 26
    {6, 34, 62, 90, 118},             // 27
    {6, 26, 50, 74, 98, 122},         // 28
    {6, 30, 54, 78, 102, 126},        // 29
    {6, 26, 52, 78, 104, 130},        // 30
    {6, 30, 56, 82, 108, 134},        // 31
    {6, 34, 60, 86, 112, 138},        // 32
    {6, 30, 58, 86, 114, 142},        // 33
    {6, 34, 62, 90, 118, 146},        // 34
    {6, 30, 54, 78, 102, 126, 150},   // 35
    {6, 24, 50, 76, 102, 128, 154},   // 36
    {6, 28, 54, 80, 106, 132, 158},   // 37
    {6, 32, 58, 84, 110, 136, 162},   // 38
    {6, 26, 54, 82, 110, 138, 166},   // 39
    {6, 30, 58, 86, 114, 142, 170},   // 40
};

namespace {

void FillRect(uint8_t *m, int x0, int y0, int x1, int y1, uint8_t value) {
    for (int x = x0; x <= x1; ++x) {
        for (int y = y0; y <= y1; ++y) Cell(m, x, y) = value;
    }
}

}  // namespace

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
    int n = 0;
    while (n < 7 && centres[n] != 0) ++n;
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

#include "matrix/matrix.h"

namespace vqqr {

namespace {

// Both corners are inclusive, and nothing is clipped, so callers must stay inside the matrix.
// Cells of equal x are contiguous: (x, y) lives at x * kMatrixSide + y.
constexpr void FillRect(uint8_t *m, int x0, int y0, int x1, int y1, uint8_t value) {
    for (int x = x0; x <= x1; ++x) {
        for (int y = y0; y <= y1; ++y) m[x * kMatrixSide + y] = value;
    }
}

// Three nested squares of side 7, 5 and 3, each painted over the last, leave a dark ring, a light
// ring and a dark core.
constexpr void DrawFinderPattern(uint8_t *m, int left, int top, uint8_t dark, uint8_t light) {
    FillRect(m, left, top, left + 6, top + 6, dark);
    FillRect(m, left + 1, top + 1, left + 5, top + 5, light);
    FillRect(m, left + 2, top + 2, left + 4, top + 4, dark);
}

// The three centres that fall inside finder patterns are skipped.
constexpr void DrawAlignmentPatterns(uint8_t *m, int version, uint8_t dark, uint8_t light) {
    if (version < 2) return;
    // Version 1 has no alignment patterns, so the table starts at version 2.
    const uint32_t *centres = kAlignmentCentres[version - 2];
    const int n = AlignmentCentreCount(version);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (AlignmentCentreInFinder(i, j, n)) continue;
            const int cx = static_cast<int>(centres[j]);
            const int cy = static_cast<int>(centres[i]);
            FillRect(m, cx - 2, cy - 2, cx + 2, cy + 2, dark);
            FillRect(m, cx - 1, cy - 1, cx + 1, cy + 1, light);
            m[cx * kMatrixSide + cy] = dark;
        }
    }
}

// The function patterns in the order of their fast twin, DrawFunctionPlanes
// (planes.cpp); the alignment patterns last, over the timing pattern.
constexpr void DrawPatterns(uint8_t *m, int version, uint8_t dark, uint8_t light) {
    const int s = SymbolSide(version);
    // The finders at the top-left, top-right and bottom-left corners.
    DrawFinderPattern(m, 0, 0, dark, light);
    DrawFinderPattern(m, s - 7, 0, dark, light);
    DrawFinderPattern(m, 0, s - 7, dark, light);

    // Their separators: a light column and row along each finder's inner
    // sides.
    FillRect(m, 7, 0, 7, 7, light);
    FillRect(m, 0, 7, 7, 7, light);
    FillRect(m, s - 8, 0, s - 8, 7, light);
    FillRect(m, s - 8, 7, s - 1, 7, light);
    FillRect(m, 7, s - 8, 7, s - 1, light);
    FillRect(m, 0, s - 8, 7, s - 8, light);

    // Timing: column 6 and row 6 from 8 to s - 9, dark at even positions.
    for (int i = 8; i <= s - 9; ++i) {
        const uint8_t value = i % 2 == 0 ? dark : light;
        m[6 * kMatrixSide + i] = value;
        m[i * kMatrixSide + 6] = value;
    }

    // Alignment patterns.
    DrawAlignmentPatterns(m, version, dark, light);

    // The format and version areas and the dark module, reserved dark.
    CellPosition cells[kMaxInfoCells]{};
    const int count = InfoCells(version, cells);
    for (int i = 0; i < count; ++i) m[cells[i].x * kMatrixSide + cells[i].y] = dark;
}

// The patterns of versions 1..3 leave free exactly the cells that
// IsSmallSymbolFunctionCell names, on which the mask scorer's tables rest.
constexpr bool SmallPatternsMatchTheirLayout() {
    for (int v = 1; v <= kSmallVersions; ++v) {
        uint8_t m[kSmallSide * kMatrixSide]{};
        // kModuleLight stands for "untouched", so the check relies on both function values
        // differing from it.
        for (uint8_t &cell : m) cell = kModuleLight;
        DrawPatterns(m, v, kFunctionDark, kFunctionLight);
        const int s = SymbolSide(v);
        for (int x = 0; x < s; ++x) {
            for (int y = 0; y < s; ++y) {
                // Equality is the failure case: the cell is either untouched yet named as a
                // function cell, or drawn yet not named.
                if ((m[x * kMatrixSide + y] == kModuleLight) == IsSmallSymbolFunctionCell(v, x, y)) return false;
            }
        }
    }
    return true;
}
static_assert(SmallPatternsMatchTheirLayout(), "IsSmallSymbolFunctionCell disagrees with the drawn patterns");

}  // namespace

// Cells outside the patterns keep whatever ws.matrix already held.
void DrawFunctionPatterns(const QREncodeParams &params, MatrixWorkspace &ws, uint8_t dark,
                          uint8_t light) {
    DrawPatterns(ws.matrix, params.version, dark, light);
}

}  // namespace vqqr

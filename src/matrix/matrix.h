// Symbol matrix: function patterns, placement of the codeword bits, format
// and version information, mask patterns and mask selection. All positions
// are (x, y) = (column, row) from the top-left corner of the symbol.
#pragma once

#include <cstdint>

#include "core/cpu.h"
#include "core/workspace.h"
#include "matrix/info_bits.h"

namespace vqqr {

// ISO/IEC 18004 Annex E: alignment pattern centre coordinates, versions 2..40
// (row version - 2), ascending, zero-filled.
inline constexpr uint32_t kAlignmentCentres[39][7] = {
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

// Centres of a version's alignment patterns: none for version 1.
constexpr int AlignmentCentreCount(int version) {
    if (version < 2) return 0;
    int n = 0;
    while (n < 7 && kAlignmentCentres[version - 2][n] != 0) ++n;
    return n;
}

// True for the pairs of centres (row i, column j of the n x n grid of
// centres) that fall inside a finder pattern, where no alignment pattern is
// drawn: the top-left, top-right and bottom-left corners of the grid.
constexpr bool AlignmentCentreInFinder(int i, int j, int n) {
    return (i == 0 && j == 0) || (i == n - 1 && j == 0) || (i == 0 && j == n - 1);
}

// v / 7 + 2 centres, the first at 6 and the last at S - 7, all even, ascending
// and evenly spaced from the second on.
constexpr bool AlignmentCentresSpanTheSymbol() {
    for (int v = 2; v <= kMaxVersion; ++v) {
        const uint32_t *c = kAlignmentCentres[v - 2];
        const int n = AlignmentCentreCount(v);
        if (n != v / 7 + 2 || c[0] != 6 || c[n - 1] != static_cast<uint32_t>(SymbolSide(v) - 7)) return false;
        for (int i = 1; i < n; ++i) {
            if (c[i] % 2 != 0 || c[i] <= c[i - 1]) return false;
            if (i >= 2 && c[i] - c[i - 1] != c[n - 1] - c[n - 2]) return false;
        }
    }
    return true;
}
static_assert(AlignmentCentresSpanTheSymbol(), "kAlignmentCentres: a row breaks the layout of Annex E");

// ISO/IEC 18004 Table 1: remainder bits, by version (entry 0 unused).
inline constexpr uint32_t kRemainderBits[41] = {
    0,                                 // unused
    0, 7, 7, 7, 7, 7,                  // 1..6
    0, 0, 0, 0, 0, 0, 0,               // 7..13
    3, 3, 3, 3, 3, 3, 3,               // 14..20
    4, 4, 4, 4, 4, 4, 4,               // 21..27
    3, 3, 3, 3, 3, 3, 3,               // 28..34
    0, 0, 0, 0, 0, 0,                  // 35..40
};

// Modules left free by the function patterns and the format and version
// areas: the finders with their separators, the timing patterns, the
// alignment patterns less the timing modules that those on row or column 6
// cover, 31 format modules with the dark module, 36 version modules from
// version 7 on.
constexpr int DataModules(int version) {
    const int s = SymbolSide(version);
    const int n = AlignmentCentreCount(version);
    int modules = s * s - 3 * 64 - 2 * (s - 16) - 31;
    if (n > 0) modules -= 25 * (n * n - 3) - 10 * (n - 2);
    if (version >= 7) modules -= 36;
    return modules;
}

// Versions 1..3 lay out their function patterns alike: the finders with
// their separators and the format areas, the timing patterns and, from
// version 2, one alignment pattern centred at (S - 7, S - 7). True for the
// cells that DrawFunctionPatterns draws there.
inline constexpr int kSmallVersions = 3;
inline constexpr int kSmallSide = SymbolSide(kSmallVersions);

constexpr bool IsSmallSymbolFunctionCell(int version, int x, int y) {
    const int s = SymbolSide(version);
    if (x == 6 || y == 6) return true;
    if ((x <= 8 || x >= s - 8) && y <= 8) return true;
    if (x <= 8 && y >= s - 8) return true;
    const int c = s - 7;
    return version >= 2 && x >= c - 2 && x <= c + 2 && y >= c - 2 && y <= c + 2;
}

constexpr bool SmallSymbolsFreeTheDataModules() {
    for (int v = 1; v <= kSmallVersions; ++v) {
        const int s = SymbolSide(v);
        int free = 0;
        for (int x = 0; x < s; ++x) {
            for (int y = 0; y < s; ++y) free += !IsSmallSymbolFunctionCell(v, x, y);
        }
        if (free != DataModules(v)) return false;
    }
    return true;
}
static_assert(SmallSymbolsFreeTheDataModules(), "IsSmallSymbolFunctionCell disagrees with DataModules");

// Finders, separators, timing and alignment patterns; format and version
// areas and the dark module reserved with dark.
void DrawFunctionPatterns(const QREncodeParams &params, MatrixWorkspace &ws, uint8_t dark,
                          uint8_t light);

// Expands ws.codewords MSB first into one 0/1 byte per bit, then the zero
// remainder bits; returns the number of entries written.
uint32_t FillBitSequence(const QREncodeParams &params, const SymbolWorkspace &ws,
                         uint8_t *bitSequence);
// Walks the two-column zig-zag from the bottom-right corner and writes the
// bits into the cells that DrawFunctionPatterns leaves free, all of which
// still hold kModuleLight.
void PlaceCodewordBits(const QREncodeParams &params, MatrixWorkspace &ws, uint8_t dark,
                       uint8_t light, const uint8_t *bitSequence, uint32_t bitsLength);

// The cells that DrawFormatInfo and DrawVersionInfo write: format bit b
// (0 = least significant) of the copy around the top-left finder runs down
// column 8 over rows 0..8, then left along row 8, both stepping over the
// timing pattern; the second copy runs left along row 8 from column s - 1
// (bits 0..7), then down column 8 from row s - 7 (bits 8..14); (8, s - 8)
// is the dark module. Version bit i goes to (s - 11 + i mod 3, i div 3)
// beside the top-right finder and to the transposed cell above the
// bottom-left finder.
struct CellPosition {
    int x, y;
};
inline constexpr int kFormatBitCount = 15;
inline constexpr int kVersionBitCount = 18;
inline constexpr CellPosition kFormatFirstCopy[kFormatBitCount] = {
    {8, 0}, {8, 1}, {8, 2}, {8, 3}, {8, 4}, {8, 5}, {8, 7}, {8, 8},
    {7, 8}, {5, 8}, {4, 8}, {3, 8}, {2, 8}, {1, 8}, {0, 8},
};
constexpr CellPosition FormatSecondCopy(int bit, int s) { return bit < 8 ? CellPosition{s - 1 - bit, 8} : CellPosition{8, s - 15 + bit}; }
constexpr CellPosition DarkModule(int s) { return {8, s - 8}; }
constexpr CellPosition VersionTopRight(int bit, int s) { return {s - 11 + bit % 3, bit / 3}; }
constexpr CellPosition VersionBottomLeft(int bit, int s) { return {bit / 3, s - 11 + bit % 3}; }

// The cells that DrawFormatInfo and DrawVersionInfo write at a version:
// cells 2b and 2b + 1 carry format bit b, cell 30 is the dark module, cells
// 31 + 2i and 32 + 2i carry version bit i (from version 7). Returns their
// number.
inline constexpr int kFormatInfoCells = 2 * kFormatBitCount;
inline constexpr int kMaxInfoCells = kFormatInfoCells + 1 + 2 * kVersionBitCount;

constexpr int InfoCells(int version, CellPosition (&cells)[kMaxInfoCells]) {
    const int s = SymbolSide(version);
    int count = 0;
    for (int b = 0; b < kFormatBitCount; ++b) {
        cells[count++] = kFormatFirstCopy[b];
        cells[count++] = FormatSecondCopy(b, s);
    }
    cells[count++] = DarkModule(s);
    if (version >= 7) {
        for (int i = 0; i < kVersionBitCount; ++i) {
            cells[count++] = VersionTopRight(i, s);
            cells[count++] = VersionBottomLeft(i, s);
        }
    }
    return count;
}

// The information values of a symbol as one word: bits 0..14 the format
// bits, bit 15 the dark module (always set), bits 16..33 the version bits.
inline constexpr int kDarkModuleSource = kFormatBitCount;
inline constexpr int kVersionSource = kFormatBitCount + 1;
constexpr uint64_t InfoValues(uint32_t format, uint32_t versionBits) {
    return format | uint64_t{1} << kDarkModuleSource | static_cast<uint64_t>(versionBits) << kVersionSource;
}
// The bit of InfoValues that cell i of InfoCells carries: cell 31 (the
// first copy of version bit 0) carries bit 16.
constexpr int InfoCellSource(int i) {
    if (i < kFormatInfoCells) return i / 2;
    return i == kFormatInfoCells ? kDarkModuleSource : kVersionSource + (i - kFormatInfoCells - 1) / 2;
}

void DrawFormatInfo(const QREncodeParams &params, MatrixWorkspace &ws, uint8_t dark, uint8_t light);
void DrawVersionInfo(const QREncodeParams &params, MatrixWorkspace &ws, uint8_t dark,
                     uint8_t light);

// ISO/IEC 18004 Table 10: the mask conditions, i the row and j the column.
inline constexpr bool MaskCondition(uint32_t mask, int i, int j) {
    switch (mask) {
        case 0: return (i + j) % 2 == 0;
        case 1: return i % 2 == 0;
        case 2: return j % 3 == 0;
        case 3: return (i + j) % 3 == 0;
        case 4: return (i / 2 + j / 3) % 2 == 0;
        case 5: return (i * j) % 2 + (i * j) % 3 == 0;
        case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        case 7: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
        default: return false;
    }
}

// The masks, references 0..7; every mask condition repeats every 12 rows
// and every 12 columns.
inline constexpr uint16_t kMaskCount = 8;
inline constexpr int kMaskPeriod = 12;

// Inverts the 0/255 cells of the n x n region where the mask's condition holds.
void ApplyMask(uint8_t *matrix, int n, uint32_t mask);
// Cells above 128 become 255, all others 0.
void NormalizeMatrix(uint8_t *matrix, int n);

// The penalty score of a normalised n x n region, the library's own reading
// of the four terms of ISO/IEC 18004, counted cell by cell as the rules
// read: the reference of the mask scorers.
//   N1 PenaltyRuns: each row from the left and each column from the top cut
//      into maximal runs of equal cells; a run of L >= 5 adds L - 2.
//   N2 PenaltyBlocks: every 2 x 2 block of one colour, overlapping ones
//      too, adds 3.
//   N3 PenaltyFinderLike: in each row, then each column, a scan from t = 0
//      while t < n - 6 adds 40 where the seven cells from t read
//      dark-light-dark-dark-dark-light-dark and moves on 7, else moves on 1.
//   N4 PenaltyBalance: 10 * trunc(|50 - p| * 0.2) in double precision for a
//      dark share of p percent: 198 of 441 cells dark (44.9 %) give 10, 199
//      (45.1 %) give 0.
inline constexpr int32_t kBlockPenalty = 3;
inline constexpr int32_t kFinderPenalty = 40;
int32_t PenaltyRuns(const uint8_t *matrix, int n);
int32_t PenaltyBlocks(const uint8_t *matrix, int n);
int32_t PenaltyFinderLike(const uint8_t *matrix, int n);
int32_t PenaltyBalance(const uint8_t *matrix, int n);
int32_t PenaltyScore(const uint8_t *matrix, int n);

// Scores the eight masks as automatic selection takes them: candidate k is a
// copy of the matrix masked with k, taken before the format and version bits
// of mask k are drawn into the working matrix, so it holds the reserved
// value 10 there (k = 0) or the bits of mask k - 1, masked like data
// (k >= 1). Leaves params.maskPattern at 7 and the format and version bits
// of mask 7 drawn. The path is one that CpuCanRun accepts.
void ScoreMasks(QREncodeParams &params, MatrixWorkspace &ws, CpuPath path, int32_t (&score)[8]);
// The mask of lowest score; of equal scores the lower mask.
constexpr uint16_t LowestScoringMask(const int32_t (&score)[8]) {
    uint16_t mask = 0;
    for (uint16_t k = 1; k < 8; ++k) {
        if (score[mask] > score[k]) mask = k;
    }
    return mask;
}
// Applies params.maskPattern (0..7), or chooses the mask of lowest score and
// writes it there; then the format and version information.
void SelectAndApplyMask(QREncodeParams &params, MatrixWorkspace &ws, CpuPath path);

// The symbol that BuildModuleMatrix leaves in ws.matrix, built as bit lines
// from the first module: bit x of ws.darkCells.rows[y] is set where module
// (x, y) is dark, for x, y < S, and the bits past S are clear. On the way the
// function patterns, the codeword bits and automatic mask selection work on
// ws.darkCells and ws.maskableCells in both directions, as the mask scorer
// reads them; the byte matrix is not built. Writes params.maskPattern as
// SelectAndApplyMask does, and the 9 bytes of ws.codewords after the last
// codeword. Always kResultOk.
ResultCode BuildModulePlanes(QREncodeParams &params, SymbolWorkspace &ws, CpuPath path);

}  // namespace vqqr

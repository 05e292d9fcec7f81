// Symbol matrix: function patterns, placement of the codeword bits, format
// and version information, mask patterns and mask selection. All positions
// are (x, y) = (column, row) from the top-left corner of the symbol.
#pragma once

#include <cstdint>

#include "core/workspace.h"
#include "matrix/info_bits.h"

namespace vqqr {

// ISO/IEC 18004 Annex E: alignment pattern centre coordinates, versions 2..40
// (row version - 2), ascending, zero-filled.
extern const uint32_t kAlignmentCentres[39][7];
// ISO/IEC 18004 Table 1: remainder bits, by version (entry 0 unused).
extern const uint32_t kRemainderBits[41];


void DrawFinderPattern(SymbolWorkspace &ws, int left, int top, uint8_t dark, uint8_t light);
void DrawAlignmentPatterns(const QREncodeParams &params, SymbolWorkspace &ws, uint8_t dark,
                           uint8_t light);
// Finders, separators, timing and alignment patterns; format and version
// areas and the dark module reserved with dark.
void DrawFunctionPatterns(const QREncodeParams &params, SymbolWorkspace &ws, uint8_t dark,
                          uint8_t light);

// Expands ws.codewords MSB first into one 0/1 byte per bit, then the zero
// remainder bits; returns the number of entries written.
uint32_t FillBitSequence(const QREncodeParams &params, const SymbolWorkspace &ws,
                         uint8_t *bitSequence);
// Walks the two-column zig-zag from the bottom-right corner and writes the
// bits into the cells that still hold kModuleLight.
void PlaceCodewordBits(const QREncodeParams &params, SymbolWorkspace &ws, uint8_t dark,
                       uint8_t light, const uint8_t *bitSequence, uint32_t bitsLength);

void DrawFormatInfo(const QREncodeParams &params, SymbolWorkspace &ws, uint8_t dark, uint8_t light);
void DrawVersionInfo(const QREncodeParams &params, SymbolWorkspace &ws, uint8_t dark,
                     uint8_t light);

// Inverts the 0/255 cells of the n x n region where the mask's condition holds.
void ApplyMask(uint8_t *matrix, int n, uint32_t mask);
// Cells above 128 become 255, all others 0.
void NormalizeMatrix(uint8_t *matrix, int n);

// A normalised n x n region as bit lines: bit i of a row (column) is set when
// the cell in column (row) i is dark. Lines hold up to 192 cells.
inline constexpr int kLineWords = 3;
struct PackedRegion {
    int n;
    uint64_t rows[kMatrixSide][kLineWords];
    uint64_t columns[kMatrixSide][kLineWords];
};
void PackRegion(const uint8_t *matrix, int n, PackedRegion &region);
// Fills the rows from the columns.
void TransposeLines(PackedRegion &region);
// The candidate that automatic selection scores for a mask: the matrix as it
// stands, masked as ApplyMask does and normalised as NormalizeMatrix does,
// packed straight into bit lines. Cells hold 0, 10, 200 or 255.
void PackMaskedCandidate(const uint8_t *matrix, int n, uint32_t mask, PackedRegion &region);

// The four penalty terms: runs of five or more equal cells in rows and
// columns, L - 2 each (N1); 2 x 2 blocks of one colour, 3 each (N2);
// dark-light-dark-dark-dark-light-dark in rows and columns, 40 each, the scan
// of a line resuming seven cells after each hit (N3); 10 for every full 5 %
// the dark share lies away from 50 % (N4).
int32_t PenaltyRuns(const PackedRegion &region);
int32_t PenaltyBlocks(const PackedRegion &region);
int32_t PenaltyFinderLike(const PackedRegion &region);
int32_t PenaltyBalance(const PackedRegion &region);
// N1 + N2 + N3 + N4 over a normalised n x n region.
int32_t PenaltyScore(const PackedRegion &region);
int32_t PenaltyScore(const uint8_t *matrix, int n);
// Scores the eight masks on copies of the matrix, as automatic selection does;
// leaves params.maskPattern at 7 and the format bits of mask 7 drawn.
void ScoreMasks(QREncodeParams &params, SymbolWorkspace &ws, int32_t score[8]);
// Applies params.maskPattern (0..7), or chooses the mask of lowest score and
// writes it there; then the format and version information.
void SelectAndApplyMask(QREncodeParams &params, SymbolWorkspace &ws);

}  // namespace vqqr

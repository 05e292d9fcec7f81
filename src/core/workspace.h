// The working record of one encode call and the values of its module matrix.
#pragma once

#include <cstdint>

#include "VqQREncode.h"

namespace vqqr {

inline constexpr uint16_t kMaxVersion = 40;  // versions 1..40; kVersionAuto (0) until chosen

// Digits that fill a version 40-L symbol: no longer input fits any symbol.
inline constexpr int32_t kMaxDataLength = 7089;
inline constexpr int kMaxFields = 8000;
inline constexpr int kMaxSegments = 300;
inline constexpr int kMaxCodewords = 4000;
inline constexpr int kMatrixSide = 177;  // side of a version 40 symbol
inline constexpr int kMatrixCells = kMatrixSide * kMatrixSide;

// Module values. Masking inverts only 0 and 255; every value in between marks
// a function module or a reserved area.
inline constexpr uint8_t kModuleDark = 0;
inline constexpr uint8_t kModuleLight = 255;  // also: a cell not assigned yet
inline constexpr uint8_t kFunctionDark = 10;
inline constexpr uint8_t kFunctionLight = 200;

// A marking of the cells of an n x n region as bit lines: bit x of rows[y]
// and bit y of columns[x] (bit i of a line is bit i % 64 of word i / 64)
// stand for cell (x, y). Lines hold up to 192 cells; the bits past n are
// clear.
inline constexpr int kLineWords = 3;
struct PackedRegion {
    int n;
    uint64_t rows[kMatrixSide][kLineWords];
    uint64_t columns[kMatrixSide][kLineWords];
};

// Everything one call works on. Cell (x, y), x the column and y the row from
// the top-left corner, is matrix[x * 177 + y].
struct SymbolWorkspace {
    uint16_t fieldValue[kMaxFields];  // bit fields in output order, MSB first (of 16 bits at most)
    uint8_t fieldBits[kMaxFields];   // their widths, 1..16
    int32_t fieldCount;
    int32_t countFieldIndex[kMaxSegments];  // field index of each segment's count field
    int32_t segmentCount;
    uint8_t codewords[kMaxCodewords];
    // Index of the byte being packed, then the data codeword count, then the
    // total codeword count after interleaving.
    int32_t codewordCount;
    // Sum of fieldBits[0..fieldCount - 1], kept up to date by every writer.
    int32_t fieldBitsTotal;
    // The symbol as bit lines: before a mask is chosen the cells drawn dark
    // (function patterns, reserved areas, dark codeword bits) and the free
    // cells that masking inverts, as the mask scorer reads them; at the end
    // the finished symbol's dark modules in darkCells.rows.
    PackedRegion darkCells;
    PackedRegion maskableCells;
};

// The workspace of the byte matrix, one byte a cell: BuildModuleMatrix and
// its stages, the plain twin of the bit lines that the tests hold the
// encoder to. The encode calls never build it.
struct MatrixWorkspace : SymbolWorkspace {
    uint8_t matrix[kMatrixCells];
};

inline uint8_t &Cell(uint8_t *matrix, int x, int y) { return matrix[x * kMatrixSide + y]; }
inline uint8_t Cell(const uint8_t *matrix, int x, int y) { return matrix[x * kMatrixSide + y]; }
// The cells of column x, from row 0 down.
inline uint8_t *Column(uint8_t *matrix, int x) { return matrix + x * kMatrixSide; }
inline const uint8_t *Column(const uint8_t *matrix, int x) { return matrix + x * kMatrixSide; }

// Side of a symbol in modules: 21 for version 1, 177 for version 40.
inline constexpr int SymbolSide(int version) { return 4 * version + 17; }


// Appends one bit field and keeps the running total.
inline void AppendField(SymbolWorkspace &ws, int32_t value, int bits) {
    ws.fieldValue[ws.fieldCount] = static_cast<uint16_t>(value);
    ws.fieldBits[ws.fieldCount] = static_cast<uint8_t>(bits);
    ++ws.fieldCount;
    ws.fieldBitsTotal += bits;
}

// The diagnostic sink: takes a message and does nothing with it.
inline void TraceMessage(const char *) {}

}  // namespace vqqr

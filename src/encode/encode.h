// Data encoding: character classes, segmentation into numeric, alphanumeric
// and byte segments, the segment encoders, version selection and packing of
// the bit fields into padded data codewords.
#pragma once

#include <cstdint>

#include "core/workspace.h"

namespace vqqr {

// Mode codes, also the codes of the character classes named after them.
inline constexpr int8_t kModeNumeric = 'N';
inline constexpr int8_t kModeAlphanumeric = 'A';
inline constexpr int8_t kModeByte = 'B';

// Mode indicators of the data stream.
inline constexpr int32_t kIndicatorNumeric = 1;
inline constexpr int32_t kIndicatorAlphanumeric = 2;
inline constexpr int32_t kIndicatorStructuredAppend = 3;
inline constexpr int32_t kIndicatorByte = 4;

// Data bits by ecLevel (rows M, L, H, Q) and version; column 0 repeats
// column 40 and is read while the version is still automatic.
extern const int32_t kDataCapacityBits[4][41];

int8_t ClassifyChar(uint8_t ch);
int32_t ClassRunLength(const uint8_t *data, int32_t length, int32_t start, int8_t charClass);
int8_t AlphanumericValue(uint8_t ch);

// Splits the input into segments and encodes each. 1, 513 or (internal
// inconsistency only) 0.
int32_t SegmentAndEncode(const QREncodeParams &params, SymbolWorkspace &ws);

int32_t AppendSegmentHeader(const QREncodeParams &params, SymbolWorkspace &ws, int8_t mode,
                            uint32_t count);
int32_t EncodeNumericSegment(const QREncodeParams &params, SymbolWorkspace &ws, int32_t start,
                             int32_t count);
int32_t EncodeAlphanumericSegment(const QREncodeParams &params, SymbolWorkspace &ws, int32_t start,
                                  int32_t count);
int32_t EncodeByteSegment(const QREncodeParams &params, SymbolWorkspace &ws, int32_t start,
                          int32_t count);

// Checks a fixed version or writes the smallest that holds the fields into
// params.version. 1 or 513.
ResultCode SelectVersion(QREncodeParams &params, const SymbolWorkspace &ws);
// Narrows the count fields, written at their widest, to the chosen version.
void ShrinkCountWidths(const QREncodeParams &params, SymbolWorkspace &ws);
// Packs the fields (terminator included) into codewords and pads them.
void PackCodewords(const QREncodeParams &params, SymbolWorkspace &ws);

}  // namespace vqqr

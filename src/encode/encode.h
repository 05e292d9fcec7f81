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

// ISO/IEC 18004 Table 7: data bits (8 x the data codewords) by ecLevel, rows
// in format-information level order M, L, H, Q, and version; column 0 repeats
// column 40 and is read while the version is still automatic.
inline constexpr int32_t kDataCapacityBits[4][41] = {
    {18672, 128,   224,   352,   512,   688,   864,   992,   1232,  1456,  1728,
     2032,  2320,  2672,  2920,  3320,  3624,  4056,  4504,  5016,  5352,
     5712,  6256,  6880,  7312,  8000,  8496,  9024,  9544,  10136, 10984,
     11640, 12328, 13048, 13800, 14496, 15312, 15936, 16816, 17728, 18672},
    {23648, 152,   272,   440,   640,   864,   1088,  1248,  1552,  1856,  2192,
     2592,  2960,  3424,  3688,  4184,  4712,  5176,  5768,  6360,  6888,
     7456,  8048,  8752,  9392,  10208, 10960, 11744, 12248, 13048, 13880,
     14744, 15640, 16568, 17528, 18448, 19472, 20528, 21616, 22496, 23648},
    {10208, 72,    128,   208,   288,   368,   480,   528,   688,   800,   976,
     1120,  1264,  1440,  1576,  1784,  2024,  2264,  2504,  2728,  3080,
     3248,  3536,  3712,  4112,  4304,  4768,  5024,  5288,  5608,  5960,
     6344,  6760,  7208,  7688,  7888,  8432,  8768,  9136,  9776,  10208},
    {13328, 104,   176,   272,   384,   496,   608,   704,   880,   1056,  1232,
     1440,  1648,  1952,  2088,  2360,  2600,  2936,  3176,  3560,  3880,
     4096,  4544,  4912,  5312,  5744,  6032,  6464,  6968,  7288,  7880,
     8264,  8920,  9368,  9848,  10288, 10832, 11408, 12016, 12656, 13328},
};

constexpr bool CapacitiesAreWholeCodewordsGrowingWithTheVersion() {
    for (const auto &row : kDataCapacityBits) {
        if (row[0] != row[40]) return false;
        for (int v = 1; v <= 40; ++v) {
            if (row[v] % 8 != 0 || (v > 1 && row[v] <= row[v - 1])) return false;
        }
    }
    return true;
}
static_assert(CapacitiesAreWholeCodewordsGrowingWithTheVersion(),
              "kDataCapacityBits: column 0 is column 40, whole codewords, growing with the version");

int8_t ClassifyChar(uint8_t ch);
int32_t ClassRunLength(const uint8_t *data, int32_t length, int32_t start, int8_t charClass);
int8_t AlphanumericValue(uint8_t ch);

// Splits the input into segments and encodes each. 1, 513 (at once for
// input longer than kMaxDataLength, which no symbol holds) or (internal
// inconsistency only) 0.
ResultCode SegmentAndEncode(const QREncodeParams &params, SymbolWorkspace &ws);
// The same, testing the mode rules at every run: the plain twin of the
// skips of SegmentAndEncode.
ResultCode SegmentAndEncodeRunByRun(const QREncodeParams &params, SymbolWorkspace &ws);

ResultCode AppendSegmentHeader(const QREncodeParams &params, SymbolWorkspace &ws, int8_t mode,
                               uint32_t count);
ResultCode EncodeNumericSegment(const QREncodeParams &params, SymbolWorkspace &ws, int32_t start,
                                int32_t count);
ResultCode EncodeAlphanumericSegment(const QREncodeParams &params, SymbolWorkspace &ws,
                                     int32_t start, int32_t count);
ResultCode EncodeByteSegment(const QREncodeParams &params, SymbolWorkspace &ws, int32_t start,
                             int32_t count);

// Checks a fixed version or writes the smallest that holds the fields into
// params.version. 1 or 513.
ResultCode SelectVersion(QREncodeParams &params, const SymbolWorkspace &ws);
// Narrows the count fields, written at their widest, to the chosen version.
void ShrinkCountWidths(const QREncodeParams &params, SymbolWorkspace &ws);
// Packs the fields (terminator included) into codewords and pads them.
void PackCodewords(const QREncodeParams &params, SymbolWorkspace &ws);
// The same a bit at a time: the plain twin of PackCodewords, built for the
// tests only (vqqr_plain_twins).
void PackCodewordsBitByBit(const QREncodeParams &params, SymbolWorkspace &ws);

}  // namespace vqqr

// The data modes of the stream (ISO/IEC 18004 Tables 2 and 3): mode codes,
// mode indicators and character count widths by version group. Shared by the
// files of src/encode only.
#pragma once

#include <cstdint>

#include "encode/encode.h"

namespace vqqr {

// Version groups of the count widths and of the segmentation thresholds:
// 0 for versions 1..9 (and the automatic 0), 1 for 10..26, 2 for 27..40.
inline constexpr int kVersionGroups = 3;
constexpr int VersionGroup(int version) { return version <= 9 ? 0 : version <= 26 ? 1 : 2; }

struct ModeInfo {
    int8_t mode;
    int32_t indicator;
    int countBits[kVersionGroups];  // by version group
};

inline constexpr ModeInfo kModes[] = {
    {kModeNumeric, kIndicatorNumeric, {10, 12, 14}},
    {kModeAlphanumeric, kIndicatorAlphanumeric, {9, 11, 13}},
    {kModeByte, kIndicatorByte, {8, 16, 16}},
};

// The entry of a mode code or of a mode indicator; null for any other value.
constexpr const ModeInfo *FindMode(int8_t mode) {
    for (const ModeInfo &m : kModes) {
        if (m.mode == mode) return &m;
    }
    return nullptr;
}
constexpr const ModeInfo *FindIndicator(int32_t indicator) {
    for (const ModeInfo &m : kModes) {
        if (m.indicator == indicator) return &m;
    }
    return nullptr;
}

// Width of a count field at a version; while the version is automatic, the
// widest width, that of the last group.
constexpr int CountBits(const ModeInfo &m, int version) {
    return m.countBits[version == kVersionAuto ? kVersionGroups - 1 : VersionGroup(version)];
}

// The longest segment of the mode whose header and data fit `bits` bits.
constexpr int32_t LongestSegment(const ModeInfo &m, int32_t bits, int countBits) {
    const int32_t dataBits = bits - 4 - countBits;
    switch (m.indicator) {
        case kIndicatorNumeric:
            return dataBits / 10 * 3 + (dataBits % 10 >= 7 ? 2 : dataBits % 10 >= 4 ? 1 : 0);
        case kIndicatorAlphanumeric: return dataBits / 11 * 2 + (dataBits % 11 >= 6 ? 1 : 0);
        default: return dataBits / 8;
    }
}

// Narrowing relies on the widest width being the last; a count value is
// written unmasked, so every group's width must hold the longest segment the
// largest symbol of the group can carry.
constexpr bool CountWidthsHoldEverySegment() {
    constexpr int kLastVersionOfGroup[kVersionGroups] = {9, 26, 40};
    for (const ModeInfo &m : kModes) {
        for (int g = 0; g < kVersionGroups; ++g) {
            if (g > 0 && m.countBits[g] < m.countBits[g - 1]) return false;
            for (int level = 0; level < 4; ++level) {
                const int32_t capacity = kDataCapacityBits[level][kLastVersionOfGroup[g]];
                if (LongestSegment(m, capacity, m.countBits[g]) >= (int32_t{1} << m.countBits[g])) {
                    return false;
                }
            }
        }
    }
    return true;
}
static_assert(CountWidthsHoldEverySegment(), "count widths too narrow, or the widest not last");

// The value of an alphanumeric-mode character (0..44); -1 for any other byte.
inline constexpr int8_t AlphanumericValueOf(int ch) {
    if (ch >= '0' && ch <= '9') return static_cast<int8_t>(ch - '0');
    if (ch >= 'A' && ch <= 'Z') return static_cast<int8_t>(ch - 'A' + 10);
    switch (ch) {
        case ' ': return 36;
        case '$': return 37;
        case '%': return 38;
        case '*': return 39;
        case '+': return 40;
        case '-': return 41;
        case '.': return 42;
        case '/': return 43;
        case ':': return 44;
        default: return -1;
    }
}

// The pad codewords that fill the data codewords after the stream, in turn
// from the first: 0xEC, 0x11, 0xEC, ...
inline constexpr uint8_t kPadCodewords[2] = {0xEC, 0x11};

}  // namespace vqqr

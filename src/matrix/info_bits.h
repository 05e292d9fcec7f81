// Format and version information sequences, computed from their BCH codes.
#pragma once

#include <array>
#include <cstdint>

namespace vqqr {

// Remainder of value * x^degree divided by the generator of that degree.
constexpr uint32_t BchRemainder(uint32_t value, uint32_t generator, int degree) {
    uint32_t r = value << degree;
    for (int bit = 31; bit >= degree; --bit) {
        if (r & (1u << bit)) r ^= generator << (bit - degree);
    }
    return r;
}

inline constexpr uint32_t kFormatGenerator = 0x537;    // x^10 + x^8 + x^5 + x^4 + x^2 + x + 1
inline constexpr uint32_t kFormatMask = 0x5412;        // 101010000010010
inline constexpr uint32_t kVersionGenerator = 0x1F25;  // x^12 + x^11 + x^10 + x^9 + x^8 + x^5 + x^2 + 1

// BCH(15,5) of the 5-bit format data (level indicator, mask reference), masked.
constexpr std::array<uint16_t, 32> BuildFormatBits() {
    std::array<uint16_t, 32> t{};
    for (uint32_t data = 0; data < 32; ++data) {
        t[data] = static_cast<uint16_t>(((data << 10) | BchRemainder(data, kFormatGenerator, 10)) ^
                                        kFormatMask);
    }
    return t;
}

// BCH(18,6) of the version number; zero for versions 1..6, which carry none.
constexpr std::array<uint32_t, 41> BuildVersionBits() {
    std::array<uint32_t, 41> t{};
    for (uint32_t v = 7; v <= 40; ++v) t[v] = (v << 12) | BchRemainder(v, kVersionGenerator, 12);
    return t;
}

// Indexed by maskPattern + 8 * ecLevel: entry 0 (M, mask 0) is 101010000010010.
inline constexpr std::array<uint16_t, 32> kFormatBits = BuildFormatBits();
// Indexed by version: entry 7 is 000111110010010100.
inline constexpr std::array<uint32_t, 41> kVersionBits = BuildVersionBits();

}  // namespace vqqr

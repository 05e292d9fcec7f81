// The bytes to encode: the TEXT argument as the shell passed it, the file of
// -r FILE, or all of standard input ("-"), the last two read in binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vqtool {

// No symbol holds more than 7089 input bytes (digits at version 40, level L),
// so reading stops one byte past this bound: a longer input is reported as
// "more than" it.
inline constexpr std::size_t kMaxInputBytes = 1u << 20;

struct InputSource {
    bool haveText = false;  // TEXT given (and not "-")
    std::string text;
    bool haveReadFrom = false;  // -r FILE given; "-" is standard input
    std::string readFrom;
    bool dash = false;  // TEXT "-": standard input, asked for by name
};

// Fills data with at most kMaxInputBytes + 1 bytes of the source; returns
// kExitOk or kExitIo after saying what could not be read.
int ReadInput(const InputSource &source, std::vector<uint8_t> &data);

}  // namespace vqtool

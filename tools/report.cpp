/*
 * Formats messages and prints them to standard error; Report picks the form from an Outcome and
 * hands back the exit status.
 */
#include "report.h"

#include <cstdio>

namespace vqtool {

void Error(const std::string &message) { std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str()); }

int UsageError(const std::string &message) {
    Error(message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    return kExitUsage;
}

int Report(const Outcome &outcome) {
    if (outcome.status == kExitOk) return kExitOk;
    // The status returned here is kExitUsage, whatever outcome.status holds.
    if (outcome.usage) return UsageError(outcome.message);
    Error(outcome.message);
    return outcome.status;
}

std::string Shown(const std::string &value) { return "'" + value + "'"; }

std::string ByteCount(uint64_t bytes) {
    constexpr std::size_t kGroup = 3;
    const std::string digits = std::to_string(bytes);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1048832 has 7, so before
        // i = 1 and i = 4. Without i > 0, 123456 would start with one.
        if (i > 0 && (digits.size() - i) % kGroup == 0) text += ',';
        text += digits[i];
    }
    return text + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace vqtool

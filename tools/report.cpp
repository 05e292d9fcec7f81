#include "report.h"

#include <cstdio>

namespace vqtool {

void Error(const std::string &message) { std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str()); }

int UsageError(const std::string &message) {
    Error(message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    return kExitUsage;
}

std::string Shown(const std::string &value) { return "'" + value + "'"; }

}  // namespace vqtool

// Prints the processor paths this build holds, those this processor runs,
// and the one the exports take, as "built: ...; runs: ...; chosen: NAME",
// and fails unless the chosen path is the fastest one that runs:
//   cpu_path                    the fastest path that CpuCanRun accepts
//   cpu_path PATH               that, and PATH (an emulated processor's)
//   cpu_path --cpuinfo FILE     that, and the path of the features on the
//                               flags line of FILE (Linux's /proc/cpuinfo),
//                               a reading of this processor of its own
// Exit status 0 when every check holds, 1 when one fails, 2 on bad arguments.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/cpu.h"

using namespace vqqr;

namespace {

std::optional<CpuPath> PathNamed(const char *name) {
    for (CpuPath path : kCpuPaths) {
        if (std::strcmp(CpuPathName(path), name) == 0) return path;
    }
    return std::nullopt;
}

// The features on the first "flags" line of a /proc/cpuinfo, under Linux's
// names; nothing when the file has no such line.
std::optional<CpuFeatures> FeaturesListed(const char *file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        CpuFeatures f;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::string flag;
        while (words >> flag) {
            f.avx2 |= flag == "avx2";
            f.bmi2 |= flag == "bmi2";
            f.popcnt |= flag == "popcnt";
            f.pclmul |= flag == "pclmulqdq";
            f.avx512f |= flag == "avx512f";
            f.avx512bw |= flag == "avx512bw";
            f.avx512vl |= flag == "avx512vl";
            f.avx512vbmi |= flag == "avx512vbmi";
            f.avx512vpopcntdq |= flag == "avx512_vpopcntdq";
            f.gfni |= flag == "gfni";
        }
        return f;
    }
    return std::nullopt;
}

bool Expect(CpuPath chosen, CpuPath expected, const char *why) {
    if (chosen == expected) return true;
    std::printf("FAILED: the exports choose %s, %s is %s\n", CpuPathName(chosen), why, CpuPathName(expected));
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    std::optional<CpuPath> expected;
    if (argc == 2) {
        expected = PathNamed(argv[1]);
    } else if (argc == 3 && std::strcmp(argv[1], "--cpuinfo") == 0) {
        if (const std::optional<CpuFeatures> listed = FeaturesListed(argv[2])) expected = ChooseCpuPath(*listed);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: cpu_path [PATH | --cpuinfo FILE]\n");
        return 2;
    }
    if (argc > 1 && !expected) {
        std::fprintf(stderr, "cpu_path: no path named by %s\n", argv[argc - 1]);
        return 2;
    }

    const CpuPath chosen = SelectCpuPath();
    CpuPath fastest = kBaselinePath;
    std::printf("built:");
    for (CpuPath path : kCpuPaths) {
        if (CpuPathBuilt(path)) std::printf(" %s", CpuPathName(path));
    }
    std::printf("; runs:");
    for (CpuPath path : kCpuPaths) {
        if (!CpuCanRun(path)) continue;
        std::printf(" %s", CpuPathName(path));
        fastest = path;
    }
    std::printf("; chosen: %s\n", CpuPathName(chosen));

    bool ok = Expect(chosen, fastest, "the fastest path this processor runs");
    if (expected) ok &= Expect(chosen, *expected, argc == 2 ? "this processor's path" : "the path of the listed flags");
    return ok ? 0 : 1;
}

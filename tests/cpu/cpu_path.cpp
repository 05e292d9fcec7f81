// Prints the processor paths this build holds, those this processor runs,
// and the one a call takes, as "built: ...; runs: ...; chosen: NAME".
#include <cstdio>

#include "core/cpu.h"

int main() {
    using namespace vqqr;
    std::printf("built:");
    for (CpuPath path : kCpuPaths) {
        if (CpuPathBuilt(path)) std::printf(" %s", CpuPathName(path));
    }
    std::printf("; runs:");
    for (CpuPath path : kCpuPaths) {
        if (CpuCanRun(path)) std::printf(" %s", CpuPathName(path));
    }
    std::printf("; chosen: %s\n", CpuPathName(SelectCpuPath()));
    return 0;
}

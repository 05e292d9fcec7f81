// The processor paths that a test runs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/cpu.h"

// The paths of this build that this processor runs; the others are named as
// not run, so that a log shows what a machine left out.
inline std::vector<vqqr::CpuPath> RunnablePaths() {
    using namespace vqqr;
    std::vector<CpuPath> paths;
    std::string ran, skipped;
    for (CpuPath path : kCpuPaths) {
        if (CpuCanRun(path)) {
            paths.push_back(path);
            ran += std::string(" ") + CpuPathName(path);
        } else {
            skipped += std::string(" ") + CpuPathName(path) + (CpuPathBuilt(path) ? " (processor)" : " (not built)");
        }
    }
    std::printf("paths run:%s; not run:%s\n", ran.c_str(), skipped.empty() ? " none" : skipped.c_str());
    return paths;
}

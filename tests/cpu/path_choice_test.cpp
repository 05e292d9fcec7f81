// The path that each real processor gets, from its features as the runtime
// reads them. Each row names the path of a build that holds every path (an
// x86 build with SSE2); a build without some path's bodies falls back to its
// baseline there.
#include <gtest/gtest.h>

#include <initializer_list>

#include "core/cpu.h"

using namespace vqqr;

namespace {

struct Processor {
    const char *name;
    CpuFeatures features;
    CpuPath path;
};

constexpr CpuFeatures Features(std::initializer_list<bool CpuFeatures::*> listed) {
    CpuFeatures f;
    for (bool CpuFeatures::*feature : listed) f.*feature = true;
    return f;
}

using F = CpuFeatures;
constexpr auto kHaswellFeatures = {&F::avx2, &F::bmi2, &F::popcnt, &F::pclmul};
// Skylake-X and Cascade Lake: AVX-512 F, CD, DQ, BW and VL only.
constexpr auto kSkylakeXFeatures = {&F::avx2,    &F::bmi2,     &F::popcnt,  &F::pclmul,
                                    &F::avx512f, &F::avx512bw, &F::avx512vl};
// Ice Lake, Tiger Lake, Sapphire Rapids and Zen 4: every feature of the avx512 path.
constexpr auto kIceLakeFeatures = {&F::avx2,       &F::bmi2,       &F::popcnt,          &F::pclmul,
                                   &F::avx512f,    &F::avx512bw,   &F::avx512vl,
                                   &F::avx512vbmi, &F::avx512vpopcntdq, &F::gfni};

const Processor kProcessors[] = {
    {"Core 2", Features({}), CpuPath::kSse2},
    {"Nehalem", Features({&F::popcnt}), CpuPath::kSse2},
    {"Westmere (PCLMULQDQ without AVX)", Features({&F::popcnt, &F::pclmul}), CpuPath::kSse2},
    {"Sandy Bridge, Ivy Bridge (AVX without AVX2)", Features({&F::popcnt, &F::pclmul}), CpuPath::kSse2},
    {"Tremont (GFNI without AVX)", Features({&F::popcnt, &F::pclmul, &F::gfni}), CpuPath::kSse2},
    {"Haswell", Features(kHaswellFeatures), CpuPath::kAvx2},
    {"Zen 1, Zen 2, Zen 3", Features(kHaswellFeatures), CpuPath::kAvx2},
    {"Alder Lake (GFNI without AVX-512)", Features({&F::avx2, &F::bmi2, &F::popcnt, &F::pclmul, &F::gfni}),
     CpuPath::kAvx2},
    {"Knights Landing (AVX-512 F without BW or VL)",
     Features({&F::avx2, &F::bmi2, &F::popcnt, &F::pclmul, &F::avx512f}), CpuPath::kAvx2},
    {"Skylake-X, Cascade Lake", Features(kSkylakeXFeatures), CpuPath::kAvx2},
    {"Cannon Lake (VBMI without VPOPCNTDQ or GFNI)",
     Features({&F::avx2, &F::bmi2, &F::popcnt, &F::pclmul, &F::avx512f, &F::avx512bw, &F::avx512vl, &F::avx512vbmi}),
     CpuPath::kAvx2},
    {"Ice Lake", Features(kIceLakeFeatures), CpuPath::kAvx512},
    {"Zen 4", Features(kIceLakeFeatures), CpuPath::kAvx512},
    {"Haswell in a virtual machine that hides AVX", Features({&F::bmi2, &F::popcnt, &F::pclmul}), CpuPath::kSse2},
    {"Haswell in a virtual machine that hides PCLMULQDQ", Features({&F::avx2, &F::bmi2, &F::popcnt}),
     CpuPath::kSse2},
    {"Ice Lake on a system that saves the ymm but not the zmm registers",
     Features({&F::avx2, &F::bmi2, &F::popcnt, &F::pclmul, &F::gfni}), CpuPath::kAvx2},
};

// The path of this build where the row names one it does not hold.
CpuPath InThisBuild(CpuPath path) { return CpuPathBuilt(path) ? path : kBaselinePath; }

}  // namespace

TEST(PathChoice, EachProcessorGetsItsPath) {
    for (const Processor &p : kProcessors) {
        EXPECT_STREQ(CpuPathName(ChooseCpuPath(p.features)), CpuPathName(InThisBuild(p.path))) << p.name;
        for (CpuPath faster : kCpuPaths) {
            if (faster > p.path) {
                EXPECT_FALSE(CpuFeaturesRun(faster, p.features)) << p.name << " " << CpuPathName(faster);
            }
        }
    }
}

// A virtual machine may hide any one feature: Ice Lake without it no longer
// gets the avx512 path, and without AVX2, POPCNT or PCLMULQDQ not the avx2
// path either.
TEST(PathChoice, IceLakeWithOneFeatureHiddenGetsNoAvx512) {
    int feature = 0;
    for (bool CpuFeatures::*hidden : kIceLakeFeatures) {
        CpuFeatures f = Features(kIceLakeFeatures);
        f.*hidden = false;
        const bool avx2Feature = hidden == &F::avx2 || hidden == &F::popcnt || hidden == &F::pclmul;
        const CpuPath path = avx2Feature ? CpuPath::kSse2 : CpuPath::kAvx2;
        EXPECT_STREQ(CpuPathName(ChooseCpuPath(f)), CpuPathName(InThisBuild(path))) << "feature " << feature++;
    }
}

TEST(PathChoice, ABuildRunsItsBaselineAnywhere) {
    EXPECT_EQ(ChooseCpuPath(CpuFeatures{}), kBaselinePath);
    EXPECT_TRUE(CpuPathBuilt(kBaselinePath));
}

// The processor paths of the fast stages, and the one place that chooses
// among them. The choice is a value that each call passes down; nothing is
// remembered between calls.
#pragma once

#include <cstdint>

// VQ_PORTABLE builds (CMake option VQ_PORTABLE) use no vector instructions
// of ours: neither intrinsics nor bodies built for another instruction set.
#if defined(__SSE2__) && !defined(VQ_PORTABLE)
#define VQ_SSE2 1
#else
#define VQ_SSE2 0
#endif
// Bodies built with gnu::target("avx2"), chosen per call where the processor
// has AVX2.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(VQ_PORTABLE)
#define VQ_AVX2 1
#else
#define VQ_AVX2 0
#endif
// Bodies built with gnu::target(VQ_AVX512_TARGET), chosen per call where the
// processor has all of its features.
#define VQ_AVX512 VQ_AVX2
#define VQ_AVX512_TARGET "avx2,bmi2,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vpopcntdq,gfni"

#if VQ_SSE2
#include <emmintrin.h>
#endif

// On functions that code built elsewhere calls (the exports): 32-bit Windows
// callers may keep the stack only 4-byte aligned, so such a function aligns
// it to 16 bytes for everything it calls. The 32-bit DLL's own code is built
// without -mstackrealign (src/CMakeLists.txt) and counts on that alignment.
#if defined(__i386__)
#define VQ_FOREIGN_ENTRY __attribute__((force_align_arg_pointer))
#else
#define VQ_FOREIGN_ENTRY
#endif

namespace vqqr {

enum class CpuPath : uint8_t {
    kPortable,  // plain C++: the only path of a VQ_PORTABLE build
    kSse2,      // 128-bit vectors: the baseline of x86-64 and of the 32-bit DLL
    kAvx2,      // 256-bit vectors, with POPCNT and PCLMULQDQ
    kAvx512,    // 512-bit vectors with AVX-512 F, BW, VL, VBMI, VPOPCNTDQ and GFNI, and BMI2
};

inline constexpr CpuPath kCpuPaths[] = {CpuPath::kPortable, CpuPath::kSse2, CpuPath::kAvx2, CpuPath::kAvx512};

constexpr const char *CpuPathName(CpuPath path) {
    switch (path) {
        case CpuPath::kPortable: return "portable";
        case CpuPath::kSse2: return "sse2";
        case CpuPath::kAvx2: return "avx2";
        case CpuPath::kAvx512: return "avx512";
    }
    return "?";
}

// The path that the bodies built for the compiler's own instruction set
// serve: sse2 where it has SSE2 (and the build is not portable), else portable.
inline constexpr CpuPath kBaselinePath = VQ_SSE2 ? CpuPath::kSse2 : CpuPath::kPortable;

// True when this build holds the path's bodies.
constexpr bool CpuPathBuilt(CpuPath path) {
    return path == kBaselinePath || (path == CpuPath::kAvx2 && VQ_AVX2) || (path == CpuPath::kAvx512 && VQ_AVX512);
}

// The features of a processor that the paths need, as the runtime reads them
// at start-up: AVX2 and AVX-512 count only where the operating system saves
// the 256- and 512-bit registers (and the mask registers), so a virtual
// machine that hides AVX, or a system that does not save the upper halves,
// shows a processor without them.
struct CpuFeatures {
    bool avx2 = false;
    bool bmi2 = false;
    bool popcnt = false;
    bool pclmul = false;
    bool avx512f = false;
    bool avx512bw = false;
    bool avx512vl = false;
    bool avx512vbmi = false;
    bool avx512vpopcntdq = false;
    bool gfni = false;
};

// True when a processor with these features runs the path's bodies, built
// here or not. The baseline paths need nothing beyond what the compiler
// assumes of every processor the build runs on.
constexpr bool CpuFeaturesRun(CpuPath path, const CpuFeatures &f) {
    switch (path) {
        case CpuPath::kPortable:
        case CpuPath::kSse2: return true;
        case CpuPath::kAvx2: return f.avx2 && f.popcnt && f.pclmul;
        case CpuPath::kAvx512:
            return CpuFeaturesRun(CpuPath::kAvx2, f) && f.bmi2 && f.avx512f && f.avx512bw && f.avx512vl &&
                   f.avx512vbmi && f.avx512vpopcntdq && f.gfni;
    }
    return false;
}

// The path of a processor with these features: the fastest that this build
// holds and they run, avx512, then avx2, then the baseline. On an x86-64
// build Haswell gets avx2, Ice Lake and Zen 4 avx512, Skylake-X avx2 (no
// AVX-512 VBMI), Sandy Bridge sse2 (AVX but no AVX2).
constexpr CpuPath ChooseCpuPath(const CpuFeatures &f) {
    if (CpuPathBuilt(CpuPath::kAvx512) && CpuFeaturesRun(CpuPath::kAvx512, f)) return CpuPath::kAvx512;
    if (CpuPathBuilt(CpuPath::kAvx2) && CpuFeaturesRun(CpuPath::kAvx2, f)) return CpuPath::kAvx2;
    return kBaselinePath;
}

// This processor's features, as the runtime read them at start-up; all false
// where this build holds no path that needs them.
inline CpuFeatures ReadCpuFeatures() {
    CpuFeatures f;
#if VQ_AVX2
    f.avx2 = __builtin_cpu_supports("avx2");
    f.bmi2 = __builtin_cpu_supports("bmi2");
    f.popcnt = __builtin_cpu_supports("popcnt");
    f.pclmul = __builtin_cpu_supports("pclmul");
    f.avx512f = __builtin_cpu_supports("avx512f");
    f.avx512bw = __builtin_cpu_supports("avx512bw");
    f.avx512vl = __builtin_cpu_supports("avx512vl");
    f.avx512vbmi = __builtin_cpu_supports("avx512vbmi");
    f.avx512vpopcntdq = __builtin_cpu_supports("avx512vpopcntdq");
    f.gfni = __builtin_cpu_supports("gfni");
#endif
    return f;
}

// True when the path is built and this processor can run it.
inline bool CpuCanRun(CpuPath path) { return CpuPathBuilt(path) && CpuFeaturesRun(path, ReadCpuFeatures()); }

// The path that the exports take on this processor.
inline CpuPath SelectCpuPath() { return ChooseCpuPath(ReadCpuFeatures()); }

}  // namespace vqqr

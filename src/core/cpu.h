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
    kAvx2,      // 256-bit vectors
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

// True when the path is built and this processor can run it, from its
// feature bits as the runtime reads them at start-up (AVX2 and AVX-512 count
// only where the operating system saves the 256- and 512-bit registers).
inline bool CpuCanRun(CpuPath path) {
    if (!CpuPathBuilt(path)) return false;
#if VQ_AVX2
    if (path == CpuPath::kAvx2) return __builtin_cpu_supports("avx2");
#endif
#if VQ_AVX512
    if (path == CpuPath::kAvx512) {
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
               __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vpopcntdq") &&
               __builtin_cpu_supports("gfni");
    }
#endif
    return true;
}

// The fastest path that this build holds and this processor runs: avx512,
// then avx2, then the baseline.
inline CpuPath SelectCpuPath() {
    if (CpuCanRun(CpuPath::kAvx512)) return CpuPath::kAvx512;
    return CpuCanRun(CpuPath::kAvx2) ? CpuPath::kAvx2 : kBaselinePath;
}

}  // namespace vqqr

// The header promises that a call needs under 32 KiB of the caller's stack.
// Each call runs on a thread whose stack is painted with a pattern first;
// the bytes below the thread function's frame that no longer hold the
// pattern are what the call used. Run on every processor path this machine
// runs (and, through the test command, under emulated older processors).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <thread>
#else
#include <pthread.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "VqImageRW.h"
#include "api/api.h"
#include "core/cpu.h"

using namespace vqqr;

namespace {

constexpr size_t kPromisedBytes = 32 * 1024;
constexpr size_t kThreadStackBytes = 256 * 1024;
constexpr uint8_t kPaint = 0xA5;

struct Call {
    CpuPath path;
    uint16_t targetBits;  // 0: EncodeRequest into a new picture; else a target of this depth
    ResultCode result = kResultFailed;
    uintptr_t top = 0;  // an address in the frame of the thread function, above the call's
};

// Version 40 with the automatic mask: the largest scoring and placement.
void RunCall(Call &call) {
    const std::string data(2331, 'q');
    QREncodeParams p;
    InitRequest(p);
    p.data = reinterpret_cast<const uint8_t *>(data.data());
    p.dataLength = static_cast<int32_t>(data.size());
    p.moduleSize = 3;
    if (call.targetBits == 0) {
        ImageRecord image;
        ImageInit(&image);
        call.result = EncodeRequest(&p, &image, nullptr, call.path);
        ImageFree(&image);
        return;
    }
    ImageRecord target;
    ImageInit(&target);
    target.width = 600;
    target.height = 600;
    target.bitCount = call.targetBits;
    if (ImageCreate(&target, static_cast<uint32_t>((target.bitCount * 600u + 31) / 32 * 4 * 600), 1024) != 1) return;
    std::memset(target.palette, 0x80, 1024);
    call.result = EncodeIntoImage(&p, &target, 1, 2, call.path);
    ImageFree(&target);
}

#ifdef _WIN32
// A Windows thread cannot be given a stack of the caller's, so it paints its
// own below its frame, a page at a time downwards: each write reaches at
// most the guard page below the committed part, which the system then
// commits. The painting function's own frame lies in the gap above the paint.
constexpr uintptr_t kPageBytes = 4096;
constexpr uintptr_t kGapBytes = 4096;

[[gnu::noinline]] void Paint(uintptr_t high) {
    for (uintptr_t page = high - kPageBytes; page >= high - kThreadStackBytes; page -= kPageBytes) {
        std::memset(reinterpret_cast<void *>(page), kPaint, kPageBytes);
    }
}

[[gnu::noinline]] uintptr_t LowestUnpainted(uintptr_t high) {
    const uint8_t *byte = reinterpret_cast<const uint8_t *>(high - kThreadStackBytes);
    while (reinterpret_cast<uintptr_t>(byte) < high && *byte == kPaint) ++byte;
    return reinterpret_cast<uintptr_t>(byte);
}

// The stack bytes a call used below the frame of the thread's function.
size_t StackUsed(Call &call) {
    uintptr_t lowest = 0;
    std::thread thread([&call, &lowest] {
        volatile uint8_t marker = 0;
        call.top = reinterpret_cast<uintptr_t>(&marker);
        const uintptr_t high = (call.top - kGapBytes) & ~(kPageBytes - 1);
        Paint(high);
        RunCall(call);
        lowest = LowestUnpainted(high);
    });
    thread.join();
    return call.top > lowest ? call.top - lowest : 0;
}
#else
void *ThreadMain(void *arg) {
    Call &call = *static_cast<Call *>(arg);
    volatile uint8_t marker = 0;
    call.top = reinterpret_cast<uintptr_t>(&marker);
    RunCall(call);
    return nullptr;
}

// The stack bytes a call used on a painted thread stack.
size_t StackUsed(Call &call) {
    std::vector<uint8_t> stack(kThreadStackBytes, kPaint);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack.data(), stack.size());
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, ThreadMain, &call), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    size_t lowest = 0;
    while (lowest < stack.size() && stack[lowest] == kPaint) ++lowest;
    const uintptr_t lowestAddress = reinterpret_cast<uintptr_t>(stack.data()) + lowest;
    return call.top > lowestAddress ? call.top - lowestAddress : 0;
}
#endif

}  // namespace

TEST(Stack, AVersion40CallStaysUnderThePromiseOnEveryPath) {
    for (CpuPath path : kCpuPaths) {
        if (!CpuCanRun(path)) {
            std::printf("%s: not run on this processor or build\n", CpuPathName(path));
            continue;
        }
        for (uint16_t bits : {0, 1, 4, 8, 24}) {
            Call call{path, bits};
            const size_t used = StackUsed(call);
            ASSERT_EQ(call.result, kResultOk) << CpuPathName(path) << " depth " << bits;
            EXPECT_GT(used, 0u);
            EXPECT_LT(used, kPromisedBytes) << CpuPathName(path) << " depth " << bits;
            std::printf("%s, %s: %zu bytes of stack\n", CpuPathName(path),
                        bits == 0 ? "new picture" : (std::to_string(bits) + "-bit target").c_str(), used);
        }
    }
}

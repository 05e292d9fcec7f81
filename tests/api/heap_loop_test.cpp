// A host's loop of VqQREncodeToImage, in a process of its own so that the
// heap is in the state the calls themselves leave it in: version 10 at 20
// pixels a module, whose temporary picture is 172 KB. With glibc's malloc
// the calls must reuse the pages the first calls took: a loop whose calls
// each grow the heap and trim it again (two brk calls, which leave its end
// where it was) pays the faults of the pages taken anew, and with them
// about three times the call itself.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VqImageRW.h"
#include "VqQREncode.h"

namespace {

constexpr uint16_t kModuleSize = 20;
constexpr uint16_t kMargin = 10;
constexpr uint32_t kSide = 57 * kModuleSize + 2 * kMargin;  // version 10
constexpr int kSettleCalls = 3;
constexpr int kLoopCalls = 50;

TEST(HeapLoop, ToImageLoopReusesItsPages) {
    const std::string data(200, 'q');  // version 10 at level M
    QREncodeParams p;
    VqQREncodeInit(&p);
    p.data = reinterpret_cast<const uint8_t *>(data.data());
    p.dataLength = static_cast<int32_t>(data.size());
    p.moduleSize = kModuleSize;
    p.marginLeft = p.marginRight = p.marginTop = p.marginBottom = kMargin;
    std::vector<uint8_t> pixels((kSide + 31) / 32 * 4 * kSide);
    uint8_t palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    ImageRecord target{};
    target.width = target.height = kSide;
    target.bitCount = 1;
    target.bits = pixels.data();
    target.palette = palette;

    for (int i = 0; i < kSettleCalls; ++i) ASSERT_EQ(VqQREncodeToImage(&p, &target, 0, 0), kResultOk);
    rusage before{}, after{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    for (int i = 0; i < kLoopCalls; ++i) ASSERT_EQ(VqQREncodeToImage(&p, &target, 0, 0), kResultOk);
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    // None here; a trimmed heap faults in at least one page a call.
    EXPECT_LT(after.ru_minflt - before.ru_minflt, kLoopCalls / 5) << "page faults in " << kLoopCalls << " calls";
}

}  // namespace

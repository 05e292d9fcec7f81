// A host's loop of VqQREncodeToImage, in a process of its own so that the
// heap is in the state the calls themselves leave it in, at 20 pixels a
// module: version 10, whose temporary picture is 172 KB, and version 40,
// 1.6 MB, which glibc's malloc maps on its own in a 32-bit process. The
// calls must reuse the pages the first calls took and leave the picture's
// pages untouched: a loop whose calls each grow the heap and trim it again
// (two brk calls, which leave its end where it was), or map a picture and
// write into it, pays the faults of the pages taken anew, and with them up
// to three times the call itself.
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
constexpr int kSettleCalls = 3;
constexpr int kLoopCalls = 50;

struct LoopCase {
    int version;
    size_t bytes;  // of byte-mode input that takes that version at level M
};

class HeapLoop : public testing::TestWithParam<LoopCase> {};

TEST_P(HeapLoop, ToImageLoopReusesItsPages) {
    const LoopCase c = GetParam();
    const std::string data(c.bytes, 'q');
    QREncodeParams p;
    VqQREncodeInit(&p);
    p.data = reinterpret_cast<const uint8_t *>(data.data());
    p.dataLength = static_cast<int32_t>(data.size());
    p.moduleSize = kModuleSize;
    p.marginLeft = p.marginRight = p.marginTop = p.marginBottom = kMargin;
    const uint32_t side = (4 * c.version + 17) * kModuleSize + 2 * kMargin;
    std::vector<uint8_t> pixels((side + 31) / 32 * 4 * side);
    uint8_t palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    ImageRecord target{};
    target.width = target.height = side;
    target.bitCount = 1;
    target.bits = pixels.data();
    target.palette = palette;

    for (int i = 0; i < kSettleCalls; ++i) ASSERT_EQ(VqQREncodeToImage(&p, &target, 0, 0), kResultOk);
    rusage before{}, after{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    for (int i = 0; i < kLoopCalls; ++i) ASSERT_EQ(VqQREncodeToImage(&p, &target, 0, 0), kResultOk);
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    // None here; a trimmed heap or a written mapping faults in at least one
    // page a call.
    EXPECT_LT(after.ru_minflt - before.ru_minflt, kLoopCalls / 5) << "page faults in " << kLoopCalls << " calls";
}

INSTANTIATE_TEST_SUITE_P(Versions, HeapLoop, testing::Values(LoopCase{10, 200}, LoopCase{40, 2331}),
                         [](const testing::TestParamInfo<LoopCase> &param) {
                             return "Version" + std::to_string(param.param.version);
                         });

}  // namespace

// Every result code through both exports, an injected failure of each
// allocation a call makes, and the bounded cost of requests that cannot
// succeed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "VqImageRW.h"
#include "VqQREncode.h"
#include "allocation_counter.h"
#include "support/fake_image_library.h"
#include "support/public_request.h"

namespace {

const std::string kText = "HELLO 2024";
constexpr uint32_t kSide = 21;  // kText gives a version 1 symbol
constexpr uint16_t kMargin = 10;
constexpr uint16_t kModuleSize = 4;
// 2 * 10 + 21 * 4 = 104 pixels a side.
constexpr uint32_t kPicture = 2 * kMargin + kSide * kModuleSize;
// A call's one allocation: the working storage, which holds the copy of
// the input.
constexpr int kWorkingStorage = 1;
// How many allocations a call makes. kWorkingStorage is that allocation's number, counted from 1,
// so it serves as failAt directly and, less one, as an index into sizes.
constexpr int kCallAllocations = 1;
const std::string kLongText(3000, 'A');

// A caller's 8-bit target with a grey-ramp palette, filled with a pattern.
struct Target {
    std::vector<uint8_t> bits;
    std::vector<uint8_t> palette;
    ImageRecord record{};

    // Rows are padded to 4 bytes: 21 pixels take (168 + 31) / 32 * 4 = 24 bytes. record points
    // into the two vectors, so it is valid only while this Target lives, and in a copy it would
    // still point into the original.
    Target(uint32_t width, uint32_t height) : bits(((8 * width + 31) / 32 * 4) * height), palette(4 * 256) {
        for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 37 + 11);
        for (size_t i = 0; i < 256; ++i) std::memset(&palette[4 * i], static_cast<int>(i), 3);
        record.width = width;
        record.height = height;
        record.bitCount = 8;
        record.bits = bits.data();
        record.palette = palette.data();
    }
};

// A record holding an earlier picture from the image library.
ImageRecord EarlierPicture() {
    ImageRecord image;
    ImageInit(&image);
    image.width = image.height = 8;
    image.bitCount = 1;
    // 8 rows of 1-bit pixels, each padded to 4 bytes, make 32 bytes; two palette entries of 4
    // bytes make 8.
    ImageCreate(&image, 32, 8);
    return image;
}

// Each test starts from a default image library state and must have released every image block by
// its end, so a test has to free each picture that a call leaves behind.
class Failure : public ::testing::Test {
protected:
    void SetUp() override { Fake() = FakeImageLibrary{}; }
    void TearDown() override { EXPECT_EQ(Fake().liveBlocks, 0) << "image storage leaked"; }
};

enum class Export { kEncode, kToImage };

// Runs one call with allocation failAt refused; the call's own allocations
// must all be released when it returns.
struct Outcome {
    ResultCode result;
    AllocationLog log;
    // Holds its blocks by plain pointer; whoever receives the Outcome frees them with ImageFree.
    ImageRecord image;      // VqQREncode's record, started with an earlier picture
    bool targetUntouched;   // VqQREncodeToImage's target
};

Outcome Call(Export which, const QREncodeParams &p, int failAt) {
    Outcome o{};
    ImageInit(&o.image);
    // 20 pixels larger each way than the picture, so 104 pixels placed at 5, 7 end at 109 and 111
    // of 124.
    Target target(kPicture + 20, kPicture + 20);
    const std::vector<uint8_t> before = target.bits;
    if (which == Export::kEncode) {
        o.image = EarlierPicture();
        // Armed only after the earlier picture, the target and its copy exist, so that just the
        // export's own allocations are counted and numbered.
        ArmAllocations(failAt);
        o.result = VqQREncode(&p, &o.image);
    } else {
        // o.image stays empty on this path, so the callers' checks for null blocks and their
        // ImageFree work for both exports.
        ArmAllocations(failAt);
        o.result = VqQREncodeToImage(&p, &target.record, 5, 7);
    }
    o.log = DisarmAllocations();
    o.targetUntouched = target.bits == before;
    return o;
}

// A clean run first proves that a call makes exactly one allocation, so the table below leaves
// none out. Each case then refuses one block and expects its result code, no leak and an unchanged
// target.
TEST_F(Failure, EachAllocationOfBothExports) {
    const QREncodeParams p = DefaultRequest(kText);
    for (Export which : {Export::kEncode, Export::kToImage}) {
        SCOPED_TRACE(which == Export::kEncode ? "VqQREncode" : "VqQREncodeToImage");
        Outcome clean = Call(which, p, 0);
        ASSERT_EQ(clean.result, kResultOk);
        ASSERT_EQ(clean.log.count, kCallAllocations);
        EXPECT_EQ(clean.log.live, 0);
        ImageFree(&clean.image);

        struct Case {
            const char *name;
            int failAt;
            bool failPixels;
            bool failPalette;
            ResultCode expected;
        };
        // The picture and its palette come from the image library and are not among the counted
        // allocations, so its flags refuse them while failAt stays 0.
        const Case cases[] = {
            {"working storage", kWorkingStorage, false, false, kResultNoMemory},
            {"picture", 0, true, false, kResultFailed},
            {"palette", 0, false, true, kResultFailed},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            Fake().failPixels = c.failPixels;
            Fake().failPalette = c.failPalette;
            const Outcome o = Call(which, p, c.failAt);
            // Cleared before the checks, so that the next export's clean run is not refused as
            // well.
            Fake().failPixels = Fake().failPalette = false;
            EXPECT_EQ(o.result, c.expected);
            EXPECT_EQ(o.log.live, 0) << "working storage leaked";
            EXPECT_EQ(Fake().liveBlocks, 0) << "image storage leaked";
            EXPECT_TRUE(o.targetUntouched);
            EXPECT_EQ(o.image.bits, nullptr);
            EXPECT_EQ(o.image.palette, nullptr);
            if (which == Export::kEncode && c.expected == kResultFailed) {
                EXPECT_EQ(o.image.width, kPicture) << "the size asked for is kept";
                EXPECT_EQ(o.image.height, kPicture);
                EXPECT_EQ(o.image.bitCount, 1);
            }
        }
    }
}

// The copy of the input grows the working storage by its bytes, and a long
// input's storage, refused, gives kResultNoMemory and leaves nothing behind.
TEST_F(Failure, InputCopyOfALongInput) {
    const QREncodeParams shortRequest = DefaultRequest(kText);
    const QREncodeParams p = DefaultRequest(kLongText);
    for (Export which : {Export::kEncode, Export::kToImage}) {
        SCOPED_TRACE(which == Export::kEncode ? "VqQREncode" : "VqQREncodeToImage");
        Outcome small = Call(which, shortRequest, 0);
        Outcome clean = Call(which, p, 0);
        ASSERT_EQ(clean.log.count, kCallAllocations);
        // 3000 - 10 = 2990 bytes. The difference is exact only if the rest of the storage has the
        // same size for both inputs, although their symbols differ in size.
        EXPECT_EQ(clean.log.sizes[kWorkingStorage - 1] - small.log.sizes[kWorkingStorage - 1],
                  kLongText.size() - kText.size())
            << "the input copy";
        EXPECT_EQ(clean.log.live, 0);
        ImageFree(&small.image);
        ImageFree(&clean.image);
        const Outcome o = Call(which, p, kWorkingStorage);
        EXPECT_EQ(o.result, kResultNoMemory);
        EXPECT_EQ(o.log.live, 0) << "working storage leaked";
        EXPECT_EQ(Fake().liveBlocks, 0) << "image storage leaked";
        EXPECT_TRUE(o.targetUntouched);
        EXPECT_EQ(o.image.bits, nullptr);
    }
}

TEST_F(Failure, EveryResultCodeThroughBothExports) {
    const std::string tooLong(200, 'a');
    struct Case {
        const char *name;
        std::function<void(QREncodeParams &)> change;
        int failAt;
        ResultCode encode;
        ResultCode toImage;
    };
    // The last case draws 2 * 10 + 21 * 10 = 230 pixels a side: too many for Call's 124-pixel
    // target, but fine for VqQREncode, which has no target to fit.
    const Case cases[] = {
        {"drawn", [](QREncodeParams &) {}, 0, kResultOk, kResultOk},
        {"no data", [](QREncodeParams &p) { p.data = nullptr; }, 0, kResultFailed, kResultFailed},
        {"length 0", [](QREncodeParams &p) { p.dataLength = 0; }, 0, kResultFailed, kResultFailed},
        {"length -1", [](QREncodeParams &p) { p.dataLength = -1; }, 0, kResultFailed, kResultFailed},
        {"no memory", [](QREncodeParams &) {}, kWorkingStorage, kResultNoMemory, kResultNoMemory},
        {"too long for version 1",
         [&](QREncodeParams &p) {
             // Replaces the whole request, so the version has to be set after it.
             p = DefaultRequest(tooLong);
             p.version = 1;
         },
         0, kResultDataTooLong, kResultDataTooLong},
        {"too large for the target", [](QREncodeParams &p) { p.moduleSize = 10; }, 0, kResultOk,
         kResultBadPosition},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QREncodeParams p = DefaultRequest(kText);
        c.change(p);
        Outcome encoded = Call(Export::kEncode, p, c.failAt);
        EXPECT_EQ(encoded.result, c.encode);
        // kResultFailed leaves the record as it was, whereas kResultNoMemory and
        // kResultDataTooLong release the earlier picture, as the tests before and after this one
        // check.
        if (c.encode == kResultFailed) {
            EXPECT_NE(encoded.image.bits, nullptr) << "a refused call keeps the earlier picture";
        }
        ImageFree(&encoded.image);
        const Outcome drawn = Call(Export::kToImage, p, c.failAt);
        EXPECT_EQ(drawn.result, c.toImage);
        EXPECT_EQ(drawn.targetUntouched, c.toImage != kResultOk);
    }

    const QREncodeParams p = DefaultRequest(kText);
    ImageRecord image = EarlierPicture();
    EXPECT_EQ(VqQREncode(nullptr, &image), kResultFailed);
    EXPECT_EQ(VqQREncode(&p, nullptr), kResultFailed);
    ImageFree(&image);

    // The target is exactly as large as the picture, so 0, 0 is the one position that fits; one
    // column to the left or one row further is refused.
    Target target(kPicture, kPicture);
    EXPECT_EQ(VqQREncodeToImage(&p, nullptr, 0, 0), kResultNoTargetImage);
    EXPECT_EQ(VqQREncodeToImage(&p, &target.record, -1, 0), kResultBadPosition);
    EXPECT_EQ(VqQREncodeToImage(&p, &target.record, 0, 1), kResultBadPosition);
    EXPECT_EQ(VqQREncodeToImage(&p, &target.record, 0, 0), kResultOk) << "an exact fit";
    target.record.palette = nullptr;
    EXPECT_EQ(VqQREncodeToImage(&p, &target.record, 0, 0), kResultNoTargetImage);
    target.record.bits = nullptr;
    // With both the request and the target unusable, the target's code is the one returned.
    EXPECT_EQ(VqQREncodeToImage(nullptr, &target.record, 0, 0), kResultNoTargetImage);
}

// The largest picture a request can ask for (version 40, 100-pixel modules,
// margins of 65535: 2.77 GB) is refused for a small target before any of it
// is allocated, and costs no more than a version 40 symbol.
TEST_F(Failure, PictureTooLargeForTheTargetIsNeverAllocated) {
    const std::string text = "1";
    QREncodeParams p = DefaultRequest(text);
    // Version 40 has 177 modules a side: 177 * 100 + 2 * 65535 = 148770 pixels. At 1 bit each, a
    // padded row takes 18600 bytes, and 148770 rows make the 2.77 GB.
    p.version = 40;
    p.moduleSize = 100;
    p.marginLeft = p.marginRight = p.marginTop = p.marginBottom = 65535;
    Target target(1, 1);
    const std::vector<uint8_t> before = target.bits;
    ArmAllocations();
    const ResultCode r = VqQREncodeToImage(&p, &target.record, 0, 0);
    const AllocationLog log = DisarmAllocations();
    EXPECT_EQ(r, kResultBadPosition);
    EXPECT_EQ(Fake().createCalls, 0);
    // The working storage may still be allocated, so the limit is 1 MiB and not zero.
    EXPECT_LT(log.largest, size_t{1} << 20);
    EXPECT_EQ(log.live, 0);
    EXPECT_EQ(target.bits, before);
}

// Input longer than any symbol holds is refused before it is copied or
// read: the buffer passed here is shorter than the longest length claimed.
TEST_F(Failure, OverlongInputIsRefusedBeforeItIsCopied) {
    constexpr int32_t kMostDigits = 7089;
    const std::string digits(kMostDigits + 1, '7');
    // 7090 is the first length past the limit and matches the buffer. INT32_MAX reaches far beyond
    // the buffer, so the length alone has to decide.
    for (int32_t length : {kMostDigits + 1, INT32_MAX}) {
        SCOPED_TRACE(length);
        QREncodeParams p = DefaultRequest(digits);
        p.dataLength = length;
        ImageRecord image = EarlierPicture();
        ArmAllocations();
        const ResultCode r = VqQREncode(&p, &image);
        const AllocationLog log = DisarmAllocations();
        EXPECT_EQ(r, kResultDataTooLong);
        EXPECT_EQ(log.count, 0);
        EXPECT_EQ(image.bits, nullptr) << "the earlier picture is released";

        Target target(kPicture, kPicture);
        EXPECT_EQ(VqQREncodeToImage(&p, &target.record, 0, 0), kResultDataTooLong);
    }

    struct Case {
        uint16_t ecLevel;
        uint16_t appendCount;
        ResultCode expected;
    };
    // Version 40 at level L has 2956 * 8 = 23648 data bits. Less 4 for the mode and 14 for the
    // count, 23630 remain: exactly 2363 groups of three digits at 10 bits each. Level M has fewer
    // data bits, and a structured-append header takes 20 of them, so neither of those cases fits.
    for (const Case &c : {Case{kEcLevelL, 0, kResultOk}, Case{kEcLevelM, 0, kResultDataTooLong},
                          Case{kEcLevelL, 2, kResultDataTooLong}}) {
        QREncodeParams p = DefaultRequest(digits);
        p.dataLength = kMostDigits;
        p.ecLevel = c.ecLevel;
        p.appendCount = c.appendCount;
        p.moduleSize = 1;
        ImageRecord image;
        ImageInit(&image);
        EXPECT_EQ(VqQREncode(&p, &image), c.expected) << "level " << c.ecLevel << ", append " << c.appendCount;
        ImageFree(&image);
    }
}

}  // namespace

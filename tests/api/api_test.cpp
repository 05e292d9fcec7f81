#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "VqImageRW.h"
#include "VqQREncode.h"
#include "support/public_request.h"

// The records cross the library boundary: their layout is part of the interface.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(QREncodeParams) == 28);
static_assert(sizeof(ImageRecord) == 20);
static_assert(offsetof(QREncodeParams, dataLength) == 4);
static_assert(offsetof(QREncodeParams, version) == 8);
static_assert(offsetof(ImageRecord, bits) == 8);
static_assert(offsetof(ImageRecord, palette) == 12);
static_assert(offsetof(ImageRecord, bitCount) == 16);
static_assert(offsetof(ImageRecord, reserved) == 18);
constexpr size_t kShortFieldsStart = 8;
#else
// Ten 16-bit fields follow the pointer and the 32-bit length, so the size is 12 + 20 = 32 here and
// 8 + 20 = 28 with 4-byte pointers.
static_assert(sizeof(QREncodeParams) == 32);
// The last field ends at byte 28; pointer alignment pads the record to 32.
static_assert(sizeof(ImageRecord) == 32);
static_assert(offsetof(QREncodeParams, dataLength) == 8);
static_assert(offsetof(QREncodeParams, version) == 12);
static_assert(offsetof(ImageRecord, bits) == 8);
static_assert(offsetof(ImageRecord, palette) == 16);
static_assert(offsetof(ImageRecord, bitCount) == 24);
static_assert(offsetof(ImageRecord, reserved) == 26);
constexpr size_t kShortFieldsStart = 12;
#endif
static_assert(offsetof(QREncodeParams, data) == 0);
static_assert(offsetof(QREncodeParams, maskPattern) == kShortFieldsStart + 2);
static_assert(offsetof(QREncodeParams, ecLevel) == kShortFieldsStart + 4);
static_assert(offsetof(QREncodeParams, moduleSize) == kShortFieldsStart + 6);
static_assert(offsetof(QREncodeParams, appendCount) == kShortFieldsStart + 8);
static_assert(offsetof(QREncodeParams, appendIndex) == kShortFieldsStart + 10);
static_assert(offsetof(QREncodeParams, marginLeft) == kShortFieldsStart + 12);
static_assert(offsetof(QREncodeParams, marginRight) == kShortFieldsStart + 14);
static_assert(offsetof(QREncodeParams, marginTop) == kShortFieldsStart + 16);
static_assert(offsetof(QREncodeParams, marginBottom) == kShortFieldsStart + 18);
static_assert(offsetof(ImageRecord, width) == 0);
static_assert(offsetof(ImageRecord, height) == 4);

namespace {

// Copies the pixels of a one-bit image, whose rows are padded to 32 bits: width 104 gives (104 +
// 31) / 32 * 4 = 16 bytes a row, 1664 for 104 rows. Other depths would get the wrong length, and
// bits must not be null.
std::vector<uint8_t> Picture(const ImageRecord &image) {
    const size_t stride = (image.width + 31) / 32 * 4;
    return std::vector<uint8_t>(image.bits, image.bits + stride * image.height);
}

}  // namespace

TEST(ImageLibrary, CreatesAndFreesHarmlessly) {
    ImageRecord r;
    // Junk in the record shows that ImageInit sets the fields itself and doesn't rely on zeroed
    // memory.
    std::memset(&r, 0xCD, sizeof r);
    EXPECT_EQ(ImageInit(&r), 1);
    EXPECT_EQ(r.bits, nullptr);
    EXPECT_EQ(r.palette, nullptr);
    EXPECT_EQ(r.width, 0u);
    EXPECT_EQ(ImageFree(&r), 1) << "after ImageInit";
    r.width = 3;
    r.height = 2;
    r.bitCount = 1;
    // Three one-bit pixels pad to a 4-byte row, so two rows take 8 bytes.
    ASSERT_EQ(ImageCreate(&r, 8, 8), 1);
    ASSERT_NE(r.bits, nullptr);
    ASSERT_NE(r.palette, nullptr);
    std::memset(r.bits, 0, 8);
    EXPECT_EQ(ImageFree(&r), 1);
    EXPECT_EQ(r.bits, nullptr);
    EXPECT_EQ(r.palette, nullptr);
    // Freeing drops the buffers but leaves the dimensions alone.
    EXPECT_EQ(r.width, 3u);
    EXPECT_EQ(ImageFree(&r), 1) << "twice";
    EXPECT_EQ(ImageInit(nullptr), 0);
    EXPECT_EQ(ImageCreate(nullptr, 1, 1), 0);
    EXPECT_EQ(ImageFree(nullptr), 0);
}

// Pixels and palette share a block or a mapping: each must hold its own
// bytes, whatever the sizes (the sanitizer stages also catch a write past a
// block). From 512 KiB of pixels a 32-bit glibc build maps them: a palette
// in the last page, one that begins a page of its own (614000 bytes end 3696
// bytes into a page), one larger than a page, before the pixels.
TEST(ImageLibrary, KeepsPixelsAndPaletteApart) {
    const struct {
        uint32_t pixels, palette;
    } sizes[] = {{0, 0},       {1, 8},         {15, 8},         {16, 8},         {17, 1024},
                 {1664, 8},    {100000, 64},   {600000, 8},     {614000, 1024},  {600000, 8192}};
    for (const auto &size : sizes) {
        ImageRecord r;
        ImageInit(&r);
        ASSERT_EQ(ImageCreate(&r, size.pixels, size.palette), 1) << size.pixels;
        std::memset(r.bits, 0xAA, size.pixels);
        std::memset(r.palette, 0x55, size.palette);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r.palette) % 16, reinterpret_cast<uintptr_t>(r.bits) % 16);
        EXPECT_NE(r.bits, r.palette);
        EXPECT_EQ(std::count(r.bits, r.bits + size.pixels, 0xAA), size.pixels) << size.pixels;
        EXPECT_EQ(std::count(r.palette, r.palette + size.palette, 0x55), size.palette) << size.pixels;
        EXPECT_EQ(ImageFree(&r), 1);
        EXPECT_EQ(r.palette, nullptr);
    }
}

#if defined(__GLIBC__)
// ImageFree gives back every block ImageCreate took, at the sizes where a
// block of the heap and a mapping of its own meet (512 KiB of pixels in a
// 32-bit process, 32 MiB in a 64-bit one, less up to 15 bytes: pixels whose
// palette would begin there), as glibc's count of the bytes in use says.
TEST(ImageLibrary, FreesEveryFormOfBlock) {
    const uint32_t sizes[] = {(512u << 10) - 16, (512u << 10) - 15, (512u << 10) - 1, 512u << 10,
                              (32u << 20) - 16,  (32u << 20) - 15,  (32u << 20) - 1,  32u << 20};
    for (const uint32_t pixels : sizes) {
        const auto inUse = [] {
            const struct mallinfo2 m = mallinfo2();
            return m.uordblks + m.hblkhd;
        };
        const size_t before = inUse();
        for (int round = 0; round < 4; ++round) {
            ImageRecord r;
            ImageInit(&r);
            ASSERT_EQ(ImageCreate(&r, pixels, 8), 1) << pixels;
            EXPECT_EQ(ImageFree(&r), 1);
        }
        EXPECT_EQ(inUse(), before) << pixels;
    }
}
#endif

TEST(Interface, EncodesAndReusesARecord) {
    const std::string text = "01234567";
    QREncodeParams p = DefaultRequest(text);
    ImageRecord image;
    ImageInit(&image);
    ASSERT_EQ(VqQREncode(&p, &image), kResultOk);
    EXPECT_EQ(image.width, 104u);
    EXPECT_EQ(image.height, 104u);
    EXPECT_EQ(image.bitCount, 1);
    const std::vector<uint8_t> first = Picture(image);

    ASSERT_EQ(VqQREncode(&p, &image), kResultOk) << "the earlier picture is released";
    EXPECT_EQ(Picture(image), first);

    EXPECT_EQ(VqQREncode(nullptr, &image), kResultFailed);
    EXPECT_NE(image.bits, nullptr) << "a refused call keeps the picture";
    // A null or empty request is refused with the old picture intact, unlike the oversized one
    // below, which leaves the record without pixels.
    p.dataLength = 0;
    EXPECT_EQ(VqQREncode(&p, &image), kResultFailed);
    EXPECT_NE(image.bits, nullptr);

    // Lowercase text needs byte mode, where the largest QR symbol holds 2953 bytes.
    const std::string big(3000, 'x');
    p = DefaultRequest(big);
    EXPECT_EQ(VqQREncode(&p, &image), kResultDataTooLong);
    EXPECT_EQ(image.bits, nullptr);
    ImageFree(&image);
}

TEST(Interface, DrawsIntoACallersImage) {
    const std::string text = "HELLO";
    QREncodeParams p = DefaultRequest(text);
    // Rows take (24 * 130 + 31) / 32 * 4 = 392 bytes; the fill value 7 reveals writes outside the
    // picture.
    std::vector<uint8_t> pixels(((24 * 130 + 31) / 32 * 4) * 130, 7);
    ImageRecord target{};
    target.width = 130;
    target.height = 130;
    target.bitCount = 24;
    target.bits = pixels.data();
    EXPECT_EQ(VqQREncodeToImage(&p, nullptr, 0, 0), kResultNoTargetImage);
    // The picture is 104 pixels wide: 26 + 104 = 130 just fits, while 27 + 104 = 131 overruns the
    // height.
    EXPECT_EQ(VqQREncodeToImage(&p, &target, 26, 27), kResultBadPosition);
    EXPECT_EQ(VqQREncodeToImage(&p, &target, 26, 26), kResultOk);
    EXPECT_EQ(pixels[0], 7) << "outside the picture";
    target.bitCount = 8;
    EXPECT_EQ(VqQREncodeToImage(&p, &target, 0, 0), kResultNoTargetImage) << "no palette";
}

// Calls share nothing writable: concurrent encodes give the pictures of
// encodes made one at a time.
TEST(Interface, ConcurrentCallsDoNotInterfere) {
    std::vector<std::string> texts;
    // Lengths run from 64 to 1114 bytes, each with its own letter, so a mix-up between threads
    // changes the picture.
    for (int i = 0; i < 8; ++i) texts.push_back(std::string(static_cast<size_t>(50 + 150 * i), 'a' + i) + "12345678901234");
    std::vector<std::vector<uint8_t>> expected;
    for (const std::string &t : texts) {
        QREncodeParams p = DefaultRequest(t);
        ImageRecord image{};
        EXPECT_EQ(VqQREncode(&p, &image), kResultOk);
        expected.push_back(Picture(image));
        ImageFree(&image);
    }
    // One int per thread, so the workers need no lock.
    std::vector<int> mismatches(texts.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < texts.size(); ++i) {
        // The index is captured by value because the loop changes it; the vectors are captured by
        // reference and must outlive the threads.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) {
                QREncodeParams p = DefaultRequest(texts[i]);
                ImageRecord image{};
                // The result is tested first, so a failed call's pixels are not read.
                if (VqQREncode(&p, &image) != kResultOk || Picture(image) != expected[i]) ++mismatches[i];
                ImageFree(&image);
            }
        });
    }
    // Joining comes before the counts are read and before the shared vectors go out of scope.
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(mismatches, std::vector<int>(texts.size(), 0));
}

/*
 * Runs requests through the encoder from end to end and checks what comes out: the defaults and
 * clamps, the first fields of the bit stream, the picture EncodeRequest allocates, and the pixels
 * EncodeIntoImage writes into a picture the caller supplies. The Driver tests build a request,
 * encode it and read single bits or bytes back from rows that are stored bottom-up. Allocation
 * goes through a fake image library whose counters and failure switch are shared state. The
 * fixture resets it before a test and expects no live block afterwards, so a test has to free the
 * pictures it was given.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/api.h"
#include "encode/encode.h"
#include "image/image.h"
#include "support/fake_image_library.h"
#include "support/request.h"

using namespace vqqr;

namespace {

// "01234567" at 1-M with mask 7, '#' dark.
const char *const kGoldenMask7[21] = {
    "#######...###.#######", "#.....#..#....#.....#", "#.###.#..###..#.###.#",
    "#.###.#..#.##.#.###.#", "#.###.#..####.#.###.#", "#.....#.#.....#.....#",
    "#######.#.#.#.#######", "..........#..........", "#..#.##.#.####.#.....",
    "##.#....#.##.#.#...#.", ".#.#..#.#..#..#####..", "###.#..###..######.##",
    "..#..###.###.###....#", "........#....##.#....", "#######....##.#.##...",
    "#.....#.#.#...#..#.##", "#.###.#..#..###..####", "#.###.#.##...###..###",
    "#.###.#..#.#.###..#.#", "#.....#...###..#.#.#.", "#######.#....#.#.##..",
};

// Keeps the text of the current request alive and brackets a test with a reset and a leak check of
// the fake library. Pictures built by hand on vectors, as Target does further down, don't enter
// into that check.
class Driver : public ::testing::Test {
protected:
    // Without the reset, counts or the failPixels switch left behind by one test would carry over
    // into the next.
    void SetUp() override { ResetFake(); }
    void TearDown() override { EXPECT_EQ(Fake().liveBlocks, 0) << "image storage leaked"; }

    // The returned request points into text_ and owns nothing. A second call overwrites text_, so
    // a request from an earlier call must not be used after it; the tests assign the new one over
    // the old.
    QREncodeParams Request(const std::string &text) {
        text_ = text;
        QREncodeParams p;
        InitRequest(p);
        p.data = reinterpret_cast<const uint8_t *>(text_.data());
        p.dataLength = static_cast<int32_t>(text_.size());
        return p;
    }

    std::string text_;
};

// Reads one pixel of a 1-bit picture, with y counted from the top. Rows are stored bottom-up and
// the leftmost pixel is the highest bit: in a picture 104 high, pixel (10, 0) is in stored row
// 103, byte 1, bit 5. A set bit is palette index 1, which is the white entry.
bool PixelLight(const ImageRecord &image, uint32_t x, uint32_t y) {
    const size_t stride = static_cast<size_t>(RowBytes(1, image.width));
    return (image.bits[(image.height - 1 - y) * stride + x / 8] >> (7 - x % 8)) & 1;
}

// The module grid read back from a picture, '#' for dark.
std::vector<std::string> Modules(const ImageRecord &image, int s, int moduleSize, int left, int top) {
    std::vector<std::string> rows;
    for (int y = 0; y < s; ++y) {
        std::string row;
        for (int x = 0; x < s; ++x) {
            // One pixel stands for the whole module, its top-left one. The module size and margins
            // passed in must therefore be those of the request, or the samples drift off the grid.
            const uint32_t px = static_cast<uint32_t>(left + x * moduleSize);
            const uint32_t py = static_cast<uint32_t>(top + y * moduleSize);
            row += PixelLight(image, px, py) ? '.' : '#';
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(Request, DefaultsAndClampsInOrder) {
    QREncodeParams p;
    // Filling the structure with a non-zero pattern first shows that InitRequest writes these
    // fields itself and doesn't lean on memory that happened to be zero.
    std::memset(&p, 0xA5, sizeof p);
    InitRequest(p);
    EXPECT_EQ(p.data, nullptr);
    EXPECT_EQ(p.dataLength, 0);
    EXPECT_EQ(p.version, 0);
    EXPECT_EQ(p.maskPattern, 8);
    EXPECT_EQ(p.ecLevel, 0);
    EXPECT_EQ(p.moduleSize, 4);
    EXPECT_EQ(p.appendCount, 0);
    EXPECT_EQ(p.appendIndex, 0);
    // The sum is four margins of 10, which is why pictures further down are 20 pixels wider and
    // higher than their symbol.
    EXPECT_EQ(p.marginLeft + p.marginRight + p.marginTop + p.marginBottom, 40);

    // The pointer to member lets one loop set and read back whichever field a row names.
    struct Case {
        uint16_t QREncodeParams::*field;
        uint16_t in, out;
    };
    // The rows show two kinds of limit. Version, mask and append count fall back to their "none"
    // or "automatic" value when out of range, so version 41 becomes 0 and not 40, and an append
    // count of 1 becomes 0. Module size, level and append index go to the nearest limit, so 101
    // becomes 100 and index 0 becomes 1. Margins aren't limited at all.
    const std::vector<Case> cases = {
        {&QREncodeParams::version, 40, 40},       {&QREncodeParams::version, 41, 0},
        {&QREncodeParams::version, 65535, 0},     {&QREncodeParams::maskPattern, 7, 7},
        {&QREncodeParams::maskPattern, 9, 8},     {&QREncodeParams::maskPattern, 65535, 8},
        {&QREncodeParams::appendCount, 1, 0},     {&QREncodeParams::appendCount, 2, 2},
        {&QREncodeParams::appendCount, 16, 16},   {&QREncodeParams::appendCount, 17, 0},
        {&QREncodeParams::moduleSize, 0, 1},      {&QREncodeParams::moduleSize, 99, 99},
        {&QREncodeParams::moduleSize, 100, 100},  {&QREncodeParams::moduleSize, 101, 100},
        {&QREncodeParams::ecLevel, 3, 3},         {&QREncodeParams::ecLevel, 4, 3},
        {&QREncodeParams::ecLevel, 65535, 3},     {&QREncodeParams::appendIndex, 0, 1},
        {&QREncodeParams::appendIndex, 16, 16},   {&QREncodeParams::appendIndex, 17, 16},
        {&QREncodeParams::marginLeft, 65535, 65535},
    };
    for (const Case &c : cases) {
        QREncodeParams q;
        InitRequest(q);
        // One field is changed in an otherwise default request, so a row tests that field's limit
        // alone.
        q.*c.field = c.in;
        ClampRequest(q);
        EXPECT_EQ(q.*c.field, c.out) << "value " << c.in;
    }
}

TEST(BuildDataCodewords, StructuredAppendHeaderAndParity) {
    struct Case {
        std::string text;
        uint16_t count, index;
        std::vector<Field> head;
    };
    // The header is the indicator 3, the index less one, the count less one, and the parity in 8
    // bits. For "AB" as symbol 2 of 3 that is 3, 1, 2 and 0x41 ^ 0x42 = 3. Index 5 of 3 stays as
    // 4, because the index is held to 16 and not to the count. With a count of 0 or 17 no header
    // is written and the stream opens with the alphanumeric indicator 2.
    const std::vector<Case> cases = {
        {"AB", 3, 2, {{3, 4}, {1, 4}, {2, 4}, {0x41 ^ 0x42, 8}}},
        {"z", 2, 1, {{3, 4}, {0, 4}, {1, 4}, {255, 8}}},
        {"AB", 16, 0, {{3, 4}, {0, 4}, {15, 4}, {3, 8}}},
        {"AB", 3, 17, {{3, 4}, {15, 4}, {2, 4}, {3, 8}}},
        {"AB", 3, 5, {{3, 4}, {4, 4}, {2, 4}, {3, 8}}},
        {"AB", 0, 1, {{2, 4}}},
        {"AB", 17, 1, {{2, 4}}},
    };
    for (const Case &c : cases) {
        QREncodeParams p = MakeRequest(c.text);
        p.appendCount = c.count;
        p.appendIndex = c.index;
        // Clamping has to come before the build: it turns the index 0 into 1, and the header
        // stores the index less one.
        ClampRequest(p);
        auto ws = MakeWorkspace();
        ASSERT_EQ(BuildDataCodewords(p, *ws, SelectCpuPath()), kResultOk);
        const std::vector<Field> fields = Fields(*ws);
        EXPECT_EQ(std::vector<Field>(fields.begin(), fields.begin() + static_cast<long>(c.head.size())),
                  c.head)
            << c.text << " " << c.count << "/" << c.index;
    }
    // A single byte gives 255, not its own value, while longer input gives the XOR of its bytes: 1
    // ^ 2 ^ 4 = 7.
    const std::string one = "\x5A";
    EXPECT_EQ(ComputeParity(MakeRequest(one)), 255);
    const std::string three = "\x01\x02\x04";
    EXPECT_EQ(ComputeParity(MakeRequest(three)), 7);
}

TEST(BuildDataCodewords, TerminatorFitsTheCapacity) {
    struct Case {
        size_t digits;
        uint16_t level;
        int32_t lastFieldBits;  // 0: no terminator
        int32_t total;
    };
    // The terminator takes what room is left, up to 4 bits. 34 digits need 4 + 10 + 110 + 4 = 128
    // bits, all that 1-M holds, so there is none. 17 digits need 71 of the 72 bits of 1-H, which
    // leaves one. 8 digits need 41, and the full four bring that to 45.
    for (const Case &c : {Case{34, kEcLevelM, 0, 128}, Case{17, kEcLevelH, 1, 72},
                          Case{8, kEcLevelM, 4, 45}}) {
        // The digit 3 keeps the data groups away from zero, so a last field of value 0 can be told
        // to be the terminator.
        const std::string text(c.digits, '3');
        QREncodeParams p = MakeRequest(text, 1, c.level);
        auto ws = MakeWorkspace();
        ASSERT_EQ(BuildDataCodewords(p, *ws, SelectCpuPath()), kResultOk);
        EXPECT_EQ(ws->fieldBitsTotal, c.total) << c.digits;
        const int last = ws->fieldCount - 1;
        if (c.lastFieldBits == 0) {
            EXPECT_NE(ws->fieldValue[last], 0) << "the last field is data";
        } else {
            EXPECT_EQ(ws->fieldValue[last], 0);
            EXPECT_EQ(ws->fieldBits[last], c.lastFieldBits) << c.digits;
        }
    }
    const std::string digits34(34, '3');
    QREncodeParams p = MakeRequest(digits34, 1);
    auto ws = MakeWorkspace();
    BuildDataCodewords(p, *ws, SelectCpuPath());
    EXPECT_NE(ws->codewords[15], 0xEC) << "no pad codeword";
    // 16 data codewords and the 10 for error correction: the count is that of the finished
    // sequence, not of the packed data.
    EXPECT_EQ(ws->codewordCount, 26);
}

TEST_F(Driver, RefusesWithoutTouchingAnything) {
    ImageRecord held{};
    ImageCreate(&held, 16, 8);
    uint8_t *const bits = held.bits;
    // Making the held picture has already moved the counters. They are cleared so that the test
    // can expect zero calls, then liveBlocks is put back to 2 for the picture that is still held,
    // so that the ImageFree at the end brings it down to 0.
    ResetFake();
    Fake().liveBlocks = 2;
    const uint8_t byte = '1';
    QREncodeParams p = Request("1");
    struct Case {
        const QREncodeParams *params;
        ImageRecord *image;
        const uint8_t *data;
        int32_t length;
    };
    for (const Case &c : {Case{nullptr, &held, &byte, 1}, Case{&p, nullptr, &byte, 1},
                          Case{&p, &held, nullptr, 1}, Case{&p, &held, &byte, 0},
                          Case{&p, &held, &byte, -5}}) {
        // p is refilled for each row, including the row that passes a null request in its place.
        p.data = c.data;
        p.dataLength = c.length;
        EXPECT_EQ(EncodeRequest(c.params, c.image, nullptr, SelectCpuPath()), kResultFailed);
        // A request refused for its arguments leaves the picture already in the record alone. One
        // refused later, because its data is too long, has released it by then.
        EXPECT_EQ(held.bits, bits);
    }
    // A request fresh from InitRequest has no data and length 0, so it is refused until the caller
    // fills both in.
    QREncodeParams fresh;
    InitRequest(fresh);
    EXPECT_EQ(EncodeRequest(&fresh, &held, nullptr, SelectCpuPath()), kResultFailed);
    EXPECT_EQ(Fake().freeCalls + Fake().createCalls, 0);
    ImageFree(&held);
}

TEST_F(Driver, TheRoadOfOneRequest) {
    const QREncodeParams p = Request("01234567");
    const QREncodeParams before = p;
    ImageRecord image{};
    ASSERT_EQ(EncodeRequest(&p, &image, nullptr, SelectCpuPath()), kResultOk);
    // The request asks for an automatic version and mask. Both choices have to be made on a copy,
    // or the caller's next request would be tied to the results of this one.
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0) << "the caller's request is only read";
    // 21 modules of 4 pixels and two margins of 10 make 104. A row of 104 bits is 13 bytes, padded
    // to 16, so the pixels take 16 * 104 = 1664 bytes.
    EXPECT_EQ(image.width, 104u);
    EXPECT_EQ(image.height, 104u);
    EXPECT_EQ(image.bitCount, 1);
    EXPECT_EQ(Fake().lastPixelBytes, 1664u);
    EXPECT_EQ(Fake().lastPaletteBytes, 8u);
    // Entry 0 is black and entry 1 is white, four bytes each with the last one 0. Clear bits are
    // therefore dark modules.
    const uint8_t palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    EXPECT_EQ(std::memcmp(image.palette, palette, 8), 0);
    // The mask was left automatic, so this match also fixes which of the eight masks is picked for
    // this text.
    EXPECT_EQ(Modules(image, 21, 4, 10, 10), std::vector<std::string>(kGoldenMask7, kGoldenMask7 + 21));
    for (uint32_t i = 0; i < 104; ++i) {
        EXPECT_TRUE(PixelLight(image, i, 0) && PixelLight(image, i, 103) && PixelLight(image, 0, i) &&
                    PixelLight(image, 103, i))
            << "margins are white";
    }

    // Asking for mask 7 outright must give the same bytes as the automatic choice.
    QREncodeParams forced = p;
    forced.maskPattern = 7;
    ImageRecord same{};
    ASSERT_EQ(EncodeRequest(&forced, &same, nullptr, SelectCpuPath()), kResultOk);
    EXPECT_EQ(std::memcmp(image.bits, same.bits, 1664), 0);
    ImageFree(&image);
    ImageFree(&same);
}

TEST_F(Driver, ReleasesAnEarlierPictureOnceAndFailsClean) {
    QREncodeParams p = Request("HELLO");
    ImageRecord image{};
    ASSERT_EQ(EncodeRequest(&p, &image, nullptr, SelectCpuPath()), kResultOk);
    // The count is taken here so that the next check sees just the frees made by the second
    // encode.
    const int freesBefore = Fake().freeCalls;
    const std::string tooLong(100, 'a');
    p = Request(tooLong);
    // 100 letters in byte mode need over 800 bits, far more than a version 1 symbol holds at any
    // level.
    p.version = 1;
    EXPECT_EQ(EncodeRequest(&p, &image, nullptr, SelectCpuPath()), kResultDataTooLong);
    // The earlier picture is released even though the new request then fails. The caller is left
    // with a null bits pointer and must not expect the old picture to survive an error.
    EXPECT_EQ(Fake().freeCalls, freesBefore + 1);
    EXPECT_EQ(image.bits, nullptr);

    p = Request("HELLO");
    // The fake now refuses the pixel block, so encoding succeeds and the failure comes from
    // creating the picture. Nothing is freed at the end of the test, so the check in TearDown also
    // shows that the failed call kept no block.
    Fake().failPixels = true;
    EXPECT_EQ(EncodeRequest(&p, &image, nullptr, SelectCpuPath()), kResultFailed);
    EXPECT_EQ(image.bits, nullptr);
    EXPECT_EQ(image.width, 104u) << "the size asked for stays";
    EXPECT_EQ(image.height, 104u);
    EXPECT_EQ(image.bitCount, 1);
}

TEST_F(Driver, ChosenVersionShowsInThePictureSize) {
    struct Case {
        size_t bytes;
        uint16_t level;
        uint16_t moduleSize;
        uint16_t version;
    };
    // The version is chosen with a 16-bit count field, so 14 bytes need 4 + 16 + 112 = 132 bits.
    // That passes the 128 of 1-M and gives version 2, but fits the 152 of 1-L. Module size 0 is
    // drawn as 1.
    for (const Case &c : {Case{14, kEcLevelM, 1, 2}, Case{14, kEcLevelL, 2, 1},
                          Case{100, kEcLevelL, 0, 5}, Case{2000, kEcLevelL, 3, 33}}) {
        const std::string text(c.bytes, 'q');
        QREncodeParams p = Request(text);
        p.moduleSize = c.moduleSize;
        p.ecLevel = c.level;
        ImageRecord image{};
        ASSERT_EQ(EncodeRequest(&p, &image, nullptr, SelectCpuPath()), kResultOk) << c.bytes;
        const uint32_t ms = c.moduleSize == 0 ? 1 : c.moduleSize;
        // Taking off the two margins of 10 and dividing by the module size leaves 4 * version + 17
        // modules: 37 for version 5, 149 for version 33.
        EXPECT_EQ((image.width - 20) / ms, 4u * c.version + 17) << c.bytes;
        EXPECT_EQ(p.version, 0);
        EXPECT_EQ(p.maskPattern, 8);
        ImageFree(&image);
    }
}

TEST_F(Driver, RenderSymbolPlacesMarginsAndPaddingBits) {
    // The four margins differ, so mixing up left with right or top with bottom changes the size or
    // the place of the symbol.
    QREncodeParams p = Request("01234567");
    p.moduleSize = 1;
    p.marginLeft = 3;
    p.marginRight = 0;
    p.marginTop = 5;
    p.marginBottom = 0;
    ImageRecord image{};
    ASSERT_EQ(EncodeRequest(&p, &image, nullptr, SelectCpuPath()), kResultOk);
    EXPECT_EQ(image.width, 24u);
    EXPECT_EQ(image.height, 26u);
    // 24 pixels fill 3 bytes, and rows are padded to 4.
    EXPECT_EQ(Fake().lastPixelBytes, 4u * 26u);
    // Picture row 5 is stored row 26 - 1 - 5 = 20. Column 3 is the bit 0x80 >> 3 = 0x10, and
    // column 2, still in the margin, is 0x20.
    EXPECT_EQ(image.bits[20 * 4] & 0x10, 0) << "finder corner at picture (3, 5)";
    EXPECT_NE(image.bits[20 * 4] & 0x20, 0) << "margin left of it";
    for (uint32_t row = 0; row < 26; ++row) {
        EXPECT_EQ(image.bits[row * 4 + 3], 0xFF) << "bits past the last pixel stay set";
    }
    EXPECT_EQ(Modules(image, 21, 1, 3, 5), std::vector<std::string>(kGoldenMask7, kGoldenMask7 + 21));
    ImageFree(&image);

    // With no margins the symbol starts at the first bit of the row, where no light pixel comes
    // before it.
    p.marginLeft = p.marginTop = 0;
    ASSERT_EQ(EncodeRequest(&p, &image, nullptr, SelectCpuPath()), kResultOk);
    EXPECT_EQ(image.width, 21u);
    EXPECT_EQ(image.bits[20 * 4] & 0x80, 0) << "top-left pixel is dark";
    ImageFree(&image);
}

namespace {

// A caller's picture held in two vectors, with a record that points into them. The pointers belong
// to this object's buffers, so a copy would have a record that still points at the original.
// Pixels start as 0x5A, which is neither all dark nor all light, so untouched bytes can be
// recognised.
struct Target {
    std::vector<uint8_t> bits;
    std::vector<uint8_t> palette;
    ImageRecord record{};

    Target(uint32_t width, uint32_t height, uint16_t bitCount, std::vector<uint8_t> paletteBytes = {})
        : bits(static_cast<size_t>(RowBytes(bitCount, width)) * height, 0x5A),
          palette(std::move(paletteBytes)) {
        record.width = width;
        record.height = height;
        record.bitCount = bitCount;
        record.bits = bits.data();
        // An empty palette becomes a null pointer, which is how the tests hand over a picture
        // without one.
        record.palette = palette.empty() ? nullptr : palette.data();
    }
    size_t Stride() const { return static_cast<size_t>(RowBytes(record.bitCount, record.width)); }
    // The stored byte holding picture pixel (x, y), counted from the top.
    uint8_t Byte(uint32_t x, uint32_t y, uint32_t bytesPerPixelNum, uint32_t den) const {
        return bits[(record.height - 1 - y) * Stride() + x * bytesPerPixelNum / den];
    }
};

// Turns grey levels into palette entries of four bytes: the level three times, then 0.
std::vector<uint8_t> Palette(std::initializer_list<uint8_t> grey) {
    std::vector<uint8_t> p;
    for (uint8_t g : grey) p.insert(p.end(), {g, g, g, 0});
    return p;
}

// A full 256-entry palette from black to white, or from white to black, for the 8-bit cases.
std::vector<uint8_t> Ramp(bool reversed) {
    std::vector<uint8_t> p;
    for (int i = 0; i < 256; ++i) {
        const uint8_t g = static_cast<uint8_t>(reversed ? 255 - i : i);
        p.insert(p.end(), {g, g, g, 0});
    }
    return p;
}

}  // namespace

TEST_F(Driver, ToImageRefusesMissingTargetsAndBadPositions) {
    QREncodeParams p = Request("01234567");
    EXPECT_EQ(EncodeIntoImage(&p, nullptr, 0, 0, SelectCpuPath()), kResultNoTargetImage);
    Target noPixels(104, 104, 24);
    noPixels.record.bits = nullptr;
    // Request and target are both bad here, and the answer is about the target: it is looked at
    // first.
    EXPECT_EQ(EncodeIntoImage(nullptr, &noPixels.record, 0, 0, SelectCpuPath()), kResultNoTargetImage);
    // An 8-bit picture holds indices, so without a palette there is nothing to choose them from.
    Target noPalette(104, 104, 8);
    EXPECT_EQ(EncodeIntoImage(&p, &noPalette.record, 0, 0, SelectCpuPath()), kResultNoTargetImage);
    Target huge(104, 104, 24);
    // The pixel pointer is valid, but a row of this width and depth has about 2.8 * 10^14 bits,
    // far past 32-bit arithmetic. The dimensions must be refused before a row size is relied on.
    huge.record.width = 0xFFFFFFFFu;
    huge.record.height = 0xFFFFFFFFu;
    huge.record.bitCount = 65535;
    EXPECT_EQ(EncodeIntoImage(&p, &huge.record, 0, 0, SelectCpuPath()), kResultNoTargetImage);
    EXPECT_EQ(Fake().createCalls, 0) << "refused before encoding";

    Target exact(104, 104, 24);
    const std::vector<uint8_t> untouched = exact.bits;
    struct Case {
        int32_t x, y, result;
    };
    // The picture is 104 by 104 and so is the target, so a shift by one pixel in either direction
    // runs over an edge. With x = 0x7FFFFFFF, adding the width passes the range of int32_t, and
    // the position must still be refused and not wrap round to a small number.
    for (const Case &c : {Case{-1, 0, kResultBadPosition}, Case{0, -1, kResultBadPosition},
                          Case{1, 0, kResultBadPosition}, Case{0, 1, kResultBadPosition},
                          Case{0x7FFFFFFF, 0, kResultBadPosition}}) {
        EXPECT_EQ(EncodeIntoImage(&p, &exact.record, c.x, c.y, SelectCpuPath()), c.result) << c.x << "," << c.y;
        EXPECT_EQ(exact.bits, untouched);
    }
    // Errors of the encoder come back with their own codes and leave the target's pixels as they
    // were.
    p.dataLength = 0;
    EXPECT_EQ(EncodeIntoImage(&p, &exact.record, 0, 0, SelectCpuPath()), kResultFailed);
    p = Request(std::string(200, 'a'));
    p.version = 1;
    EXPECT_EQ(EncodeIntoImage(&p, &exact.record, 0, 0, SelectCpuPath()), kResultDataTooLong);
    EXPECT_EQ(exact.bits, untouched);
    p = Request("01234567");
    EXPECT_EQ(EncodeIntoImage(&p, &exact.record, 0, 0, SelectCpuPath()), kResultOk) << "ending at the edge fits";
}

TEST_F(Driver, ToImageChoosesPaletteIndices) {
    struct Case {
        uint16_t bitCount;
        std::vector<uint8_t> palette;
        uint8_t dark, light;
    };
    // Sixteen entries: black at 0, white at 1, mid-grey from 2 to 15.
    std::vector<uint8_t> mid = Palette({0, 255});
    for (int i = 0; i < 14; ++i) mid.insert(mid.end(), {128, 128, 128, 0});
    // In the 1-bit and 8-bit rows the darker and lighter entries decide, so a reversed palette
    // swaps the indices. The 4-bit row expects 0 and 15 even though white is at entry 1, so a
    // search for the whitest entry would fail it.
    const std::vector<Case> cases = {
        {1, Palette({255, 0}), 1, 0},
        {1, Palette({0, 255}), 0, 1},
        {8, Ramp(false), 0, 255},
        {8, Ramp(true), 255, 0},
        {4, mid, 0, 15},
    };
    for (const Case &c : cases) {
        QREncodeParams p = Request("01234567");
        Target t(120, 110, c.bitCount, c.palette);
        // The target has 110 rows, so a picture 104 high at y = 6 ends exactly at its bottom edge.
        ASSERT_EQ(EncodeIntoImage(&p, &t.record, 0, 6, SelectCpuPath()), kResultOk);
        // Module (0, 0) is dark, module (7, 0) light; picture row 6 + 10.
        const auto index = [&](uint32_t x) -> uint8_t {
            // Picture row 16 is stored row 93. In a 4-bit picture two pixels share a byte with the
            // even column in the high half: column 38 is the high half of byte 19.
            const uint8_t byte = t.bits[(110 - 1 - 16) * t.Stride() + x * c.bitCount / 8];
            if (c.bitCount == 8) return byte;
            if (c.bitCount == 4) return x % 2 ? byte & 0x0F : byte >> 4;
            return (byte >> (7 - x % 8)) & 1;
        };
        EXPECT_EQ(index(10), c.dark) << c.bitCount;
        EXPECT_EQ(index(10 + 7 * 4), c.light) << c.bitCount;
        EXPECT_EQ(index(0), c.light) << "margins are light";
    }
}

TEST_F(Driver, ToImageWritesEachDepth) {
    QREncodeParams p = Request("01234567");
    Target grey4(106, 104, 4, Palette({0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // x = 1 makes the picture start in the middle of a byte. The write must merge with the
    // neighbour's half: 0x5A becomes 0x5F, with the 5 kept and a light 15 beside it.
    ASSERT_EQ(EncodeIntoImage(&p, &grey4.record, 1, 0, SelectCpuPath()), kResultOk);
    const size_t top = (104 - 1) * grey4.Stride();
    EXPECT_EQ(grey4.bits[top], 0x5F) << "column 0 keeps its high nibble; the symbol starts in the low";
    EXPECT_EQ(grey4.bits[top + 1] >> 4, 15);

    // A 24-bit target is given a palette here, and its pixels are still written as plain 0 and
    // 255.
    Target rgb(104, 120, 24, Palette({9}));
    ASSERT_EQ(EncodeIntoImage(&p, &rgb.record, 0, 3, SelectCpuPath()), kResultOk);
    // Placed at y = 3 with a top margin of 10, the first module row is picture row 13.
    const size_t row = (120 - 1 - 13) * rgb.Stride();
    EXPECT_EQ(rgb.bits[row + 3 * 10], 0) << "dark module";
    EXPECT_EQ(rgb.bits[row + 3 * 10 + 2], 0);
    EXPECT_EQ(rgb.bits[row + 3 * 9], 255) << "margin";
    EXPECT_EQ(rgb.bits[(120 - 1 - 3) * rgb.Stride()], 255) << "top margin row lands on picture row y";
    EXPECT_EQ(rgb.bits[(120 - 1 - 2) * rgb.Stride()], 0x5A) << "the row above is untouched";

    // At these depths the call returns kResultOk and writes nothing, so success alone doesn't tell
    // a caller that a symbol was drawn. The 2-bit target gets a palette to keep it clear of the
    // refusal for a missing one.
    for (uint16_t depth : {16, 32, 2}) {
        Target other(104, 104, depth, depth <= 8 ? Palette({0, 255, 1, 2}) : std::vector<uint8_t>{});
        const std::vector<uint8_t> before = other.bits;
        EXPECT_EQ(EncodeIntoImage(&p, &other.record, 0, 0, SelectCpuPath()), kResultOk) << depth;
        EXPECT_EQ(other.bits, before) << depth;
    }
}

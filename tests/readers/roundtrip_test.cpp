// Every symbol VqQREncode draws must read back, through zbar and through
// zxing-cpp, as exactly the bytes it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "VqImageRW.h"
#include "VqQREncode.h"
#include "qr_readers.h"
#include "support/public_request.h"

namespace {

struct Case {
    std::string name;
    std::string data;
    uint16_t version = kVersionAuto;
    uint16_t maskPattern = kMaskPatternAuto;
    uint16_t ecLevel = kEcLevelM;
    uint16_t moduleSize = 4;
    uint16_t appendCount = 0;
    uint16_t appendIndex = 0;
    uint16_t marginLeft = 10;
    uint16_t marginRight = 10;
    uint16_t marginTop = 10;
    uint16_t marginBottom = 10;
};

const char *LevelName(uint16_t ecLevel)
{
    switch (ecLevel) {
    case kEcLevelL: return "L";
    case kEcLevelM: return "M";
    case kEcLevelQ: return "Q";
    default: return "H";
    }
}

// Shown by GoogleTest for a failing case instead of the raw bytes of Case.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

std::string Describe(const Case &c)
{
    std::ostringstream out;
    out << "case " << c.name << " (version " << c.version << ", level " << LevelName(c.ecLevel)
        << ", mask " << c.maskPattern << ", module size " << c.moduleSize << ", margins "
        << c.marginLeft << "/" << c.marginRight << "/" << c.marginTop << "/" << c.marginBottom
        << ", append " << c.appendIndex << " of " << c.appendCount << ", " << c.data.size()
        << " bytes \"" << readers::Printable(c.data) << "\")";
    return out.str();
}

// Empty when equal, else where the two first differ.
std::string Difference(const std::string &expected, const std::string &got)
{
    if (expected == got)
        return {};
    size_t at = 0;
    while (at < expected.size() && at < got.size() && expected[at] == got[at])
        ++at;
    return "read " + std::to_string(got.size()) + " bytes \"" + readers::Printable(got) +
           "\", expected " + std::to_string(expected.size()) + "; first difference at byte " +
           std::to_string(at);
}

// The parity byte of a structured-append symbol: the exclusive or of all the
// request's bytes, "AB" -> 0x41 ^ 0x42 = 3; a request of a single byte gets
// 255.
int Parity(const std::string &data)
{
    if (data.size() == 1)
        return 255;
    int parity = 0;
    for (const char c : data)
        parity ^= static_cast<unsigned char>(c);
    return parity;
}

struct ScopedImage {
    ImageRecord record;
    ScopedImage() { ImageInit(&record); }
    ~ScopedImage() { ImageFree(&record); }
    ScopedImage(const ScopedImage &) = delete;
    ScopedImage &operator=(const ScopedImage &) = delete;
};

// Encodes the case and checks that both readers return its bytes. label
// names the case in every failure.
void ExpectRoundTrip(const Case &c, const std::string &label)
{
    const QREncodeParams params = RequestOf(c);

    ScopedImage image;
    ASSERT_EQ(VqQREncode(&params, &image.record), kResultOk) << label;
    ASSERT_NE(image.record.bits, nullptr) << label;
    ASSERT_EQ(image.record.bitCount, 1) << label;

    const int side = (static_cast<int>(image.record.width) - c.marginLeft - c.marginRight) /
                     c.moduleSize;
    const int versionDrawn = (side - 17) / 4;
    if (c.version != kVersionAuto) {
        EXPECT_EQ(versionDrawn, c.version) << label;
    }
    const std::string where = label + ", drawn as version " + std::to_string(versionDrawn);

    const readers::GreyPicture picture =
        readers::ToGrey(image.record, c.marginLeft, c.marginRight, c.marginTop, c.marginBottom,
                        4 * c.moduleSize);

    const bool appended = c.appendCount >= 2 && c.appendCount <= 16;
    const int position = c.appendIndex == 0 ? 1 : std::min<int>(c.appendIndex, 16);

    // zxing-cpp 1.4 misjudges the module size of the largest symbols
    // (zxing-cpp issue 314): its finder-pattern search never finds version 40
    // drawn at 2 pixels per module, though it finds the same modules drawn at
    // 1 or 3. It reads that picture as a pure image of one symbol.
    const bool pure = versionDrawn == 40 && c.moduleSize == 2;
    const std::vector<readers::Decoded> byZxing = readers::ReadWithZxing(picture, pure);
    EXPECT_EQ(byZxing.size(), 1u) << "zxing-cpp found " << byZxing.size()
                                  << " symbols in " << where;
    if (!byZxing.empty()) {
        const readers::Decoded &read = byZxing.front();
        const std::string difference = Difference(c.data, read.bytes);
        EXPECT_TRUE(difference.empty()) << "zxing-cpp " << difference << " in " << where;
        if (appended) {
            EXPECT_EQ(read.sequenceIndex, position - 1) << "zxing-cpp position in " << where;
            EXPECT_EQ(read.sequenceSize, c.appendCount) << "zxing-cpp set size in " << where;
            EXPECT_EQ(read.sequenceId, std::to_string(Parity(c.data)))
                << "zxing-cpp parity in " << where;
        } else {
            EXPECT_EQ(read.sequenceSize, -1) << "zxing-cpp saw a set in " << where;
        }
    }

    // zbar reads a structured-append symbol without the rest of its set only
    // at position 1. At a higher position it puts a NUL byte before the data,
    // or reads nothing when the symbol holds only numeric and alphanumeric
    // segments or the position is past the set size. For those symbols
    // zxing-cpp alone is the oracle.
    if (appended && position > 1)
        return;

    // zbar 0.23 misses many symbols drawn at 1 pixel per module; it reads the
    // same picture with every pixel doubled, which keeps every module.
    const std::vector<readers::Decoded> byZbar = readers::ReadWithZbar(
        c.moduleSize == 1 ? readers::Magnified(picture, 2) : picture);
    EXPECT_EQ(byZbar.size(), 1u) << "zbar found " << byZbar.size() << " symbols in " << where;
    if (!byZbar.empty()) {
        const std::string difference = Difference(c.data, byZbar.front().bytes);
        EXPECT_TRUE(difference.empty()) << "zbar " << difference << " in " << where;
        EXPECT_EQ(byZbar.front().partial, appended) << "zbar set membership in " << where;
    }
}

std::string Repeat(std::string_view unit, size_t length)
{
    std::string text;
    while (text.size() < length)
        text += unit;
    text.resize(length);
    return text;
}

std::string AllByteValues()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

std::string Reversed(std::string text)
{
    std::reverse(text.begin(), text.end());
    return text;
}

enum class Mode { Numeric, Alphanumeric, Byte };

// Data codewords of a symbol, as tabulated for each version and level.
struct Room {
    uint16_t version;
    uint16_t ecLevel;
    int dataCodewords;
    Mode mode;
    uint16_t moduleSize;
};

// The most characters of one mode that fit: the data codewords less the 4-bit
// mode indicator and the character count field. Version 1 at L has 19 data
// codewords, 152 bits; numeric: 152 - 4 - 10 = 138 bits, thirteen 10-bit
// groups of three digits and one 4-bit digit: 41 digits.
int Capacity(const Room &room)
{
    const int band = room.version <= 9 ? 0 : room.version <= 26 ? 1 : 2;
    static constexpr int kCountBits[3][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}};
    const int bits = room.dataCodewords * 8 - 4 - kCountBits[static_cast<int>(room.mode)][band];
    switch (room.mode) {
    case Mode::Numeric: return bits / 10 * 3 + (bits % 10 >= 7 ? 2 : bits % 10 >= 4 ? 1 : 0);
    case Mode::Alphanumeric: return bits / 11 * 2 + (bits % 11 >= 6 ? 1 : 0);
    case Mode::Byte: break;
    }
    return bits / 8;
}

// Text of one mode that no segmentation can encode more tightly.
std::string FillText(Mode mode, size_t length)
{
    switch (mode) {
    case Mode::Numeric: return Repeat("3141592653", length);
    case Mode::Alphanumeric: return Repeat("THEQUICKBROWNFOX", length);
    case Mode::Byte: break;
    }
    return Repeat("lorem ipsum dolor sit amet", length);
}

const std::vector<Room> &CapacityRooms()
{
    static const std::vector<Room> rooms = {
        {1, kEcLevelL, 19, Mode::Numeric, 4},
        {1, kEcLevelH, 9, Mode::Byte, 4},
        {2, kEcLevelM, 28, Mode::Alphanumeric, 3},
        {7, kEcLevelQ, 88, Mode::Byte, 3},
        {10, kEcLevelH, 122, Mode::Numeric, 2},
        {10, kEcLevelL, 274, Mode::Alphanumeric, 2},
        {27, kEcLevelL, 1468, Mode::Byte, 2},
        {27, kEcLevelH, 628, Mode::Alphanumeric, 2},
        {40, kEcLevelL, 2956, Mode::Byte, 1},
        {40, kEcLevelM, 2334, Mode::Alphanumeric, 1},
        {40, kEcLevelQ, 1666, Mode::Byte, 2},
        {40, kEcLevelH, 1276, Mode::Numeric, 2},
    };
    return rooms;
}

std::string RoomName(const Room &room)
{
    static const char *const kModes[] = {"numeric", "alphanumeric", "byte"};
    return std::string("full_v") + std::to_string(room.version) + LevelName(room.ecLevel) + "_" +
           kModes[static_cast<int>(room.mode)];
}

void PrintTo(const Room &room, std::ostream *out)
{
    *out << RoomName(room);
}

std::vector<Case> TableCases()
{
    std::vector<Case> cases = {
        // Modes and their mixtures.
        {.name = "digits_only", .data = "01234567890123456789"},
        {.name = "alphanumeric_symbols", .data = "AC-42 $5.00 *+% /: XYZ"},
        {.name = "lower_case_text", .data = "hello, world: the quick brown fox"},
        {.name = "utf8_text", .data = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln \xe2\x80\x94 "
                                      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe2\x9c\x93"},
        {.name = "all_byte_values", .data = AllByteValues()},
        {.name = "all_byte_values_reversed",
         .data = Reversed(AllByteValues()), .ecLevel = kEcLevelH},
        {.name = "single_nul_byte", .data = std::string(1, '\0')},
        {.name = "single_digit", .data = "7"},
        {.name = "single_letter", .data = "Q"},
        {.name = "byte_digits_byte", .data = "abc123456def"},
        {.name = "alnum_digits_alnum", .data = "AB12345678901234567890C"},
        {.name = "alnum_then_byte", .data = "ABCDEF~"},
        {.name = "digits_then_byte", .data = "1234~"},
        {.name = "many_switches",
         .data = "0123456789ABCDEFGHIJabcdefghij9876543210KLMNOP\x01\xff" "555555555QRSTUV"},
        {.name = "url", .data = "HTTPS://EXAMPLE.COM/PATH/0123456789?q=vq&n=42"},
        {.name = "short_alternation", .data = "a1b2c3D4E5f6"},
        {.name = "digits_in_utf8", .data = "\xe2\x82\xac" "1234567890123 \xc2\xa3" "99"},

        // Fixed versions with little data.
        {.name = "v1_little", .data = "1", .version = 1},
        {.name = "v2_little", .data = "v2", .version = 2, .ecLevel = kEcLevelH},
        {.name = "v7_little", .data = "version 7", .version = 7, .ecLevel = kEcLevelL},
        {.name = "v10_little", .data = "0123", .version = 10, .ecLevel = kEcLevelQ, .moduleSize = 3},
        {.name = "v27_little", .data = "ABC", .version = 27, .moduleSize = 2},
        {.name = "v40_little", .data = "x", .version = 40, .ecLevel = kEcLevelH, .moduleSize = 2},
        {.name = "v40_little_module_1", .data = "forty", .version = 40, .ecLevel = kEcLevelL,
         .moduleSize = 1},
        // Automatic versions that land on large symbols.
        {.name = "auto_large_bytes", .data = Repeat("automatic \x80\x81 ", 900), .ecLevel = kEcLevelQ,
         .moduleSize = 2},
        {.name = "auto_large_mixed", .data = Repeat("ABCDEFGH0123456789012345hello ", 2000),
         .ecLevel = kEcLevelL, .moduleSize = 1},

        // Structured append.
        {.name = "append_1_of_3", .data = "first part, ", .appendCount = 3, .appendIndex = 1},
        {.name = "append_2_of_3", .data = "second part, ", .appendCount = 3, .appendIndex = 2},
        {.name = "append_3_of_3", .data = "third part.", .appendCount = 3, .appendIndex = 3},
        {.name = "append_1_of_2_single_byte", .data = "z", .appendCount = 2, .appendIndex = 1},
        {.name = "append_16_of_16", .data = "last of sixteen \xfe", .appendCount = 16, .appendIndex = 16},
        {.name = "append_position_0_is_1", .data = "position zero", .appendCount = 4, .appendIndex = 0},
        {.name = "append_position_17_is_16", .data = "position 17", .appendCount = 16, .appendIndex = 17},
        {.name = "append_past_set_size", .data = "five of three", .appendCount = 3, .appendIndex = 5},
        {.name = "append_alphanumeric_only", .data = "PART ONE 12345", .appendCount = 2, .appendIndex = 1},
        {.name = "append_numeric_only", .data = "0123456789", .appendCount = 2, .appendIndex = 1},
        {.name = "append_fixed_v5_H", .data = Repeat("set member \x07 ", 30), .version = 5,
         .ecLevel = kEcLevelH, .appendCount = 5, .appendIndex = 1},
        {.name = "append_count_1_is_off", .data = "not a set", .appendCount = 1, .appendIndex = 1},
        {.name = "append_count_17_is_off", .data = "not a set", .appendCount = 17, .appendIndex = 3},

        // Module sizes and margins.
        {.name = "module_1", .data = "module size 1", .moduleSize = 1},
        {.name = "module_2", .data = "module size 2", .moduleSize = 2},
        {.name = "module_3", .data = "module size 3", .moduleSize = 3},
        {.name = "module_4", .data = "module size 4", .moduleSize = 4},
        {.name = "module_7", .data = "module size 7", .moduleSize = 7},
        {.name = "module_1_v10", .data = Repeat("one pixel per module ", 10), .version = 10,
         .moduleSize = 1, .marginLeft = 0, .marginRight = 0, .marginTop = 0, .marginBottom = 0},
        {.name = "margins_0", .data = "no margins", .marginLeft = 0, .marginRight = 0,
         .marginTop = 0, .marginBottom = 0},
        {.name = "margins_3", .data = "margins 3", .moduleSize = 3, .marginLeft = 3,
         .marginRight = 3, .marginTop = 3, .marginBottom = 3},
        {.name = "margins_40", .data = "margins 40", .moduleSize = 7, .marginLeft = 40,
         .marginRight = 40, .marginTop = 40, .marginBottom = 40},
        {.name = "margins_mixed", .data = "margins 0/40/3/10", .moduleSize = 2, .marginLeft = 0,
         .marginRight = 40, .marginTop = 3, .marginBottom = 10},
        {.name = "margins_odd_width", .data = "odd row width", .moduleSize = 1, .marginLeft = 3,
         .marginRight = 0, .marginTop = 0, .marginBottom = 40},
    };
    // Every level.
    for (const uint16_t level : {kEcLevelL, kEcLevelM, kEcLevelQ, kEcLevelH})
        cases.push_back({.name = std::string("level_") + LevelName(level),
                         .data = "Level check 0123456789 ABCDEF",
                         .ecLevel = level});
    // Masks: automatic and each fixed one, and four fixed ones at version 7.
    cases.push_back({.name = "mask_auto", .data = "mask pattern 0123456789",
                     .maskPattern = kMaskPatternAuto});
    for (uint16_t mask = 0; mask < 8; ++mask)
        cases.push_back({.name = "mask_" + std::to_string(mask), .data = "mask pattern 0123456789",
                         .maskPattern = mask});
    for (const uint16_t mask : {0, 3, 5, 7})
        cases.push_back({.name = "v7_mask_" + std::to_string(mask), .data = Repeat("MASK-7/", 100),
                         .version = 7, .maskPattern = mask, .moduleSize = 3});
    for (const Room &room : CapacityRooms())
        cases.push_back({.name = RoomName(room),
                         .data = FillText(room.mode, static_cast<size_t>(Capacity(room))),
                         .version = room.version,
                         .ecLevel = room.ecLevel,
                         .moduleSize = room.moduleSize});
    return cases;
}

class ReadersTable : public ::testing::TestWithParam<Case> {};

TEST_P(ReadersTable, BothReadersReturnTheInput)
{
    ExpectRoundTrip(GetParam(), Describe(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadersTable, ::testing::ValuesIn(TableCases()),
                         [](const ::testing::TestParamInfo<Case> &test) { return test.param.name; });

class ReadersCapacity : public ::testing::TestWithParam<Room> {};

// One character past the largest input is refused at the same version and
// level, so the full cases above sit exactly on the edge.
TEST_P(ReadersCapacity, OneMoreCharacterDoesNotFit)
{
    const Room &room = GetParam();
    const std::string data = FillText(room.mode, static_cast<size_t>(Capacity(room)) + 1);
    QREncodeParams params = DefaultRequest(data);
    params.version = room.version;
    params.ecLevel = room.ecLevel;
    ScopedImage image;
    EXPECT_EQ(VqQREncode(&params, &image.record), kResultDataTooLong)
        << RoomName(room) << " with " << data.size() << " characters";
}

INSTANTIATE_TEST_SUITE_P(Edges, ReadersCapacity, ::testing::ValuesIn(CapacityRooms()),
                         [](const ::testing::TestParamInfo<Room> &test) {
                             return RoomName(test.param);
                         });

// The random cases are drawn from the raw output of std::mt19937, which the
// C++ standard fixes, so every platform draws the same cases.
constexpr uint32_t kRandomSeed = 0x5eed2024;
constexpr int kRandomCases = 200;

std::vector<Case> RandomCases()
{
    std::mt19937 rng(kRandomSeed);
    const auto below = [&rng](uint32_t n) { return rng() % n; };
    static constexpr uint16_t kMargins[] = {0, 1, 3, 10, 17};
    static constexpr std::string_view kAlphanumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

    std::vector<Case> cases;
    for (int i = 0; i < kRandomCases; ++i) {
        Case c;
        c.name = "random_" + std::to_string(i);
        const size_t length = 1 + below(300);
        while (c.data.size() < length) {
            const uint32_t kind = below(3);
            const size_t run = std::min<size_t>(1 + below(40), length - c.data.size());
            for (size_t k = 0; k < run; ++k) {
                if (kind == 0)
                    c.data += static_cast<char>('0' + below(10));
                else if (kind == 1)
                    c.data += kAlphanumeric[below(static_cast<uint32_t>(kAlphanumeric.size()))];
                else
                    c.data += static_cast<char>(below(256));
            }
        }
        // Automatic versions mostly; a fixed version from 20 holds 300
        // bytes at every level (version 20 at H: 382 bytes).
        if (below(3) == 0)
            c.version = static_cast<uint16_t>(20 + below(21));
        c.ecLevel = static_cast<uint16_t>(below(4));
        c.maskPattern = static_cast<uint16_t>(below(9));
        c.moduleSize = static_cast<uint16_t>(1 + below(5));
        c.marginLeft = kMargins[below(5)];
        c.marginRight = kMargins[below(5)];
        c.marginTop = kMargins[below(5)];
        c.marginBottom = kMargins[below(5)];
        if (below(4) == 0) {
            c.appendCount = static_cast<uint16_t>(2 + below(15));
            c.appendIndex = static_cast<uint16_t>(1 + below(c.appendCount));
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

class ReadersRandom : public ::testing::TestWithParam<Case> {};

TEST_P(ReadersRandom, BothReadersReturnTheInput)
{
    ExpectRoundTrip(GetParam(), "seed " + std::to_string(kRandomSeed) + ", " + Describe(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Seeded, ReadersRandom, ::testing::ValuesIn(RandomCases()),
                         [](const ::testing::TestParamInfo<Case> &test) { return test.param.name; });

} // namespace

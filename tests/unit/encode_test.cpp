/*
 * Checks the path from input bytes to codewords. SegmentAndEncode splits the input into numeric,
 * alphanumeric and byte segments and appends each as fields, a value with a bit width, to the
 * workspace; SelectVersion sizes the symbol from the bit total, ShrinkCountWidths narrows the
 * count fields to the chosen version, and PackCodewords turns the fields into bytes.
 * BuildDataCodewords runs the whole path, error correction included. The steps share the
 * workspace's field list and bit total, so tests of a single step fill these by hand first.
 * PackCodewordsBitByBit and SegmentAndEncodeRunByRun are the plain references for the faster
 * routines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "encode/encode.h"
#include "support/request.h"

using namespace vqqr;

namespace {

// Mode letter and bytes of each segment, read back from the segment list.
std::vector<std::string> Segments(const std::string &text, const MatrixWorkspace &ws) {
    std::vector<std::string> out;
    size_t pos = 0;
    // The headers carry only a mode and a byte count, so each segment's text is found by adding up
    // the counts before it; the total must end exactly at the input's length.
    for (const SegmentHeader &segment : SegmentHeaders(ws)) {
        const size_t count = static_cast<size_t>(segment.count);
        out.push_back(std::string(1, segment.mode) + ":" + text.substr(pos, count));
        pos += count;
    }
    EXPECT_EQ(pos, text.size()) << "segments do not cover the input";
    return out;
}

std::vector<std::string> Segment(const std::string &text, uint16_t version) {
    QREncodeParams p = MakeRequest(text, version, kEcLevelL);
    auto ws = MakeWorkspace();
    // EXPECT rather than ASSERT, since the fatal form needs a function that returns void.
    EXPECT_EQ(SegmentAndEncode(p, *ws), kResultOk) << text << " at version " << version;
    return Segments(text, *ws);
}

// Version 0, the automatic choice, is split by the same run rules as versions 1 to 9, although its
// count fields are written at the widths of versions 27 to 40.
const std::vector<uint16_t> kGroup1 = {0, 5, 9};
const std::vector<uint16_t> kGroup2 = {10, 26};
const std::vector<uint16_t> kGroup3 = {27, 40};

std::vector<uint16_t> Join(std::initializer_list<std::vector<uint16_t>> groups) {
    std::vector<uint16_t> out;
    for (const auto &g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
}

// One input with the versions that must all split it the same way; an input whose split depends on
// the version has one entry for each outcome.
struct SegmentCase {
    std::string input;
    std::vector<uint16_t> versions;
    std::vector<std::string> segments;
};

}  // namespace

TEST(Segmentation, FollowsTheRunRulesForEveryVersionGroup) {
    const auto any = Join({kGroup1, kGroup2, kGroup3});
    const auto upTo26 = Join({kGroup1, kGroup2});
    const auto from10 = Join({kGroup2, kGroup3});
    // Many rows differ by one byte or one version group to pin a threshold. After "abc", eleven
    // capitals earn their own segment in the lowest group and ten do not. What follows a run
    // counts too: "abc123456" splits at the digits, but "abc123456X" stays in byte mode.
    const std::vector<SegmentCase> cases = {
        {"01234567", any, {"N:01234567"}},
        {"ABC123456789012345", upTo26, {"A:ABC", "N:123456789012345"}},
        {"ABC123456789012345", kGroup3, {"A:ABC123456789012345"}},
        {"Hello, World 2007", any, {"B:Hello, World 2007"}},
        {"abc123456def", kGroup1, {"B:abc", "N:123456", "B:def"}},
        {"abc123456def", from10, {"B:abc123456def"}},
        {"AB12345678901234567890C", any, {"A:AB", "N:12345678901234567890", "A:C"}},
        {"AB12345678901234567890~", any, {"A:AB12345678901234567890", "B:~"}},
        {"123456ABC", kGroup1, {"N:123456", "A:ABC"}},
        {"123456ABC", from10, {"A:123456ABC"}},
        {"12345ABC", kGroup1, {"A:12345ABC"}},
        {"123~", any, {"B:123~"}},
        {"1234~", upTo26, {"N:1234", "B:~"}},
        {"1234~", kGroup3, {"B:1234~"}},
        {"abcABCDEFGHIJKdef", kGroup1, {"B:abc", "A:ABCDEFGHIJK", "B:def"}},
        {"abcABCDEFGHIJKdef", from10, {"B:abcABCDEFGHIJKdef"}},
        {"abcABCDEFGHIJK1def", kGroup1, {"B:abcABCDEFGHIJK1def"}},
        {"AB~", any, {"B:AB~"}},
        {"ABCDEF~", kGroup1, {"A:ABCDEF", "B:~"}},
        {"ABCDEF~", from10, {"B:ABCDEF~"}},
        {"7", any, {"N:7"}},
        {"A", any, {"A:A"}},
        {"a", any, {"B:a"}},
        {"A1", any, {"A:A1"}},
        {"A1234567890123", kGroup1, {"A:A", "N:1234567890123"}},
        {"A1234567890123a", kGroup1, {"A:A1234567890123", "B:a"}},
        {"abc123456", kGroup1, {"B:abc", "N:123456"}},
        {"abc123456X", kGroup1, {"B:abc123456X"}},
        {"abcABCDEFGHIJK", kGroup1, {"B:abc", "A:ABCDEFGHIJK"}},
        {"abcABCDEFGHIJ", kGroup1, {"B:abcABCDEFGHIJ"}},
    };
    for (const SegmentCase &c : cases) {
        for (uint16_t v : c.versions) {
            EXPECT_EQ(Segment(c.input, v), c.segments) << c.input << " at version " << v;
        }
    }
}

TEST(Segmentation, ClassifiesEveryByteValue) {
    int counts[3] = {};
    for (int b = 0; b < 256; ++b) {
        const int8_t c = ClassifyChar(static_cast<uint8_t>(b));
        // The classes do not overlap: a digit counts as numeric only, which leaves 35 of the 45
        // alphanumeric characters for the second counter.
        counts[c == kModeNumeric ? 0 : c == kModeAlphanumeric ? 1 : 2]++;
        // Digits have an alphanumeric value as well, so a value of 0 or more goes with both
        // classes other than byte.
        EXPECT_EQ(AlphanumericValue(static_cast<uint8_t>(b)) >= 0, c != kModeByte) << b;
    }
    EXPECT_EQ(counts[0], 10);
    EXPECT_EQ(counts[1], 35);
    EXPECT_EQ(counts[2], 211);
    EXPECT_EQ(AlphanumericValue(' '), 36);
    EXPECT_EQ(AlphanumericValue(':'), 44);
    EXPECT_EQ(AlphanumericValue('a'), -1);
    const uint8_t text[] = "ab12";
    // The arguments are the text, its length, the start and the class. A start on a byte of
    // another class, or at the very end, gives 0.
    EXPECT_EQ(ClassRunLength(text, 4, 0, kModeByte), 2);
    EXPECT_EQ(ClassRunLength(text, 4, 0, kModeNumeric), 0);
    EXPECT_EQ(ClassRunLength(text, 4, 2, kModeNumeric), 2);
    EXPECT_EQ(ClassRunLength(text, 4, 4, kModeNumeric), 0);
}

// Every byte value inside a long run of each class, so that whole blocks of
// the run are tested as well as the tail.
TEST(Segmentation, RunLengthsStopAtTheFirstByteOfAnotherClass) {
    constexpr int32_t kLength = 40;
    constexpr int32_t kAt = 21;
    for (const char filler : {'5', 'Q', 'a'}) {
        const int8_t charClass = ClassifyChar(static_cast<uint8_t>(filler));
        for (int b = 0; b < 256; ++b) {
            uint8_t text[kLength];
            std::fill(std::begin(text), std::end(text), static_cast<uint8_t>(filler));
            text[kAt] = static_cast<uint8_t>(b);
            // Sameness is by exact class, so a digit ends a run of 'Q' even though alphanumeric
            // mode could hold it.
            const bool same = ClassifyChar(static_cast<uint8_t>(b)) == charClass;
            for (const int32_t start : {0, 3}) {
                // The length counts from start: 40 or 21 from the first byte, 37 or 18 from the
                // fourth.
                EXPECT_EQ(ClassRunLength(text, kLength, start, charClass), (same ? kLength : kAt) - start)
                    << filler << " " << b << " from " << start;
            }
        }
    }
}

// Deciding once per run keeps this linear: measured again at every digit, the
// two million digits would take hours before the capacity check refuses them.
TEST(Segmentation, RefusesAHugeMixedInputInLinearTime) {
    // The closing X puts the digits in the position of the "abc123456X" row above, where the run
    // does not end byte mode.
    const std::string text = "abc" + std::string(2'000'000, '7') + "X";
    QREncodeParams p = MakeRequest(text);
    auto ws = MakeWorkspace();
    EXPECT_EQ(SegmentAndEncode(p, *ws), kResultDataTooLong);
}

TEST(SegmentEncoders, WriteTheFieldsOfTheWorkedExamples) {
    struct Case {
        std::string text;
        uint16_t version;
        std::vector<Field> fields;
    };
    // In "01234567" the groups 012, 345 and 67 take 10, 10 and 7 bits. In "AC-42" the pair AC is
    // 10 * 45 + 12 = 462, -4 is 41 * 45 + 4 = 1849, and the lone 2 takes 6 bits. The last two rows
    // hold the same text and differ only in the count widths, 9 and 10 bits against 13 and 14.
    const std::vector<Case> cases = {
        {"01234567", 1, {{1, 4}, {8, 10}, {12, 10}, {345, 10}, {67, 7}}},
        {"AC-42", 1, {{2, 4}, {5, 9}, {462, 11}, {1849, 11}, {2, 6}}},
        {"7", 1, {{1, 4}, {1, 10}, {7, 4}}},
        {"\xFF", 1, {{4, 4}, {1, 8}, {255, 8}}},
        {"ABC123456789012345",
         1,
         {{2, 4}, {3, 9}, {461, 11}, {12, 6}, {1, 4}, {15, 10}, {123, 10}, {456, 10}, {789, 10},
          {12, 10}, {345, 10}}},
        {"ABC123456789012345",
         0,
         {{2, 4}, {3, 13}, {461, 11}, {12, 6}, {1, 4}, {15, 14}, {123, 10}, {456, 10}, {789, 10},
          {12, 10}, {345, 10}}},
    };
    for (const Case &c : cases) {
        QREncodeParams p = MakeRequest(c.text, c.version);
        auto ws = MakeWorkspace();
        ASSERT_EQ(SegmentAndEncode(p, *ws), kResultOk) << c.text;
        EXPECT_EQ(Fields(*ws), c.fields) << c.text << " at version " << c.version;
        int total = 0;
        for (const Field &f : c.fields) total += f.bits;
        // The total covers headers and data without a terminator, for example 4 + 10 + 10 + 10 + 7
        // = 41 bits for "01234567".
        EXPECT_EQ(ws->fieldBitsTotal, total);
    }
}

// Long numeric segments, read several groups at a time: each group's field
// is the decimal value of its digits, at lengths around the reads' widths
// and from an offset inside the input; one byte that is no digit, wherever
// it lies, is refused.
TEST(SegmentEncoders, ReadLongDigitRunsGroupByGroup) {
    std::string digits;
    // The i / 10 term shifts the pattern every ten digits, so a group read from the wrong place is
    // likely to show a different value.
    for (int i = 0; i < 400; ++i) digits += static_cast<char>('0' + (i * 7 + i / 10) % 10);
    for (int32_t start : {0, 1}) {
        // The counts leave remainders 0, 1 and 2 when divided by 3, so the last group has three,
        // one or two digits.
        for (int32_t count : {24, 25, 26, 27, 28, 29, 50, 51, 52, 97, 399}) {
            const std::string text = digits.substr(0, static_cast<size_t>(start + count));
            const QREncodeParams p = MakeRequest(text, 40);
            auto ws = MakeWorkspace();
            ASSERT_EQ(EncodeNumericSegment(p, *ws, start, count), kResultOk) << count;
            std::vector<Field> expected = {{1, 4}, {count, 14}};
            for (int32_t i = start; i < start + count; i += 3) {
                const std::string group = text.substr(static_cast<size_t>(i), 3);
                // Three, two and one digits take 10, 7 and 4 bits, which is size * 3 + 1. The text
                // ends with the segment, so substr cuts the last group short by itself.
                expected.push_back({std::stoi(group), static_cast<int>(group.size()) * 3 + 1});
            }
            EXPECT_EQ(Fields(*ws), expected) << "start " << start << " count " << count;
        }
    }
    for (size_t bad : {0, 13, 23, 25, 200, 398}) {
        std::string text = digits.substr(0, 399);
        // '/' is the character just below '0', the closest a byte can come to passing for a digit
        // from that side.
        text[bad] = '/';
        const QREncodeParams p = MakeRequest(text, 40);
        auto ws = MakeWorkspace();
        EXPECT_EQ(EncodeNumericSegment(p, *ws, 0, 399), kResultFailed) << bad;
    }
}

// Each row: the count widths a header is written with at the version, and
// those a header written at the automatic version 0 narrows to once the
// version is chosen.
TEST(CountWidths, FollowTheVersionWhenWrittenAndWhenNarrowed) {
    struct Case {
        uint16_t version;
        int numeric, alphanumeric, byte;
    };
    // Versions 9 and 10, and 26 and 27, stand on either side of the points where the widths
    // change.
    for (const Case &c : {Case{0, 14, 13, 16}, Case{1, 10, 9, 8}, Case{9, 10, 9, 8}, Case{10, 12, 11, 16},
                          Case{26, 12, 11, 16}, Case{27, 14, 13, 16}, Case{40, 14, 13, 16}}) {
        const std::string text = "x";
        QREncodeParams p = MakeRequest(text, c.version);
        auto written = MakeWorkspace();
        for (int8_t mode : {kModeNumeric, kModeAlphanumeric, kModeByte}) {
            ASSERT_EQ(AppendSegmentHeader(p, *written, mode, 1), kResultOk);
        }
        // Each header is two fields, the mode indicator and then the count, so the counts sit at
        // the odd indexes 1, 3 and 5.
        EXPECT_EQ(written->fieldBits[1], c.numeric) << "written at " << c.version;
        EXPECT_EQ(written->fieldBits[3], c.alphanumeric) << "written at " << c.version;
        EXPECT_EQ(written->fieldBits[5], c.byte) << "written at " << c.version;
        if (c.version == kVersionAuto) continue;

        QREncodeParams automatic = MakeRequest(text, kVersionAuto);
        auto narrowed = MakeWorkspace();
        // Two fields ahead of the segments move the count fields to 3, 5 and 7; narrowing has to
        // find the headers and not rely on fixed positions.
        AppendField(*narrowed, kIndicatorStructuredAppend, 4);
        AppendField(*narrowed, 0, 4);
        for (int8_t mode : {kModeNumeric, kModeAlphanumeric, kModeByte}) {
            AppendSegmentHeader(automatic, *narrowed, mode, 1);
        }
        // The version must be set before ShrinkCountWidths, which takes the new widths from it.
        automatic.version = c.version;
        ShrinkCountWidths(automatic, *narrowed);
        EXPECT_EQ(narrowed->fieldBits[1], 4) << "the structured-append header is no segment";
        EXPECT_EQ(narrowed->fieldBits[3], c.numeric) << "narrowed to " << c.version;
        EXPECT_EQ(narrowed->fieldBits[5], c.alphanumeric) << "narrowed to " << c.version;
        EXPECT_EQ(narrowed->fieldBits[7], c.byte) << "narrowed to " << c.version;
        // The total has to shrink along with the fields: for version 1 it is 4 + 4 + 12 + 10 + 9 +
        // 8 = 47 bits.
        EXPECT_EQ(narrowed->fieldBitsTotal, 4 + 4 + 12 + c.numeric + c.alphanumeric + c.byte);
    }
}

TEST(SegmentEncoders, StopAtTheCapacityAfterTheFieldThatPassesIt) {
    struct Case {
        std::string text;
        uint16_t version;
        uint16_t level;
        int32_t result;
    };
    // Seventeen digits take 4 + 10 + 5 * 10 + 7 = 71 bits and eighteen take 74, past the 72 of
    // 1-H. At version 0 the limit is that of version 40: 7089 digits take 4 + 14 + 2363 * 10 =
    // 23,648 bits.
    const std::vector<Case> cases = {
        {std::string(17, '1'), 1, kEcLevelH, kResultOk},            // 71 bits of 72
        {std::string(18, '1'), 1, kEcLevelH, kResultDataTooLong},   // passes at the sixth group
        {"ABCDEFGHIJ", 1, kEcLevelH, kResultOk},                    // 68 bits
        {"ABCDEFGHIJK", 1, kEcLevelH, kResultDataTooLong},
        {std::string(7089, '9'), 0, kEcLevelL, kResultOk},          // exactly 23,648 bits
        {std::string(7090, '9'), 0, kEcLevelL, kResultDataTooLong},
    };
    for (const Case &c : cases) {
        QREncodeParams p = MakeRequest(c.text, c.version, c.level);
        auto ws = MakeWorkspace();
        EXPECT_EQ(SegmentAndEncode(p, *ws), c.result) << c.text.size() << " bytes";
    }
    const std::string digits(18, '1');
    QREncodeParams p = MakeRequest(digits, 1, kEcLevelH);
    auto ws = MakeWorkspace();
    // The result was checked above; this call is for the state that a refusal leaves behind.
    SegmentAndEncode(p, *ws);
    EXPECT_EQ(ws->fieldCount, 2 + 6) << "the group that passed the capacity stays in the list";
    EXPECT_EQ(ws->fieldBitsTotal, 74);
}

TEST(SegmentEncoders, RefuseBadCountsModesAndBytes) {
    const std::string text = "12a";
    QREncodeParams p = MakeRequest(text, 1);
    auto ws = MakeWorkspace();
    EXPECT_EQ(EncodeNumericSegment(p, *ws, 0, 0), kResultFailed);
    EXPECT_EQ(EncodeAlphanumericSegment(p, *ws, 0, -1), kResultFailed);
    EXPECT_EQ(EncodeByteSegment(p, *ws, 0, 0), kResultFailed);
    EXPECT_EQ(AppendSegmentHeader(p, *ws, 'K', 1), kResultFailed);
    // A count below 1 or an unknown mode is refused before anything is appended, so the list is
    // still empty after four failures.
    EXPECT_EQ(ws->fieldCount, 0);
    // The bad byte is found only once the header is written, so unlike the calls above this
    // failure leaves fields behind.
    EXPECT_EQ(EncodeNumericSegment(p, *ws, 0, 3), kResultFailed);
    EXPECT_EQ(Fields(*ws), (std::vector<Field>{{1, 4}, {3, 10}})) << "header stays, no data field";
    EXPECT_EQ(EncodeAlphanumericSegment(p, *ws, 2, 1), kResultFailed);
}

namespace {

// A byte-class byte, then `groups` times eleven capitals and one byte-class
// byte, then optionally eleven more capitals: 2 * groups + 1 or + 2 segments.
std::string AlternatingSegments(int groups, bool tail) {
    std::string text = "~";
    // Eleven capitals are just enough to leave byte mode under the rules that version 0 follows,
    // so each round adds exactly two segments.
    for (int i = 0; i < groups; ++i) text += "ABCDEFGHIJK~";
    if (tail) text += "ABCDEFGHIJK";
    return text;
}

}  // namespace

TEST(SegmentEncoders, TheThreeHundredthSegmentIsRefused) {
    const std::string text300 = AlternatingSegments(149, true);
    QREncodeParams p = MakeRequest(text300, 0, kEcLevelL);
    auto ws = MakeWorkspace();
    // The refusal comes from the number of segments, not from the bits: 150 alphanumeric segments
    // of 78 bits and 150 byte segments of 28 would make 15,900, well below 23,648.
    EXPECT_EQ(SegmentAndEncode(p, *ws), kResultDataTooLong);
    EXPECT_EQ(ws->segmentCount, 300);
    // The 13 bits are the alphanumeric count width at version 0, so the last field is the count of
    // the refused segment, which segmentCount includes.
    EXPECT_EQ(ws->fieldBits[ws->fieldCount - 1], 13) << "its header is appended, no data";

    const std::string text299 = AlternatingSegments(149, false);
    p = MakeRequest(text299, 0, kEcLevelL);
    ws = MakeWorkspace();
    EXPECT_EQ(SegmentAndEncode(p, *ws), kResultOk);
    EXPECT_EQ(ws->segmentCount, 299);
    // BuildDataCodewords does its own segmenting, here on a workspace that already holds the 299
    // segments, and must still succeed.
    EXPECT_EQ(BuildDataCodewords(p, *ws, SelectCpuPath()), kResultOk);
}

TEST(SelectVersion, ChecksAFixedVersionOrPicksTheSmallest) {
    struct Case {
        uint16_t version;
        uint16_t level;
        int32_t total;
        int32_t result;
        uint16_t chosen;
    };
    const std::vector<Case> cases = {
        {5, kEcLevelH, 368, kResultOk, 5},
        {5, kEcLevelH, 369, kResultDataTooLong, 5},
        {0, kEcLevelM, 128, kResultOk, 1},
        {0, kEcLevelM, 129, kResultOk, 2},
        {0, kEcLevelL, 23648, kResultOk, 40},
        {0, kEcLevelL, 23649, kResultDataTooLong, 0},
    };
    for (const Case &c : cases) {
        QREncodeParams p = MakeRequest("x", c.version, c.level);
        auto ws = MakeWorkspace();
        // Only the bit total matters here, so it is made up of zero fields of 16 bits and a
        // remainder: 369 becomes 23 fields of 16 bits and one of a single bit.
        for (int32_t left = c.total; left > 0; left -= 16) AppendField(*ws, 0, left < 16 ? left : 16);
        EXPECT_EQ(SelectVersion(p, *ws), c.result) << c.total;
        // A refusal leaves the version as it was, whether fixed at 5 or still 0.
        EXPECT_EQ(p.version, c.chosen) << c.total;
    }
}

TEST(PackCodewords, PacksMostSignificantBitFirstAndPads) {
    QREncodeParams p = MakeRequest("x", 1, kEcLevelM);
    auto ws = MakeWorkspace();
    AppendField(*ws, 1, 4);
    AppendField(*ws, 8, 10);
    // No terminator is added at this step: the 14 bits are filled with zeros to 16, giving 0x10
    // and 0x20, and the pad codewords start right after.
    PackCodewords(p, *ws);
    const std::vector<uint8_t> expected = {0x10, 0x20, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11,
                                           0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11};
    EXPECT_EQ(std::vector<uint8_t>(ws->codewords, ws->codewords + ws->codewordCount), expected);
    EXPECT_EQ(ws->codewords[16], 0) << "the rest of the buffer is cleared";

    ws = MakeWorkspace();
    // Sixteen fields of 8 bits are the 128 bits that 1-M holds.
    for (int i = 0; i < 16; ++i) AppendField(*ws, 0xA5, 8);
    PackCodewords(p, *ws);
    EXPECT_EQ(ws->codewordCount, 16);
    EXPECT_EQ(ws->codewords[15], 0xA5) << "a full stream takes no pad codeword";
}

// The fast packing against its plain twin, a bit at a time: 13 fields of
// every width 1..16 (runs of eight, four and one) around runs of byte fields
// of 3, 4 (one unit), 15, 16 (one vector), 17 and 40, each run behind 0..7
// bits of a leading field, so that it starts at every bit offset of a
// codeword.
TEST(PackCodewords, EqualsPackingABitAtATime) {
    const QREncodeParams p = MakeRequest("x", 10, kEcLevelL);
    uint32_t seed = 7;
    // The mask keeps each value within its width, so no field carries bits that packing would have
    // to drop.
    const auto next = [&seed](int bits) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 8) & ((1u << bits) - 1));
    };
    for (int width = 1; width <= 16; ++width) {
        for (int offset = 0; offset < 8; ++offset) {
            for (int run : {3, 4, 15, 16, 17, 40}) {
                auto fast = MakeWorkspace();
                if (offset > 0) AppendField(*fast, next(offset), offset);
                for (int i = 0; i < run; ++i) AppendField(*fast, next(8), 8);
                for (int i = 0; i < 13; ++i) AppendField(*fast, next(width), width);
                for (int i = 0; i < run; ++i) AppendField(*fast, next(8), 8);
                // One more field behind the second byte run shows whether that run left the bit
                // position right.
                AppendField(*fast, next(width), width);
                // The copy is taken before packing, so both routines start from the same field
                // list.
                auto plain = std::make_unique<MatrixWorkspace>(*fast);
                PackCodewords(p, *fast);
                PackCodewordsBitByBit(p, *plain);
                ASSERT_EQ(fast->codewordCount, plain->codewordCount);
                EXPECT_TRUE(std::equal(fast->codewords, fast->codewords + fast->codewordCount, plain->codewords))
                    << "width " << width << " offset " << offset << " run " << run;
            }
        }
    }
}

// The version is chosen on the count fields at their widest and kept after
// they narrow; one-block symbols keep their data codewords in place.
TEST(BuildDataCodewords, ChoosesOnTheWidestCountFields) {
    struct Case {
        std::string text;
        uint16_t version;
        uint16_t chosen;
        int32_t streamBits;  // after narrowing, terminator included
        int32_t firstPad;    // index of the first pad codeword
    };
    const std::string digits(34, '5');
    const std::string letters = "abcdefghijklmn";
    // The 34 digits take 4 + 14 + 114 = 132 bits with the wide count, too many for the 128 of
    // version 1, so version 2 is kept although narrowing brings them to 128. The 14 letters go
    // from 132 to 124 in the same way; at a fixed version 1 they fit, and with the terminator fill
    // all 16 codewords.
    for (const Case &c : {Case{digits, 0, 2, 132, 17}, Case{letters, 0, 2, 128, 16},
                          Case{letters, 1, 1, 128, 16}}) {
        QREncodeParams p = MakeRequest(c.text, c.version, kEcLevelM);
        auto ws = MakeWorkspace();
        ASSERT_EQ(BuildDataCodewords(p, *ws, SelectCpuPath()), kResultOk) << c.text;
        EXPECT_EQ(p.version, c.chosen) << c.text;
        EXPECT_EQ(ws->fieldBitsTotal, c.streamBits) << c.text;
        const int32_t dataCodewords = c.chosen == 1 ? 16 : 28;
        // The count includes error correction: 16 + 10 for version 1 and 28 + 16 for version 2.
        EXPECT_EQ(ws->codewordCount, c.chosen == 1 ? 26 : 44) << c.text;
        for (int32_t i = c.firstPad; i < dataCodewords; ++i) {
            // Pads alternate from the first pad on, whatever its index, so parity is taken
            // relative to firstPad. The fixed version 1 case has no pad and skips the loop.
            EXPECT_EQ(ws->codewords[i], (i - c.firstPad) % 2 == 0 ? 0xEC : 0x11) << c.text << " " << i;
        }
        // For the digits, 132 = 16 * 8 + 4 bits end halfway through codeword 16, and its low half
        // is fill.
        if (c.firstPad == 17) {
            EXPECT_EQ(ws->codewords[16] & 0x0F, 0) << "terminator, then zero bits";
        }
    }
}

// The skips over runs that cannot end byte mode, against testing every run:
// inputs of 1 to 3,000 bytes with digits, alphanumerics and other bytes
// mixed in runs of varied lengths around the thresholds of each version
// group, the same fields and result at each.
TEST(SegmentAndEncode, SkipsAsTestingEveryRunDoes) {
    const char kDigits[] = "0123456789";
    const char kAlphanumerics[] = "ABCXYZ $%*+-./:";
    const char kOthers[] = "abcxyz\x80\xff\n";
    uint32_t seed = 1;
    // The low eight bits are dropped because in a generator of this kind they repeat after short
    // periods.
    const auto next = [&seed](uint32_t bound) { return ((seed = seed * 1103515245u + 12345u) >> 8) % bound; };
    for (int input = 0; input < 300; ++input) {
        std::string text;
        // At least one byte, so the empty input is not part of this test; every tenth input may be
        // up to 3,000 bytes long, the others up to 200.
        const size_t length = 1 + next(input % 10 == 0 ? 3000 : 200);
        while (text.size() < length) {
            const uint32_t kind = next(3);
            const char *set = kind == 0 ? kDigits : kind == 1 ? kAlphanumerics : kOthers;
            const size_t setSize = std::strlen(set);
            // About three runs in four have 1 to 5 bytes and the rest 1 to 20, which reaches both
            // sides of the thresholds.
            const uint32_t run = 1 + next(next(4) == 0 ? 20 : 5);
            for (uint32_t i = 0; i < run && text.size() < length; ++i) text += set[next(static_cast<uint32_t>(setSize))];
        }
        // One version from each group of run rules, with 0 standing for the lowest.
        for (uint16_t version : {0, 10, 27}) {
            QREncodeParams p = MakeRequest(text, version, kEcLevelL);
            auto skipping = MakeWorkspace();
            auto plain = MakeWorkspace();
            // An input too long for the version counts as well: both must refuse it and leave the
            // same fields behind.
            ASSERT_EQ(SegmentAndEncode(p, *skipping), SegmentAndEncodeRunByRun(p, *plain));
            // Equal counts are required first, because the comparisons below read
            // plain->fieldCount entries from both lists.
            ASSERT_EQ(skipping->fieldCount, plain->fieldCount) << text.size() << " bytes at version " << version;
            EXPECT_TRUE(std::equal(skipping->fieldValue, skipping->fieldValue + plain->fieldCount, plain->fieldValue));
            EXPECT_TRUE(std::equal(skipping->fieldBits, skipping->fieldBits + plain->fieldCount, plain->fieldBits));
        }
    }
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode/encode.h"
#include "support/request.h"

using namespace vqqr;

namespace {

// The segments of the field list as mode letter and count, "B3 A11 B3".
std::string SegmentList(const MatrixWorkspace &ws) {
    std::string out;
    for (const SegmentHeader &segment : SegmentHeaders(ws)) {
        if (!out.empty()) out += ' ';
        out += segment.mode + std::to_string(segment.count);
    }
    return out;
}

// The first n capitals, and n digits counting 1, 2, ..., 9, 0, 1, ...
std::string Letters(size_t n) { return std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ").substr(0, n); }

std::string Digits(size_t n) {
    std::string s;
    for (size_t i = 1; i <= n; ++i) s.push_back(static_cast<char>('0' + i % 10));
    return s;
}

// Each group at both of its ends; version 0, automatic, segments as group 1.
const std::vector<uint16_t> kGroup1 = {0, 9};
const std::vector<uint16_t> kGroup2 = {10, 26};
const std::vector<uint16_t> kGroup3 = {27, 40};

struct ThresholdCase {
    const std::vector<uint16_t> &versions;
    std::string text;
    std::string segments;
};

}  // namespace

// Every length threshold of the segmentation rules in every version group:
// a run exactly at the threshold and one byte shorter, before each class
// that can follow the run. Thresholds of groups 1, 2 and 3:
//   first alphanumeric run before a byte-class byte      6,  7,  8
//   first numeric run before a byte-class byte            4,  4,  5
//   first numeric run before an alphanumeric-class byte   6,  7,  8
//   numeric run that leaves byte mode                     6,  8,  9
//   alphanumeric-class run that leaves byte mode         11, 15, 16
//   numeric run that leaves alphanumeric mode            13, 15, 17
TEST(SegmentationThresholds, ARunAtTheThresholdChangesModeAndOneShorterDoesNot) {
    const std::vector<ThresholdCase> cases = {
        // First alphanumeric run: only a byte-class follower looks at its length.
        {kGroup1, Letters(6) + "abc", "A6 B3"},
        {kGroup1, Letters(5) + "abc", "B8"},
        {kGroup1, Letters(6) + "1abc", "A7 B3"},
        {kGroup1, Letters(5) + "1abc", "A6 B3"},
        {kGroup1, Letters(6), "A6"},
        {kGroup1, Letters(5), "A5"},
        {kGroup2, Letters(7) + "abc", "A7 B3"},
        {kGroup2, Letters(6) + "abc", "B9"},
        {kGroup2, Letters(7) + "1abc", "A8 B3"},
        {kGroup2, Letters(6) + "1abc", "A7 B3"},
        {kGroup2, Letters(7), "A7"},
        {kGroup2, Letters(6), "A6"},
        {kGroup3, Letters(8) + "abc", "A8 B3"},
        {kGroup3, Letters(7) + "abc", "B10"},
        {kGroup3, Letters(8) + "1abc", "A9 B3"},
        {kGroup3, Letters(7) + "1abc", "A8 B3"},
        {kGroup3, Letters(8), "A8"},
        {kGroup3, Letters(7), "A7"},

        // First numeric run before a byte-class byte, and at the end.
        {kGroup1, Digits(4) + "abc", "N4 B3"},
        {kGroup1, Digits(3) + "abc", "B6"},
        {kGroup1, Digits(4), "N4"},
        {kGroup1, Digits(3), "N3"},
        {kGroup2, Digits(4) + "abc", "N4 B3"},
        {kGroup2, Digits(3) + "abc", "B6"},
        {kGroup2, Digits(4), "N4"},
        {kGroup2, Digits(3), "N3"},
        {kGroup3, Digits(5) + "abc", "N5 B3"},
        {kGroup3, Digits(4) + "abc", "B7"},
        {kGroup3, Digits(5), "N5"},
        {kGroup3, Digits(4), "N4"},

        // First numeric run before an alphanumeric-class byte.
        {kGroup1, Digits(6) + "ABC", "N6 A3"},
        {kGroup1, Digits(5) + "ABC", "A8"},
        {kGroup2, Digits(7) + "ABC", "N7 A3"},
        {kGroup2, Digits(6) + "ABC", "A9"},
        {kGroup3, Digits(8) + "ABC", "N8 A3"},
        {kGroup3, Digits(7) + "ABC", "A10"},

        // Byte mode, a numeric run: opens a numeric segment at the end or
        // before a byte-class byte, never before an alphanumeric-class byte.
        {kGroup1, "abc" + Digits(6), "B3 N6"},
        {kGroup1, "abc" + Digits(5), "B8"},
        {kGroup1, "abc" + Digits(6) + "def", "B3 N6 B3"},
        {kGroup1, "abc" + Digits(5) + "def", "B11"},
        {kGroup1, "abc" + Digits(6) + "DEF", "B12"},
        {kGroup1, "abc" + Digits(5) + "DEF", "B11"},
        {kGroup2, "abc" + Digits(8), "B3 N8"},
        {kGroup2, "abc" + Digits(7), "B10"},
        {kGroup2, "abc" + Digits(8) + "def", "B3 N8 B3"},
        {kGroup2, "abc" + Digits(7) + "def", "B13"},
        {kGroup2, "abc" + Digits(8) + "DEF", "B14"},
        {kGroup2, "abc" + Digits(7) + "DEF", "B13"},
        {kGroup3, "abc" + Digits(9), "B3 N9"},
        {kGroup3, "abc" + Digits(8), "B11"},
        {kGroup3, "abc" + Digits(9) + "def", "B3 N9 B3"},
        {kGroup3, "abc" + Digits(8) + "def", "B14"},
        {kGroup3, "abc" + Digits(9) + "DEF", "B15"},
        {kGroup3, "abc" + Digits(8) + "DEF", "B14"},

        // Byte mode, an alphanumeric-class run: opens an alphanumeric segment
        // at the end or before a byte-class byte, never before a digit.
        {kGroup1, "abc" + Letters(11), "B3 A11"},
        {kGroup1, "abc" + Letters(10), "B13"},
        {kGroup1, "abc" + Letters(11) + "def", "B3 A11 B3"},
        {kGroup1, "abc" + Letters(10) + "def", "B16"},
        {kGroup1, "abc" + Letters(11) + "1def", "B18"},
        {kGroup1, "abc" + Letters(10) + "1def", "B17"},
        {kGroup2, "abc" + Letters(15), "B3 A15"},
        {kGroup2, "abc" + Letters(14), "B17"},
        {kGroup2, "abc" + Letters(15) + "def", "B3 A15 B3"},
        {kGroup2, "abc" + Letters(14) + "def", "B20"},
        {kGroup2, "abc" + Letters(15) + "1def", "B22"},
        {kGroup2, "abc" + Letters(14) + "1def", "B21"},
        {kGroup3, "abc" + Letters(16), "B3 A16"},
        {kGroup3, "abc" + Letters(15), "B18"},
        {kGroup3, "abc" + Letters(16) + "def", "B3 A16 B3"},
        {kGroup3, "abc" + Letters(15) + "def", "B21"},
        {kGroup3, "abc" + Letters(16) + "1def", "B23"},
        {kGroup3, "abc" + Letters(15) + "1def", "B22"},

        // Alphanumeric mode, a numeric run: opens a numeric segment at the end
        // or before an alphanumeric-class byte, never before a byte-class byte.
        {kGroup1, "AB" + Digits(13), "A2 N13"},
        {kGroup1, "AB" + Digits(12), "A14"},
        {kGroup1, "AB" + Digits(13) + "C", "A2 N13 A1"},
        {kGroup1, "AB" + Digits(12) + "C", "A15"},
        {kGroup1, "AB" + Digits(13) + "c", "A15 B1"},
        {kGroup1, "AB" + Digits(12) + "c", "A14 B1"},
        {kGroup2, "AB" + Digits(15), "A2 N15"},
        {kGroup2, "AB" + Digits(14), "A16"},
        {kGroup2, "AB" + Digits(15) + "C", "A2 N15 A1"},
        {kGroup2, "AB" + Digits(14) + "C", "A17"},
        {kGroup2, "AB" + Digits(15) + "c", "A17 B1"},
        {kGroup2, "AB" + Digits(14) + "c", "A16 B1"},
        {kGroup3, "AB" + Digits(17), "A2 N17"},
        {kGroup3, "AB" + Digits(16), "A18"},
        {kGroup3, "AB" + Digits(17) + "C", "A2 N17 A1"},
        {kGroup3, "AB" + Digits(16) + "C", "A19"},
        {kGroup3, "AB" + Digits(17) + "c", "A19 B1"},
        {kGroup3, "AB" + Digits(16) + "c", "A18 B1"},
    };
    for (const ThresholdCase &c : cases) {
        for (uint16_t version : c.versions) {
            QREncodeParams p = MakeRequest(c.text, version, kEcLevelL);
            auto ws = MakeWorkspace();
            ASSERT_EQ(SegmentAndEncode(p, *ws), kResultOk) << c.text << " at version " << version;
            EXPECT_EQ(SegmentList(*ws), c.segments) << c.text << " at version " << version;
        }
    }
}

// With the version automatic the segments follow group 1, even where the
// version chosen afterwards lies in group 2 or 3, at which the same input
// would form other segments.
TEST(SegmentationThresholds, TheAutomaticVersionSegmentsAsGroupOne) {
    struct Case {
        std::string text;
        std::string segments;
        uint16_t chosen;
        std::string segmentsAtChosen;
    };
    const std::vector<Case> cases = {
        {"abc" + Letters(11) + "def" + std::string(400, 'x'), "B3 A11 B403", 13, "B417"},
        {"AB" + Digits(13) + "C" + std::string(1500, 'x'), "A2 N13 A1 B1500", 28, "A16 B1500"},
    };
    for (const Case &c : cases) {
        QREncodeParams p = MakeRequest(c.text, kVersionAuto, kEcLevelL);
        auto ws = MakeWorkspace();
        ASSERT_EQ(SegmentAndEncode(p, *ws), kResultOk);
        EXPECT_EQ(SegmentList(*ws), c.segments) << c.text.size() << " bytes";
        ASSERT_EQ(SelectVersion(p, *ws), kResultOk);
        EXPECT_EQ(p.version, c.chosen) << c.text.size() << " bytes";

        QREncodeParams fixed = MakeRequest(c.text, c.chosen, kEcLevelL);
        auto atChosen = MakeWorkspace();
        ASSERT_EQ(SegmentAndEncode(fixed, *atChosen), kResultOk);
        EXPECT_EQ(SegmentList(*atChosen), c.segmentsAtChosen) << c.text.size() << " bytes";
    }
}

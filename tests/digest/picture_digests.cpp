// Encodes a fixed list of requests through the public functions and prints
// one line per request:
//   index result width height digest name
// digest is the 64-bit FNV-1a of the picture's pixel bytes (row size times
// height) followed by its palette bytes (4 per entry, 2^bitCount entries up to
// 8 bits). For VqQREncode the picture is the new image (no bytes when the
// record holds none); for VqQREncodeToImage it is the whole target. Every
// build must print exactly the lines of expected-digests.txt beside this file.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "VqImageRW.h"
#include "VqQREncode.h"
#include "support/public_request.h"

namespace {

enum class Call { kEncode, kToImage };

// Palettes of VqQREncodeToImage targets.
enum class Palette { kNone, kBlackWhite, kWhiteBlack, kGreyRamp, kScrambled };

struct Request {
    std::string name;
    std::string data;
    uint16_t version = kVersionAuto;
    uint16_t maskPattern = kMaskPatternAuto;
    uint16_t ecLevel = kEcLevelM;
    uint16_t moduleSize = 4;
    uint16_t appendCount = 0;
    uint16_t appendIndex = 0;
    uint16_t margin = 10;  // all four sides, unless one is set below
    int32_t marginLeft = -1;
    int32_t marginRight = -1;
    int32_t marginTop = -1;
    int32_t marginBottom = -1;
    Call call = Call::kEncode;
    uint16_t bitCount = 0;  // target depth
    uint32_t width = 0;     // target size
    uint32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    Palette palette = Palette::kNone;
    bool noBits = false;  // a palette but no pixel storage
};

std::string Repeat(const std::string &unit, size_t length) {
    std::string s;
    while (s.size() < length) s += unit;
    s.resize(length);
    return s;
}

// Every byte value 0..255, then again from 128, to the length asked for.
std::string AllBytes(size_t length) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s.push_back(static_cast<char>((i < 256 ? i : i + 128) & 0xFF));
    return s;
}

const std::string kDigits = "01234567";
const std::string kMixed = "Order 4711: ABC-123 $ 99.50 paid, ref 0098765432109876 (ok)";

// Hand-picked requests, one per behaviour; their indices are 0..42.
std::vector<Request> BaseRequests() {
    return {
        {.name = "numeric-auto", .data = kDigits},
        {.name = "numeric-long-L", .data = Repeat("31415926535897932384", 300), .ecLevel = kEcLevelL},
        {.name = "alnum-Q", .data = "HELLO WORLD $%*+-./:", .ecLevel = kEcLevelQ},
        {.name = "alnum-H-v10", .data = Repeat("QR CODE 2 ", 120), .version = 10, .ecLevel = kEcLevelH},
        {.name = "byte-M", .data = "hello, world"},
        {.name = "byte-all-values-L-v27", .data = AllBytes(1000), .version = 27, .ecLevel = kEcLevelL},
        {.name = "mixed-auto", .data = kMixed},
        {.name = "mixed-H-v7", .data = kMixed, .version = 7, .ecLevel = kEcLevelH},
        {.name = "mixed-L-v40", .data = Repeat(kMixed, 2000), .version = 40, .ecLevel = kEcLevelL, .moduleSize = 1},
        {.name = "byte-H-v40-short", .data = "x", .version = 40, .ecLevel = kEcLevelH, .moduleSize = 1, .margin = 0},
        {.name = "numeric-v1-fixed", .data = kDigits, .version = 1, .ecLevel = kEcLevelL},
        {.name = "level-out-of-range", .data = kMixed, .ecLevel = 9},
        {.name = "version-out-of-range", .data = kDigits, .version = 41},
        {.name = "mask-0", .data = kMixed, .maskPattern = 0},
        {.name = "mask-1", .data = kMixed, .maskPattern = 1},
        {.name = "mask-2", .data = kMixed, .maskPattern = 2},
        {.name = "mask-3", .data = kMixed, .maskPattern = 3},
        {.name = "mask-4", .data = kMixed, .maskPattern = 4, .ecLevel = kEcLevelQ},
        {.name = "mask-5", .data = kMixed, .maskPattern = 5, .ecLevel = kEcLevelQ},
        {.name = "mask-6", .data = kMixed, .maskPattern = 6, .ecLevel = kEcLevelL},
        {.name = "mask-7", .data = kMixed, .maskPattern = 7, .ecLevel = kEcLevelH},
        {.name = "mask-out-of-range", .data = kMixed, .maskPattern = 12},
        {.name = "append-1-of-2", .data = "FIRST HALF", .appendCount = 2, .appendIndex = 1},
        {.name = "append-16-of-16", .data = "last part 16", .appendCount = 16, .appendIndex = 16},
        {.name = "append-index-0", .data = "Z", .appendCount = 3, .appendIndex = 0},
        {.name = "module-1-margin-0", .data = kDigits, .moduleSize = 1, .margin = 0},
        {.name = "module-3-margin-5", .data = kMixed, .moduleSize = 3, .margin = 5},
        {.name = "module-0", .data = kDigits, .moduleSize = 0, .margin = 5},
        {.name = "module-7", .data = "MODULE 7", .moduleSize = 7, .margin = 3},
        {.name = "too-long-v1", .data = Repeat("abcdefghij", 20), .version = 1},
        {.name = "too-long-numeric-v1-L", .data = Repeat("0123456789", 50), .version = 1, .ecLevel = kEcLevelL},
        {.name = "too-long-any-H", .data = AllBytes(1300), .ecLevel = kEcLevelH},
        {.name = "empty-data", .data = ""},
        {.name = "to-1bit",
         .data = kDigits,
         .margin = 2,
         .call = Call::kToImage,
         .bitCount = 1,
         .width = 100,
         .height = 95,
         .x = 3,
         .y = 5,
         .palette = Palette::kBlackWhite},
        {.name = "to-1bit-inverted",
         .data = kDigits,
         .moduleSize = 2,
         .margin = 1,
         .call = Call::kToImage,
         .bitCount = 1,
         .width = 60,
         .height = 50,
         .x = 7,
         .y = 2,
         .palette = Palette::kWhiteBlack},
        {.name = "to-4bit",
         .data = "FOUR BITS",
         .moduleSize = 3,
         .margin = 4,
         .call = Call::kToImage,
         .bitCount = 4,
         .width = 81,
         .height = 79,
         .x = 5,
         .y = 6,
         .palette = Palette::kGreyRamp},
        {.name = "to-8bit",
         .data = kMixed,
         .moduleSize = 2,
         .margin = 0,
         .call = Call::kToImage,
         .bitCount = 8,
         .width = 99,
         .height = 101,
         .x = 33,
         .y = 0,
         .palette = Palette::kScrambled},
        {.name = "to-24bit",
         .data = "24 bit",
         .moduleSize = 2,
         .margin = 3,
         .call = Call::kToImage,
         .bitCount = 24,
         .width = 53,
         .height = 52,
         .x = 1,
         .y = 2},
        {.name = "to-24bit-exact-fit",
         .data = kDigits,
         .moduleSize = 1,
         .margin = 0,
         .call = Call::kToImage,
         .bitCount = 24,
         .width = 21,
         .height = 21},
        {.name = "to-16bit-not-drawn",
         .data = kDigits,
         .moduleSize = 1,
         .margin = 0,
         .call = Call::kToImage,
         .bitCount = 16,
         .width = 30,
         .height = 30},
        {.name = "to-8bit-bad-position",
         .data = kDigits,
         .moduleSize = 1,
         .margin = 0,
         .call = Call::kToImage,
         .bitCount = 8,
         .width = 30,
         .height = 30,
         .x = 10,
         .y = 0,
         .palette = Palette::kGreyRamp},
        {.name = "to-8bit-too-long",
         .data = Repeat("abcdefghij", 20),
         .version = 1,
         .call = Call::kToImage,
         .bitCount = 8,
         .width = 40,
         .height = 40,
         .palette = Palette::kGreyRamp},
        {.name = "to-no-bits",
         .data = kDigits,
         .call = Call::kToImage,
         .bitCount = 8,
         .width = 200,
         .height = 200,
         .palette = Palette::kGreyRamp,
         .noBits = true},
    };
}

// A fixed pseudo-random sequence (64-bit LCG), the same on every build.
class Lcg {
public:
    explicit Lcg(uint64_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state_ >> 33);
    }

private:
    uint64_t state_;
};

constexpr char kAlphanumericSet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

enum class Content { kNumeric, kAlphanumeric, kBytes, kMixedRuns };

// length characters of one kind. kMixedRuns alternates runs of digits, capitals
// and lower-case text of 1 to 24 characters, so that every mode and many
// segment boundaries occur.
std::string MakeData(Content content, size_t length, uint64_t seed) {
    Lcg lcg(seed);
    std::string s;
    while (s.size() < length) {
        switch (content) {
            case Content::kNumeric: s.push_back(static_cast<char>('0' + lcg.Next() % 10)); break;
            case Content::kAlphanumeric: s.push_back(kAlphanumericSet[lcg.Next() % 45]); break;
            case Content::kBytes: s.push_back(static_cast<char>(lcg.Next() & 0xFF)); break;
            case Content::kMixedRuns: {
                const uint32_t kind = lcg.Next() % 3;
                const uint32_t run = 1 + lcg.Next() % 24;
                for (uint32_t i = 0; i < run; ++i) {
                    if (kind == 0) s.push_back(static_cast<char>('0' + lcg.Next() % 10));
                    if (kind == 1) s.push_back(static_cast<char>('A' + lcg.Next() % 26));
                    if (kind == 2) s.push_back(static_cast<char>('a' + lcg.Next() % 26));
                }
                break;
            }
        }
    }
    s.resize(length);
    return s;
}

const char *ContentName(Content content) {
    switch (content) {
        case Content::kNumeric: return "numeric";
        case Content::kAlphanumeric: return "alnum";
        case Content::kBytes: return "bytes";
        case Content::kMixedRuns: return "mixed";
    }
    return "";
}

const char *LevelName(uint16_t ecLevel) {
    static constexpr const char *kNames[4] = {"M", "L", "H", "Q"};
    return kNames[ecLevel & 3];
}

// A length that fills a good share of the symbol: the version's codewords
// ((16v + 128)v + 64 raw data modules, less the alignment patterns from
// version 2 and the version information from version 7), a conservative
// data share for the level, then the characters of one kind those bits hold.
size_t FillingLength(int version, uint16_t ecLevel, Content content, int percent) {
    int modules = (16 * version + 128) * version + 64;
    if (version >= 2) {
        const int alignment = version / 7 + 2;
        modules -= (25 * alignment - 10) * alignment - 55;
    }
    if (version >= 7) modules -= 36;
    static constexpr int kDataPercent[4] = {55, 70, 29, 39};  // M, L, H, Q
    const int bits = modules / 8 * 8 * kDataPercent[ecLevel] / 100 * percent / 100 - 24;
    switch (content) {
        case Content::kNumeric: return static_cast<size_t>(bits * 3 / 10);
        case Content::kAlphanumeric: return static_cast<size_t>(bits * 2 / 11);
        case Content::kBytes: return static_cast<size_t>(bits / 8);
        case Content::kMixedRuns: return static_cast<size_t>(bits / 10);
    }
    return 1;
}

// Joins text and numbers into a request name.
template <typename... Parts>
std::string Name(const Parts &...parts) {
    std::string s;
    const auto append = [&s](const auto &part) {
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(part)>>) {
            s += std::to_string(part);
        } else {
            s += part;
        }
    };
    (append(parts), ...);
    return s;
}

constexpr uint16_t kLevels[4] = {kEcLevelL, kEcLevelM, kEcLevelQ, kEcLevelH};
constexpr Content kContents[4] = {Content::kNumeric, Content::kAlphanumeric, Content::kBytes, Content::kMixedRuns};

// Requests made by rule: every version at every level, every forced mask,
// structured append, module sizes up to 100 with odd margins, and drawing
// into targets of every drawn depth at odd positions.
std::vector<Request> GeneratedRequests() {
    std::vector<Request> out;
    uint64_t seed = 1;

    // Every version and level, the version fixed and the mask automatic; the
    // content kind turns with the version.
    for (int version = 1; version <= 40; ++version) {
        for (int l = 0; l < 4; ++l) {
            const Content content = kContents[(version + l) % 4];
            const uint16_t level = kLevels[l];
            Request r;
            r.name = Name("v", version, "-", LevelName(level), "-", ContentName(content));
            r.data = MakeData(content, FillingLength(version, level, content, 60 + (version * 7 + l * 11) % 40), seed++);
            r.version = static_cast<uint16_t>(version);
            r.ecLevel = level;
            r.moduleSize = version <= 10 ? 3 : 1;
            r.margin = static_cast<uint16_t>((version + l) % 5);
            out.push_back(r);
        }
    }

    // The same kind of data with the version automatic.
    for (int version = 1; version <= 40; version += 3) {
        for (int l = 0; l < 4; ++l) {
            const Content content = kContents[(version * 3 + l) % 4];
            const uint16_t level = kLevels[l];
            Request r;
            r.name = Name("auto-near-v", version, "-", LevelName(level), "-", ContentName(content));
            r.data = MakeData(content, FillingLength(version, level, content, 85), seed++);
            r.ecLevel = level;
            r.moduleSize = 1;
            r.margin = 1;
            out.push_back(r);
        }
    }

    // Every forced mask at every level, at versions spread over the range.
    for (uint16_t mask = 0; mask < 8; ++mask) {
        for (int l = 0; l < 4; ++l) {
            const int version = 1 + (mask * 5 + l * 13) % 40;
            const Content content = kContents[(mask + l) % 4];
            const uint16_t level = kLevels[l];
            Request r;
            r.name = Name("mask", mask, "-v", version, "-", LevelName(level));
            r.data = MakeData(content, FillingLength(version, level, content, 70), seed++);
            r.version = static_cast<uint16_t>(version);
            r.maskPattern = mask;
            r.ecLevel = level;
            r.moduleSize = 2;
            r.margin = 3;
            out.push_back(r);
        }
    }

    // Structured append: set sizes and positions, including the out-of-range
    // values that turn it off or clamp the position.
    const uint16_t kAppend[][2] = {{2, 1}, {2, 2}, {3, 2}, {5, 5}, {9, 4}, {16, 1}, {16, 9},
                                   {1, 1}, {17, 3}, {4, 0}, {4, 17}, {0, 5}, {7, 65535}};
    for (const auto &a : kAppend) {
        for (const Content content : {Content::kBytes, Content::kNumeric}) {
            Request r;
            r.name = Name("append-", a[1], "-of-", a[0], "-", ContentName(content));
            r.data = MakeData(content, 40 + a[0] * 3, seed++);
            r.appendCount = a[0];
            r.appendIndex = a[1];
            r.moduleSize = 2;
            r.margin = 2;
            out.push_back(r);
        }
    }

    // Module sizes from 1 to 100 (and the clamped 0 and 101) with odd
    // margins, different on each side.
    const uint16_t kModuleSizes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 16, 17, 23, 31, 32, 33, 47, 64, 77, 99, 100, 101, 65535};
    for (const uint16_t size : kModuleSizes) {
        Request r;
        r.name = Name("module-size-", size);
        r.data = Name("MODULE SIZE ", size);
        r.moduleSize = size;
        r.marginLeft = size % 7;
        r.marginRight = (size * 3 + 1) % 11;
        r.marginTop = (size + 5) % 13;
        r.marginBottom = size % 3 == 0 ? 33 : 0;
        out.push_back(r);
    }
    const int32_t kMargins[][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                                   {31, 32, 33, 1}, {7, 9, 11, 13}, {255, 1, 2, 3}, {1000, 0, 17, 1}};
    for (const auto &m : kMargins) {
        Request r;
        r.name = Name("margins-", m[0], "-", m[1], "-", m[2], "-", m[3]);
        r.data = "margins";
        r.moduleSize = 2;
        r.marginLeft = m[0];
        r.marginRight = m[1];
        r.marginTop = m[2];
        r.marginBottom = m[3];
        out.push_back(r);
    }

    // Drawing into targets of 1, 4, 8 and 24 bits at odd positions: inside,
    // exactly at the right and bottom edges, and one pixel past them.
    struct Shape {
        uint16_t bitCount;
        Palette palette;
        const char *name;
    };
    const Shape kShapes[] = {{1, Palette::kBlackWhite, "1bit"}, {1, Palette::kWhiteBlack, "1bit-inverted"},
                             {4, Palette::kGreyRamp, "4bit"},   {4, Palette::kScrambled, "4bit-scrambled"},
                             {8, Palette::kGreyRamp, "8bit"},   {8, Palette::kScrambled, "8bit-scrambled"},
                             {24, Palette::kNone, "24bit"}};
    const uint16_t kSizes[] = {1, 2, 3, 5};
    for (const Shape &shape : kShapes) {
        for (const uint16_t size : kSizes) {
            const std::string data = MakeData(kContents[size % 4], 10 + size * 7, seed++);
            // Each request's picture side, once drawn: version 1 or 2 at this
            // length, plus the margins; the targets leave room on all sides.
            const int32_t xs[] = {1, 3, 7};
            for (const int32_t x : xs) {
                Request r;
                r.name = Name("to-", shape.name, "-s", size, "-x", x);
                r.data = data;
                r.moduleSize = size;
                r.marginLeft = 1 + x % 3;
                r.marginRight = 2;
                r.marginTop = x;
                r.marginBottom = 0;
                r.call = Call::kToImage;
                r.bitCount = shape.bitCount;
                r.width = static_cast<uint32_t>(33 * size + 17 + x * 5);
                r.height = static_cast<uint32_t>(33 * size + 23 + x * 3);
                r.x = x;
                r.y = x * 2 + 1;
                r.palette = shape.palette;
                out.push_back(r);
            }
        }
        // A version 1 picture at one pixel per module, no margins: 21 x 21,
        // ending exactly at the target's right and bottom edges, then one
        // pixel past either.
        const int32_t kEdges[][2] = {{19, 14}, {20, 14}, {19, 15}};
        for (const auto &at : kEdges) {
            Request r;
            r.name = Name("to-", shape.name, "-at-", at[0], "-", at[1]);
            r.data = kDigits;
            r.moduleSize = 1;
            r.margin = 0;
            r.call = Call::kToImage;
            r.bitCount = shape.bitCount;
            r.width = 40;
            r.height = 35;
            r.x = at[0];
            r.y = at[1];
            r.palette = shape.palette;
            out.push_back(r);
        }
    }
    for (const uint16_t depth : {0, 2, 16, 32}) {
        Request r;
        r.name = Name("to-", depth, "bit-unpainted");
        r.data = kDigits;
        r.moduleSize = 1;
        r.margin = 0;
        r.call = Call::kToImage;
        r.bitCount = depth;
        r.width = 31;
        r.height = 29;
        r.palette = depth <= 8 ? Palette::kGreyRamp : Palette::kNone;
        out.push_back(r);
    }
    return out;
}

// Runs at each length threshold of the segmentation and one byte shorter,
// before every class that can follow them, at versions of the three version
// groups (the automatic version segments as the first group); two automatic
// requests that segment as the first group and land in the second and third;
// then requests whose lowest mask score is shared by two masks.
std::vector<Request> SegmentationAndTieRequests() {
    struct Group {
        uint16_t version;
        int initialAlnum, initialNumericBeforeByte, initialNumericBeforeAlnum;
        int byteToNumeric, byteToAlnum, alnumToNumeric;
    };
    const Group kGroups[] = {{0, 6, 4, 6, 6, 11, 13},
                             {5, 6, 4, 6, 6, 11, 13},
                             {17, 7, 4, 7, 8, 15, 15},
                             {33, 8, 5, 8, 9, 16, 17}};
    // prefix, then a run of capitals ('A') or digits ('N') of the threshold's
    // length or one less, then suffix.
    struct Pattern {
        const char *name;
        int Group::*threshold;
        const char *prefix;
        char run;
        const char *suffix;
    };
    const Pattern kPatterns[] = {
        {"first-alnum", &Group::initialAlnum, "", 'A', "abc"},
        {"first-alnum", &Group::initialAlnum, "", 'A', "1abc"},
        {"first-alnum", &Group::initialAlnum, "", 'A', ""},
        {"first-numeric", &Group::initialNumericBeforeByte, "", 'N', "abc"},
        {"first-numeric", &Group::initialNumericBeforeByte, "", 'N', ""},
        {"first-numeric", &Group::initialNumericBeforeAlnum, "", 'N', "ABC"},
        {"byte-numeric", &Group::byteToNumeric, "abc", 'N', ""},
        {"byte-numeric", &Group::byteToNumeric, "abc", 'N', "def"},
        {"byte-numeric", &Group::byteToNumeric, "abc", 'N', "DEF"},
        {"byte-alnum", &Group::byteToAlnum, "abc", 'A', ""},
        {"byte-alnum", &Group::byteToAlnum, "abc", 'A', "def"},
        {"byte-alnum", &Group::byteToAlnum, "abc", 'A', "1def"},
        {"alnum-numeric", &Group::alnumToNumeric, "AB", 'N', ""},
        {"alnum-numeric", &Group::alnumToNumeric, "AB", 'N', "C"},
        {"alnum-numeric", &Group::alnumToNumeric, "AB", 'N', "c"},
    };
    std::vector<Request> out;
    for (const Group &group : kGroups) {
        for (const Pattern &pattern : kPatterns) {
            const int threshold = group.*pattern.threshold;
            for (const int length : {threshold - 1, threshold}) {
                const std::string unit = pattern.run == 'A' ? "ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "1234567890";
                const std::string run = Repeat(unit, static_cast<size_t>(length));
                const std::string suffix = pattern.suffix;
                Request r;
                r.name = Name("segments-v", group.version, "-", pattern.name, "-", length, "-",
                              suffix.empty() ? "end" : suffix);
                r.data = pattern.prefix + run + suffix;
                r.version = group.version;
                r.ecLevel = kLevels[out.size() % 4];
                r.moduleSize = 1;
                r.margin = 2;
                out.push_back(r);
            }
        }
    }
    out.push_back({.name = "segments-auto-group-1-to-v13",
                   .data = "abcABCDEFGHIJKdef" + std::string(400, 'x'),
                   .ecLevel = kEcLevelL,
                   .moduleSize = 1,
                   .margin = 2});
    out.push_back({.name = "segments-auto-group-1-to-v28",
                   .data = "AB1234567890123C" + std::string(1500, 'x'),
                   .ecLevel = kEcLevelL,
                   .moduleSize = 1,
                   .margin = 2});

    struct Tie {
        const char *data;
        uint16_t version;
        uint16_t ecLevel;
    };
    const Tie kTies[] = {{"kRk5.HTehwll", 1, kEcLevelL}, {"9ST38ZZ:Ba", 2, kEcLevelH},
                         {"oDW", 4, kEcLevelM},          {"a7.Nfdpx", 6, kEcLevelL},
                         {"ccW.R", 7, kEcLevelQ},        {"zkelw2H8ApGFhxCBXw9", 11, kEcLevelQ}};
    for (const Tie &tie : kTies) {
        Request r;
        r.name = Name("mask-tie-v", tie.version, "-", LevelName(tie.ecLevel));
        r.data = tie.data;
        r.version = tie.version;
        r.ecLevel = tie.ecLevel;
        r.moduleSize = 2;
        r.margin = 2;
        out.push_back(r);
    }
    return out;
}

// Drawing into targets of every drawn depth with modules of many pixels: a
// module of 8- or 24-bit pixels then spans more or fewer bytes than a vector
// store, and the symbol ends at the picture's right edge or a few pixels
// before it.
std::vector<Request> LargeModuleRequests() {
    struct Shape {
        uint16_t bitCount;
        Palette palette;
        const char *name;
    };
    const Shape kShapes[] = {{1, Palette::kWhiteBlack, "1bit-inverted"},
                             {4, Palette::kScrambled, "4bit-scrambled"},
                             {8, Palette::kGreyRamp, "8bit"},
                             {8, Palette::kScrambled, "8bit-scrambled"},
                             {24, Palette::kNone, "24bit"}};
    const uint16_t kSizes[] = {5, 6, 15, 16, 17, 20, 33};
    std::vector<Request> out;
    uint32_t seed = 7;
    for (const Shape &shape : kShapes) {
        for (const uint16_t size : kSizes) {
            for (const uint16_t right : {0, 3}) {
                Request r;
                r.name = Name("to-", shape.name, "-s", size, "-right", right);
                r.data = MakeData(kContents[(size + right) % 4], 10 + size % 7, seed++);
                r.version = 1;
                r.ecLevel = kEcLevelL;
                r.moduleSize = size;
                r.marginLeft = right == 0 ? 1 : 0;
                r.marginRight = right;
                r.marginTop = 2;
                r.marginBottom = right;
                r.call = Call::kToImage;
                r.bitCount = shape.bitCount;
                r.width = static_cast<uint32_t>(21 * size + 1 + right + 5);
                r.height = static_cast<uint32_t>(21 * size + 2 + right + 4);
                r.x = 5;
                r.y = 3;
                r.palette = shape.palette;
                out.push_back(r);
            }
        }
    }
    return out;
}

std::vector<Request> Requests() {
    std::vector<Request> out = BaseRequests();
    for (const std::vector<Request> &more :
         {GeneratedRequests(), SegmentationAndTieRequests(), LargeModuleRequests()}) {
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

uint64_t Fnv1a(uint64_t hash, const uint8_t *bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= kFnvPrime;
    }
    return hash;
}

size_t RowBytes(const ImageRecord &image) {
    return (static_cast<size_t>(image.bitCount) * image.width + 31) / 32 * 4;
}

size_t PaletteBytes(const ImageRecord &image) {
    return image.bitCount <= 8 ? size_t{4} << image.bitCount : 0;
}

uint64_t Digest(const ImageRecord &image) {
    uint64_t hash = kFnvOffset;
    if (image.bits != nullptr) hash = Fnv1a(hash, image.bits, RowBytes(image) * image.height);
    if (image.palette != nullptr) hash = Fnv1a(hash, image.palette, PaletteBytes(image));
    return hash;
}

void FillPalette(ImageRecord &image, Palette palette) {
    const size_t entries = PaletteBytes(image) / 4;
    for (size_t i = 0; i < entries; ++i) {
        uint8_t *entry = image.palette + 4 * i;
        uint8_t value = 0;
        switch (palette) {
            case Palette::kBlackWhite: value = i == 0 ? 0 : 255; break;
            case Palette::kWhiteBlack: value = i == 0 ? 255 : 0; break;
            case Palette::kGreyRamp: value = entries > 1 ? static_cast<uint8_t>(i * 255 / (entries - 1)) : 0; break;
            case Palette::kScrambled: value = static_cast<uint8_t>((i * 97 + 31) % 256); break;
            case Palette::kNone: break;
        }
        entry[0] = value;
        entry[1] = static_cast<uint8_t>(palette == Palette::kScrambled ? 255 - value : value);
        entry[2] = value;
        entry[3] = 0;
    }
}

// Storage of a VqQREncodeToImage target; the program owns it.
struct Target {
    ImageRecord record{};
    std::vector<uint8_t> bits;
    std::vector<uint8_t> palette;
};

// A target filled with a byte pattern, so that what the call leaves alone
// shows in the digest too.
void MakeTarget(const Request &request, Target &target) {
    target.record.width = request.width;
    target.record.height = request.height;
    target.record.bitCount = request.bitCount;
    target.bits.resize(RowBytes(target.record) * target.record.height);
    for (size_t i = 0; i < target.bits.size(); ++i) target.bits[i] = static_cast<uint8_t>((i * 131 + 7) % 251);
    target.palette.resize(PaletteBytes(target.record));
    if (!request.noBits) target.record.bits = target.bits.data();
    if (!target.palette.empty()) target.record.palette = target.palette.data();
    FillPalette(target.record, request.palette);
}

}  // namespace

int main() {
    const std::vector<Request> requests = Requests();
    for (size_t index = 0; index < requests.size(); ++index) {
        const Request &request = requests[index];
        const QREncodeParams params = RequestOf(request);

        ResultCode result = kResultFailed;
        ImageRecord image;
        ImageInit(&image);
        Target target;
        const ImageRecord *picture = &image;
        if (request.call == Call::kEncode) {
            result = VqQREncode(&params, &image);
        } else {
            MakeTarget(request, target);
            result = VqQREncodeToImage(&params, &target.record, request.x, request.y);
            picture = &target.record;
        }
        const uint64_t digest = Digest(*picture);
        std::printf("%u %d %u %u %08x%08x %s\n", static_cast<unsigned>(index), static_cast<int>(result),
                    static_cast<unsigned>(picture->width), static_cast<unsigned>(picture->height),
                    static_cast<unsigned>(digest >> 32), static_cast<unsigned>(digest & 0xFFFFFFFFu), request.name.c_str());
        ImageFree(&image);
    }
    return 0;
}

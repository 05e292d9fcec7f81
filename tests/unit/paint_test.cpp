#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/api.h"
#include "image/image.h"
#include "support/fake_image_library.h"
#include "support/paths.h"
#include "support/request.h"

// Pictures checked against "pixel = module", worked out pixel by pixel from
// the finished module matrix: VqQREncode's 1-bit picture and
// VqQREncodeToImage's body into targets of every drawn depth.

using namespace vqqr;

namespace {

constexpr uint16_t kOwnPicture = 0;  // a case's depth: VqQREncode's picture, no target
constexpr uint16_t kLargestModuleSize = 70;
constexpr uint16_t kMarginsSwept = 18;  // margins 0..17: every bit offset of a byte, and past two bytes
constexpr uint32_t kByteBits = 8;
constexpr uint32_t kTrueColourBytes = 3;
constexpr size_t kGuardBytes = 16;        // checked on each side of a target's storage
constexpr uint32_t kStorageOffsets = 16;  // the target's rows start 0..15 bytes into their stretch of storage

const char *const kText = "PAINT 0123456789";

// A symbol as BuildModuleMatrix leaves it, and the clamped request it came from.
struct Symbol {
    QREncodeParams params;
    std::unique_ptr<MatrixWorkspace> ws;

    int Side() const { return SymbolSide(params.version); }
    // Cell (x, y) of the matrix: 0 dark, 255 light.
    bool Dark(uint32_t x, uint32_t y) const { return ws->matrix[x * kMatrixSide + y] == kModuleDark; }
};

Symbol BuildSymbol(uint16_t version) {
    Symbol s{MakeRequest(kText, version, kEcLevelM), MakeWorkspace()};
    EXPECT_EQ(BuildDataCodewords(s.params, *s.ws, SelectCpuPath()), kResultOk) << version;
    EXPECT_EQ(BuildModuleMatrix(s.params, *s.ws, SelectCpuPath()), kResultOk) << version;
    for (int x = 0; x < s.Side(); ++x) {
        for (int y = 0; y < s.Side(); ++y) {
            const uint8_t v = s.ws->matrix[x * kMatrixSide + y];
            EXPECT_TRUE(v == kModuleDark || v == kModuleLight) << "version " << version << " cell " << x << "," << y;
        }
    }
    return s;
}

// Palette indices by the rule of VqQREncode.h: dark pixels take the lowest
// index of least blue + green + red sum, light pixels the highest index whose
// sum is not below the least sum of the entries before it.
struct Indices {
    uint8_t dark;
    uint8_t light;
};

Indices IndicesByRule(const std::vector<uint8_t> &palette) {
    std::vector<int> sums;
    for (size_t i = 0; i < palette.size(); i += 4) sums.push_back(palette[i] + palette[i + 1] + palette[i + 2]);
    Indices ix{0, 0};
    for (size_t i = 0; i < sums.size(); ++i) {
        if (sums[i] < sums[ix.dark]) ix.dark = static_cast<uint8_t>(i);
    }
    for (size_t i = 0; i < sums.size(); ++i) {
        bool belowAll = i > 0;
        for (size_t j = 0; j < i; ++j) belowAll = belowAll && sums[i] < sums[j];
        if (!belowAll) ix.light = static_cast<uint8_t>(i);
    }
    return ix;
}

// 2^depth random entries; with a darkening tail, those after a random index
// each darker than all before it (until one is black), so that the light
// index falls inside the palette and the dark index near its end.
std::vector<uint8_t> MakePalette(uint16_t depth, bool darkeningTail, std::mt19937 &random) {
    const size_t entries = size_t{1} << depth;
    std::vector<uint8_t> palette(4 * entries);
    for (uint8_t &b : palette) b = static_cast<uint8_t>(random());
    if (!darkeningTail) return palette;
    const size_t head = random() % entries;
    int least = 3 * 255;
    for (size_t i = 0; i <= head; ++i) least = std::min(least, palette[4 * i] + palette[4 * i + 1] + palette[4 * i + 2]);
    for (size_t i = head + 1; i < entries && least > 0; ++i) {
        const uint8_t grey = static_cast<uint8_t>(least >= 3 ? (least - 3) / 3 : 0);
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = grey;
        least = 3 * grey;
    }
    return palette;
}

// A caller's image in a stretch of `storage` (grown when too small, and
// reused by the next target) that starts at a chosen offset from the
// stretch's start, with guard bytes on both sides. Every stored row starts as
// one random pattern row.
class Target {
public:
    Target(uint32_t width, uint32_t height, uint16_t bitCount, std::vector<uint8_t> palette, uint32_t offset,
           std::vector<uint8_t> &storage, std::mt19937 &random)
        : stride_(static_cast<size_t>(RowBytes(bitCount, width))),
          rowsStart_(kGuardBytes + offset),
          rowsEnd_(rowsStart_ + stride_ * height),
          palette_(std::move(palette)),
          pattern_(stride_) {
        if (storage.size() < rowsEnd_ + kGuardBytes) storage.resize(rowsEnd_ + kGuardBytes);
        base_ = storage.data();
        for (uint8_t &b : pattern_) b = static_cast<uint8_t>(random());
        for (uint8_t &b : before_) b = static_cast<uint8_t>(random());
        for (uint8_t &b : after_) b = static_cast<uint8_t>(random());
        std::memcpy(base_ + rowsStart_ - kGuardBytes, before_, kGuardBytes);
        std::memcpy(base_ + rowsEnd_, after_, kGuardBytes);
        record_.width = width;
        record_.height = height;
        record_.bitCount = bitCount;
        record_.bits = base_ + rowsStart_;
        record_.palette = palette_.empty() ? nullptr : palette_.data();
        for (uint32_t row = 0; row < height; ++row) std::memcpy(record_.bits + row * stride_, pattern_.data(), stride_);
    }

    ImageRecord *record() { return &record_; }
    const std::vector<uint8_t> &pattern() const { return pattern_; }
    const std::vector<uint8_t> &palette() const { return palette_; }
    // True when the guard bytes just before and after the rows were not written.
    bool GuardsKept() const {
        return std::memcmp(base_ + rowsStart_ - kGuardBytes, before_, kGuardBytes) == 0 &&
               std::memcmp(base_ + rowsEnd_, after_, kGuardBytes) == 0;
    }

private:
    size_t stride_;
    size_t rowsStart_, rowsEnd_;  // of the stored rows in the storage
    uint8_t *base_;
    uint8_t before_[kGuardBytes], after_[kGuardBytes];
    std::vector<uint8_t> palette_;
    std::vector<uint8_t> pattern_;
    ImageRecord record_{};
};

// Writes pixel x of a stored row of the given depth.
void SetPixel(std::vector<uint8_t> &row, uint16_t depth, uint32_t x, bool dark, Indices ix) {
    const uint8_t index = dark ? ix.dark : ix.light;
    switch (depth) {
        case 1: {
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % kByteBits));
            row[x / kByteBits] = static_cast<uint8_t>(index & 1 ? row[x / kByteBits] | bit : row[x / kByteBits] & ~bit);
            break;
        }
        case 4: {
            const int shift = x % 2 == 0 ? 4 : 0;  // the left pixel of a byte in its high half
            row[x / 2] = static_cast<uint8_t>((row[x / 2] & ~(0x0F << shift)) | (index & 0x0F) << shift);
            break;
        }
        case 8:
            row[x] = index;
            break;
        default:  // 24
            for (uint32_t b = 0; b < kTrueColourBytes; ++b) row[kTrueColourBytes * x + b] = dark ? 0 : 255;
            break;
    }
}

// Where a picture lies: its module size and margins, and its top-left pixel
// in the image.
struct Layout {
    uint32_t moduleSize, left, right, top, bottom;
    uint32_t x, y;
};

// Every stored row of the image against the plain paint: picture pixel
// (px, py) at image pixel (x + px, y + py), light in the margins, else dark
// exactly when its module is, in the indices ix (24 bits: black and white);
// every other byte as `pattern`, the row every stored row held before.
// Reports the first row that differs.
void ExpectPlainPaint(const Symbol &symbol, const Layout &at, Indices ix, const ImageRecord &image,
                      const std::vector<uint8_t> &pattern, const std::string &label) {
    const uint32_t side = static_cast<uint32_t>(symbol.Side()) * at.moduleSize;
    const uint32_t width = at.left + side + at.right;
    const uint32_t height = at.top + side + at.bottom;
    const size_t stride = static_cast<size_t>(RowBytes(image.bitCount, image.width));
    ASSERT_EQ(pattern.size(), stride) << label;
    const auto drawRow = [&](int moduleRow) {
        std::vector<uint8_t> row = pattern;
        for (uint32_t px = 0; px < width; ++px) {
            const bool inSymbol = moduleRow >= 0 && px >= at.left && px < at.left + side;
            const bool dark = inSymbol && symbol.Dark((px - at.left) / at.moduleSize, static_cast<uint32_t>(moduleRow));
            SetPixel(row, image.bitCount, at.x + px, dark, ix);
        }
        return row;
    };
    const std::vector<uint8_t> marginRow = drawRow(-1);
    std::vector<std::vector<uint8_t>> moduleRows;
    for (int y = 0; y < symbol.Side(); ++y) moduleRows.push_back(drawRow(y));

    for (uint32_t stored = 0; stored < image.height; ++stored) {
        const uint32_t ty = image.height - 1 - stored;  // counted from the top
        const std::vector<uint8_t> *want = &pattern;
        if (ty >= at.y && ty < at.y + height) {
            const uint32_t py = ty - at.y;
            want = py >= at.top && py < at.top + side ? &moduleRows[(py - at.top) / at.moduleSize] : &marginRow;
        }
        const uint8_t *got = image.bits + stored * stride;
        if (std::memcmp(got, want->data(), stride) == 0) continue;
        size_t b = 0;
        while (got[b] == (*want)[b]) ++b;
        ADD_FAILURE() << label << ": image row " << ty << " (from the top), byte " << b << " is "
                      << int{got[b]} << ", not " << int{(*want)[b]};
        return;
    }
}

struct Case {
    uint16_t depth;  // kOwnPicture, 1, 4, 8 or 24
    uint16_t version;
    Layout layout;
    uint32_t targetWidth, targetHeight;
    uint32_t storageOffset;
};

std::string Describe(const Case &c) {
    const Layout &l = c.layout;
    std::ostringstream s;
    s << (c.depth == kOwnPicture ? std::string("VqQREncode") : "depth " + std::to_string(c.depth))
      << " version " << c.version << " module " << l.moduleSize << " margins l" << l.left << " r" << l.right << " t"
      << l.top << " b" << l.bottom;
    if (c.depth != kOwnPicture) {
        s << " at (" << l.x << ", " << l.y << ") of " << c.targetWidth << " x " << c.targetHeight << " offset "
          << c.storageOffset;
    }
    return s.str();
}

// The target's palette is random (or `palette`, where given).
void RunCase(const Case &c, const Symbol &symbol, bool darkeningTail, std::vector<uint8_t> &storage,
             std::mt19937 &random, CpuPath path, const std::vector<uint8_t> *palette = nullptr) {
    const std::string label = Describe(c) + " on " + CpuPathName(path);
    QREncodeParams p = symbol.params;
    const Layout &at = c.layout;
    p.moduleSize = static_cast<uint16_t>(at.moduleSize);
    p.marginLeft = static_cast<uint16_t>(at.left);
    p.marginRight = static_cast<uint16_t>(at.right);
    p.marginTop = static_cast<uint16_t>(at.top);
    p.marginBottom = static_cast<uint16_t>(at.bottom);
    if (c.depth == kOwnPicture) {
        ImageRecord image{};
        ASSERT_EQ(EncodeRequest(&p, &image, nullptr, path), kResultOk) << label;
        const uint32_t side = static_cast<uint32_t>(symbol.Side()) * at.moduleSize;
        ASSERT_EQ(image.width, at.left + side + at.right) << label;
        ASSERT_EQ(image.height, at.top + side + at.bottom) << label;
        ASSERT_EQ(image.bitCount, 1) << label;
        const uint8_t blackWhite[] = {0, 0, 0, 0, 255, 255, 255, 0};
        EXPECT_EQ(std::memcmp(image.palette, blackWhite, sizeof blackWhite), 0) << label;
        // Entry 0 dark, entry 1 light; the bits past the last pixel of a row set.
        const std::vector<uint8_t> unusedBitsSet(static_cast<size_t>(RowBytes(1, image.width)), 0xFF);
        ExpectPlainPaint(symbol, at, Indices{0, 1}, image, unusedBitsSet, label);
        ImageFree(&image);
        return;
    }
    Target t(c.targetWidth, c.targetHeight, c.depth,
             palette != nullptr ? *palette
             : c.depth <= 8     ? MakePalette(c.depth, darkeningTail, random)
                                : std::vector<uint8_t>{},
             c.storageOffset,
             storage, random);
    const Indices ix = c.depth <= 8 ? IndicesByRule(t.palette()) : Indices{0, 1};
    ASSERT_EQ(EncodeIntoImage(&p, t.record(), static_cast<int32_t>(at.x), static_cast<int32_t>(at.y), path), kResultOk)
        << label;
    ExpectPlainPaint(symbol, at, ix, *t.record(), t.pattern(), label);
    EXPECT_TRUE(t.GuardsKept()) << label;
}

class Paint : public ::testing::Test {
protected:
    void SetUp() override { ResetFake(); }
    void TearDown() override { EXPECT_EQ(Fake().liveBlocks, 0) << "image storage leaked"; }
};

}  // namespace

// Each module size 1..70 with each left margin 0..17 at each depth, on every
// processor path; the right margin and the target's x position
// follow from them, so that each module size also meets every right margin
// and, within each depth, every bit offset of x. Larger versions where the
// picture stays small, for rows of more than one 64-module word; rows from
// 3 bytes to over 1,024.
TEST_F(Paint, EveryModuleSizeMarginAndOffsetAgainstThePlainPaint) {
    constexpr uint16_t kDepths[] = {kOwnPicture, 1, 4, 8, 24};
    constexpr uint16_t kVersions[] = {1, 2, 7, 14, 27, 40};
    constexpr uint32_t kLargeVersionPixels = 400;  // a picture side up to which versions above 1 are drawn
    constexpr uint32_t kXPositions = 16;           // two bytes of 1-bit pixels
    constexpr uint32_t kSpareColumns = 10;         // target pixels right of the picture: 0..9
    std::vector<Symbol> symbols;
    for (uint16_t v : kVersions) symbols.push_back(BuildSymbol(v));

    const std::vector<CpuPath> paths = RunnablePaths();
    std::mt19937 random(16);
    std::vector<uint8_t> storage;
    uint32_t cases = 0;
    for (uint32_t d = 0; d < std::size(kDepths); ++d) {
      for (CpuPath path : paths) {
        for (uint32_t ms = 1; ms <= kLargestModuleSize; ++ms) {
            for (uint32_t i = 0; i < kMarginsSwept; ++i) {
                size_t v = (i + ms) % std::size(kVersions);
                while (v > 0 && static_cast<uint32_t>(SymbolSide(kVersions[v])) * ms > kLargeVersionPixels) --v;
                Case c{};
                c.depth = kDepths[d];
                c.version = kVersions[v];
                Layout &l = c.layout;
                l.moduleSize = ms;
                l.left = i;
                l.right = (i + 7 * ms + 5 * d) % kMarginsSwept;
                l.top = i % 3;
                l.bottom = (i + ms) % 3;
                l.x = c.depth == kOwnPicture ? 0 : (5 * i + ms + d) % kXPositions;
                l.y = c.depth == kOwnPicture ? 0 : i % 2;
                const uint32_t side = static_cast<uint32_t>(SymbolSide(c.version)) * ms;
                c.targetWidth = l.x + l.left + side + l.right + (3 * i + ms) % kSpareColumns;
                c.targetHeight = l.y + l.top + side + l.bottom + (i + ms) % 2;
                c.storageOffset = (7 * i + ms) % kStorageOffsets;
                RunCase(c, symbols[v], (i + d) % 2 == 1, storage, random, path);
                ++cases;
                if (HasFailure()) return;
            }
        }
      }
    }
    EXPECT_EQ(cases, std::size(kDepths) * paths.size() * kLargestModuleSize * kMarginsSwept);
}

// Version 40 pictures in 8- and 24-bit targets each side of kStreamingBytes
// of painted area (width times height times bytes per pixel), from which the
// rows are copied with stores that bypass the caches, and with rows of 4,096
// bytes and more: at odd sizes, positions and row lengths, so that the
// copies start at every alignment; on every path.
TEST_F(Paint, LargePicturesAroundTheStreamingThresholdAgainstThePlainPaint) {
    struct Large {
        uint16_t depth;
        uint32_t moduleSize, left, right, top, bottom;
        uint32_t targetWidth, targetHeight, x, y, storageOffset;
        bool streaming;  // the painted area is kStreamingBytes or more
    };
    const Large cases[] = {
        {24, 8, 11, 9, 10, 10, 1439, 1441, 1, 3, 0, false},        // 1436 x 1436: 6,186,288 bytes, rows of 4,308
        {24, 9, 41, 39, 38, 40, 1675, 1673, 1, 2, 5, false},       // 1673 x 1671: 8,386,749
        {24, 9, 39, 41, 40, 39, 1676, 1672, 3, 0, 14, false},      // 1673 x 1672: 8,391,768
        {8, 11, 1075, 1074, 50, 50, 4099, 2049, 3, 1, 9, false},   // 4096 x 2047: rows of 4,096
        {24, 11, 1075, 1074, 50, 50, 4099, 2049, 3, 1, 9, false},  // 4096 x 2047: 25,153,536, one row below
        {24, 11, 1074, 1075, 51, 50, 4097, 2048, 1, 0, 3, true},   // 4096 x 2048: the threshold itself
    };
    constexpr uint16_t kLargestVersion = 40;
    const Symbol symbol = BuildSymbol(kLargestVersion);
    const uint32_t side = static_cast<uint32_t>(SymbolSide(kLargestVersion));
    std::mt19937 random(40);
    std::vector<uint8_t> storage;
    for (CpuPath path : RunnablePaths()) {
        for (const Large &g : cases) {
            const uint64_t span = uint64_t{g.left + side * g.moduleSize + g.right} * (g.depth / kByteBits);
            const uint64_t painted = span * (g.top + side * g.moduleSize + g.bottom);
            EXPECT_EQ(painted >= kStreamingBytes, g.streaming) << painted << " bytes";
            const Case c{g.depth, kLargestVersion,
                         Layout{g.moduleSize, g.left, g.right, g.top, g.bottom, g.x, g.y},
                         g.targetWidth, g.targetHeight, g.storageOffset};
            RunCase(c, symbol, g.storageOffset % 2 == 1, storage, random, path);
        }
    }
}

// Version 40 rows of 1- and 4-bit targets and of the encoder's own pictures,
// which the widest pictures draw in the most pieces: module sizes of 2 to 7
// pixels (where a byte shows up to five modules), 20 and 64 (the widest
// row), at margins and positions within a byte and at whole bytes; on every
// path.
TEST_F(Paint, WideSubBytePicturesAgainstThePlainPaint) {
    const Case cases[] = {
        {1, 40, Layout{2, 13, 7, 3, 2, 5, 1}, 400, 370, 3},      // 374 pixels wide
        {1, 40, Layout{3, 1, 2, 1, 0, 3, 0}, 540, 534, 0},       // 534
        {1, 40, Layout{4, 9, 250, 2, 1, 7, 2}, 980, 714, 7},     // 967, a wide right margin
        {1, 40, Layout{5, 3, 3, 0, 3, 1, 0}, 893, 889, 1},       // 891
        {1, 40, Layout{6, 70, 1, 1, 1, 0, 1}, 1136, 1066, 2},    // 1133
        {1, 40, Layout{7, 5, 6, 2, 2, 6, 0}, 1259, 1243, 5},     // 1250
        {1, 40, Layout{20, 10, 10, 10, 10, 0, 0}, 3580, 3560, 0},  // 3560
        {1, 40, Layout{64, 3, 5, 0, 1, 1, 0}, 11338, 11329, 9},  // 11336
        {1, 40, Layout{9, 4, 4, 1, 1, 8, 0}, 1610, 1600, 5},     // 1601, from a whole byte
        {1, 40, Layout{11, 0, 5, 0, 0, 16, 1}, 1970, 1950, 1},   // 1952, rows of 244 bytes
        {1, 40, Layout{2, 150, 20, 1, 1, 8, 0}, 540, 360, 2},    // 524, rows of 66 bytes from a whole byte
        {1, 40, Layout{3, 2, 9, 0, 1, 16, 2}, 560, 540, 0},      // 542, rows of 68 bytes from a whole byte
        {kOwnPicture, 40, Layout{2, 100, 70, 1, 0, 0, 0}, 0, 0, 0},   // rows of 68 bytes
        {kOwnPicture, 40, Layout{3, 2, 9, 0, 1, 0, 0}, 0, 0, 0},      // 68 bytes
        {kOwnPicture, 40, Layout{4, 10, 10, 10, 10, 0, 0}, 0, 0, 0},  // 92 bytes
        {kOwnPicture, 40, Layout{5, 0, 3, 1, 0, 0, 0}, 0, 0, 0},
        {kOwnPicture, 40, Layout{7, 3, 0, 0, 2, 0, 0}, 0, 0, 0},
        {kOwnPicture, 40, Layout{20, 10, 10, 10, 10, 0, 0}, 0, 0, 0},
        {4, 40, Layout{2, 13, 7, 3, 2, 5, 1}, 400, 370, 3},
        {4, 40, Layout{5, 3, 3, 0, 3, 1, 0}, 893, 889, 1},
        {4, 40, Layout{20, 10, 10, 10, 10, 3, 1}, 3583, 3561, 6},
    };
    constexpr uint16_t kLargestVersion = 40;
    const Symbol symbol = BuildSymbol(kLargestVersion);
    std::mt19937 random(41);
    std::vector<uint8_t> storage;
    // 1-bit targets whose light entry is 1 and dark entry 0 take the rows as
    // drawn where the picture starts at a whole byte.
    const std::vector<uint8_t> blackWhite = {0, 0, 0, 0, 255, 255, 255, 0};
    for (CpuPath path : RunnablePaths()) {
        for (const Case &c : cases) {
            RunCase(c, symbol, c.storageOffset % 2 == 1, storage, random, path);
            if (c.depth == 1) RunCase(c, symbol, false, storage, random, path, &blackWhite);
        }
    }
}

// The encoder's own pictures of one pixel a module up to 256 pixels wide,
// drawn a row at a time, with left margins from a word on: the row's words
// then start past the first; and rows whose modules, moved by the margin's
// bits past a whole byte, just fill a word or pass it (57 + 7 = 64, 61 + 4 =
// 65), or fill the widest row at version 40 (79 + 177 = 256). On every path.
TEST_F(Paint, NarrowPicturesWithWideLeftMarginsAgainstThePlainPaint) {
    struct Narrow {
        uint16_t version;
        uint32_t left, right;
    };
    const Narrow cases[] = {{1, 63, 0},  {1, 64, 5},  {1, 65, 70},  {2, 127, 2},  {2, 128, 100}, {7, 150, 61},
                            {1, 200, 35}, {10, 7, 0}, {11, 4, 3}, {40, 71, 8}, {40, 79, 0}};
    std::mt19937 random(7);
    std::vector<uint8_t> storage;
    for (const Narrow &n : cases) {
        const Symbol symbol = BuildSymbol(n.version);
        EXPECT_LE(n.left + static_cast<uint32_t>(SymbolSide(n.version)) + n.right, 256u);
        for (CpuPath path : RunnablePaths()) {
            const Case c{kOwnPicture, n.version, Layout{1, n.left, n.right, 2, 1, 0, 0}, 0, 0, 0};
            RunCase(c, symbol, false, storage, random, path);
        }
    }
}

// 24-bit rows longer than the picture's storage, which then cannot hold the
// row that the others are filled from: version 1 at 1 pixel a module, about
// as wide as a multiple of 32 pixels and of 21 to 23 rows. On every path.
TEST_F(Paint, TrueColourRowsLongerThanThePictureAgainstThePlainPaint) {
    const Layout layouts[] = {
        {1, 6, 5, 0, 0, 0, 0},    // 32 x 21: rows of 96 bytes, a picture of 84
        {1, 20, 23, 1, 0, 3, 1},  // 64 x 22: 192 against 176
        {1, 35, 37, 1, 1, 5, 2},  // 93 x 23: 279 against 276
    };
    constexpr uint16_t kSmallestVersion = 1;
    const Symbol symbol = BuildSymbol(kSmallestVersion);
    const uint32_t side = static_cast<uint32_t>(SymbolSide(kSmallestVersion));
    std::mt19937 random(1);
    std::vector<uint8_t> storage;
    for (CpuPath path : RunnablePaths()) {
        for (const Layout &l : layouts) {
            const uint32_t width = l.left + side + l.right, height = l.top + side + l.bottom;
            EXPECT_GT(uint64_t{width} * kTrueColourBytes, RowBytes(1, width) * height);
            const Case c{24, kSmallestVersion, l, l.x + width + 1, l.y + height, l.x % kStorageOffsets};
            RunCase(c, symbol, false, storage, random, path);
        }
    }
}

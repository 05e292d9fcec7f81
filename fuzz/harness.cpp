/*
 * Turns fuzz input into one call of VqQREncode or VqQREncodeToImage and aborts the process when
 * the outcome breaks a promise of the interface. Both entry functions read flags and fields
 * through a Reader, build a DecodedRequest, give up on cases that need too much storage, and copy
 * the inputs before the call to prove them unwritten. The encode case checks the picture's
 * geometry, palette and margins. The other case draws the same request with VqQREncode and
 * predicts the target's pixels from it. DecodeRequest can swallow the rest of the input, so it
 * must be the last reader.
 */
#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "VqImageRW.h"

namespace {

// A run allocates at most this much for a picture or a target.
constexpr uint64_t kMaxStorageBytes = 8u << 20;
// No input longer than this fits any symbol.
constexpr int32_t kMostDigits = 7089;
constexpr uint16_t kMaxVersion = 40;
constexpr uint16_t kMaxModuleSize = 100;

// ISO/IEC 18004 Table 7: data codewords by version 1..40, levels M, L, H, Q
// (the numbering of ecLevel).
constexpr uint16_t kDataCodewords[4][kMaxVersion] = {
    {16,  28,  44,  64,  86,  108, 124, 154, 182, 216, 254, 290, 334, 365,
     415, 453, 507, 563, 627, 669, 714, 782, 860, 914, 1000, 1062, 1128, 1193,
     1267, 1373, 1455, 1541, 1631, 1725, 1812, 1914, 1992, 2102, 2216, 2334},
    {19,  34,  55,  80,  108, 136, 156, 194, 232, 274, 324, 370, 428, 461,
     523, 589, 647, 721, 795, 861, 932, 1006, 1094, 1174, 1276, 1370, 1468, 1531,
     1631, 1735, 1843, 1955, 2071, 2191, 2306, 2434, 2566, 2702, 2812, 2956},
    {9,   16,  26,  36,  46,  60,  66,  86,  100, 122, 140, 158, 180, 197,
     223, 253, 283, 313, 341, 385, 406, 442, 464, 514, 538, 596, 628, 661,
     701, 745, 793, 845, 901, 961, 986, 1054, 1096, 1142, 1222, 1276},
    {13,  22,  34,  48,  62,  76,  88,  110, 132, 154, 180, 206, 244, 261,
     295, 325, 367, 397, 445, 485, 512, 568, 614, 664, 718, 754, 808, 871,
     911, 985, 1033, 1115, 1171, 1231, 1286, 1354, 1426, 1502, 1582, 1666},
};

// Holds 45 characters, so an index of k % 45 never reaches the terminating zero.
const char kAlphanumeric[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// Ends in abort so that libFuzzer sees a crash and keeps the input that caused it; an error return
// would go unnoticed.
[[noreturn]] void Broken(const char *what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// The text states the promise that should hold, not the failure, because Broken prints it after
// "broken promise:".
void Check(bool holds, const char *what) {
    if (!holds) Broken(what);
}

// Reads the input front to back; past its end every value is 0.
class Reader {
public:
    Reader(const uint8_t *input, size_t size) : p_(input), left_(size) {}
    uint8_t U8() {
        // An exhausted reader leaves p_ where it is, so a short input still decodes to a complete
        // case with zeros for the absent fields.
        if (left_ == 0) return 0;
        --left_;
        return *p_++;
    }
    uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
    uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
    const uint8_t *Rest() const { return p_; }
    size_t Left() const { return left_; }
    // Has no bounds check: n must not exceed Left(), or left_ wraps around and later reads run
    // past the input.
    void Skip(size_t n) {
        p_ += n;
        left_ -= n;
    }

private:
    const uint8_t *p_;
    size_t left_;
};

// Bytes of a row padded to 32 bits: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words,
// 16 bytes. The 64-bit arithmetic keeps 16-bit depths and widths from overflowing.
uint64_t RowBytes(uint64_t bitCount, uint64_t width) { return (bitCount * width + 31) / 32 * 4; }
// Four bytes per entry: depth 1 gives 8 bytes and depth 8 gives 1024. Depth 0 still gives one
// entry, and depths above 8 have no palette.
uint64_t PaletteBytes(uint16_t bitCount) { return bitCount <= 8 ? uint64_t{4} << bitCount : 0; }

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
// Takes the running hash as an argument so that Digest can continue from the pixels into the
// palette.
uint64_t Fnv1a(uint64_t hash, const uint8_t *bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

// The module size the checks reckon with: 0 counts as 1 and 250 as 100. PictureBoundBytes and
// CheckPicture share it, so the storage limit and the expected geometry agree.
uint16_t ClampedModuleSize(uint16_t m) { return m == 0 ? 1 : m > kMaxModuleSize ? kMaxModuleSize : m; }

// Characters of one class that fill version v at a level, with the count
// field of that version.
int32_t CapacityChars(int cls, int v, int level) {
    // The 4 bits taken off are the mode indicator that precedes the count field. Versions are
    // 1-based while the table is 0-based, hence v - 1.
    const int32_t bits = kDataCodewords[level][v - 1] * 8 - 4;
    // The count field widens at versions 10 and 27, so capacity has to be worked out per band.
    const int band = v <= 9 ? 0 : v <= 26 ? 1 : 2;
    static const int kCountBits[3][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}};
    const int32_t room = bits - kCountBits[cls][band];
    // Three digits take 10 bits, two left over take 7 and one takes 4. Version 1 at level index 0
    // has 16 * 8 - 4 - 10 = 114 bits: 11 groups make 33 digits and the remaining 4 bits hold one
    // more, 34.
    if (cls == 0) return room / 10 * 3 + (room % 10 >= 7 ? 2 : room % 10 >= 4 ? 1 : 0);
    // A pair takes 11 bits and a single character 6. Version 1 at level index 0 leaves 115 bits:
    // 10 pairs, and the 5 bits left hold nothing, so 20 characters.
    if (cls == 1) return room / 11 * 2 + (room % 11 >= 6 ? 1 : 0);
    return room / 8;
}

// A request decoded from the input, with the bytes it points at.
struct DecodedRequest {
    // Its data pointer refers to the bytes member below unless a null pointer was asked for, so
    // the request is usable only while this object keeps them.
    QREncodeParams params;
    std::unique_ptr<uint8_t[]> bytes;  // exactly the bytes the request may read
    size_t byteCount = 0;
    // Only a note for the caller, which passes a null pointer in place of params; params itself is
    // filled in either way.
    bool nullParams = false;
    bool valid = false;  // params, data and dataLength pass the first checks
};

// Fields are taken raw, out-of-range values included, to exercise the encoder's own handling of
// them. The order of the reads is the input format: moving one gives every saved input another
// meaning.
void DecodeRequest(Reader &in, bool nullParams, bool nullData, DecodedRequest &r) {
    QREncodeParams &p = r.params;
    VqQREncodeInit(&p);
    p.version = in.U16();
    p.maskPattern = in.U16();
    p.ecLevel = in.U16();
    p.moduleSize = in.U16();
    p.appendCount = in.U16();
    p.appendIndex = in.U16();
    p.marginLeft = in.U16();
    p.marginRight = in.U16();
    p.marginTop = in.U16();
    p.marginBottom = in.U16();
    // Mode 0 uses the remaining input with its true length, 1 may replace that length by zero or a
    // negative one, 2 generates data near a capacity limit, and 3 claims a length above 7089.
    const uint8_t lengthMode = in.U8() % 4;

    std::vector<uint8_t> bytes;
    int32_t length = 0;
    if (lengthMode == 2) {
        // Around the capacity of a class, version and level.
        const int cls = in.U8() % 3;
        const int v = in.U8() % kMaxVersion + 1;
        const int level = in.U8() % 4;
        // Gives -8 to 7, so lengths fall on both sides of the point where the data stops fitting.
        const int delta = in.U8() % 16 - 8;
        const uint8_t seed = in.U8();
        length = CapacityChars(cls, v, level) + delta;
        // A small capacity can go below 1: version 1 at level index 2 holds 7 bytes, and a delta
        // of -8 would give -1.
        if (length < 1) length = 1;
        for (int32_t i = 0; i < length; ++i) {
            // The content depends on the index and the seed alone, so a few input bytes describe
            // thousands of characters and replay identically.
            const uint32_t k = static_cast<uint32_t>(i) * 131 + seed;
            bytes.push_back(cls == 0   ? static_cast<uint8_t>('0' + k % 10)
                            : cls == 1 ? static_cast<uint8_t>(kAlphanumeric[k % 45])
                                       : static_cast<uint8_t>(k * 7));
        }
    } else {
        // The claim is read before the remainder is copied, otherwise its four bytes would also
        // become data. Mode 0 has no claim and consumes nothing here.
        const uint32_t claim = lengthMode == 0 ? 0 : in.U32();
        bytes.assign(in.Rest(), in.Rest() + in.Left());
        in.Skip(in.Left());
        length = static_cast<int32_t>(bytes.size());
        // A positive claim is ignored, since it could exceed the bytes held and make a permitted
        // read run off the array. Zero and negative claims stay and must be refused.
        if (lengthMode == 1 && static_cast<int32_t>(claim) <= 0) length = static_cast<int32_t>(claim);
        // Claimed longer than the bytes: allowed only where no symbol holds it.
        if (lengthMode == 3) length = kMostDigits + 1 + static_cast<int32_t>(claim % (INT32_MAX - kMostDigits));
    }
    r.byteCount = bytes.size();
    // An array of the exact size lets an address sanitizer report a read just past the data, which
    // spare capacity in the vector could hide. Empty input gets one byte.
    r.bytes.reset(new uint8_t[r.byteCount == 0 ? 1 : r.byteCount]);
    if (!bytes.empty()) std::memcpy(r.bytes.get(), bytes.data(), bytes.size());
    p.data = nullData ? nullptr : r.bytes.get();
    p.dataLength = length;
    r.nullParams = nullParams;
    r.valid = !nullParams && !nullData && length >= 1;
}

// The largest picture the request can give: its fixed version, or version 40.
uint64_t PictureBoundBytes(const QREncodeParams &p) {
    // A version outside 1..40 is counted as the largest side, 177 modules, because the encoder may
    // then pick up to version 40. With version 1, 4-pixel modules and no margins the side is 84
    // pixels, 12 bytes a row, 1008 in all.
    const uint64_t side = (p.version >= 1 && p.version <= kMaxVersion ? 4u * p.version + 17 : 177u) *
                          ClampedModuleSize(p.moduleSize);
    const uint64_t width = p.marginLeft + side + p.marginRight;
    const uint64_t height = p.marginTop + side + p.marginBottom;
    return RowBytes(1, width) * height;
}

// The request and its bytes were only read.
class Unwritten {
public:
    // Must be built before the call under test, and r must outlive it. It copies byteCount bytes,
    // not dataLength, which can claim far more than exists.
    explicit Unwritten(const DecodedRequest &r)
        : r_(r), params_(r.params), bytes_(r.bytes.get(), r.bytes.get() + r.byteCount) {}
    // Inside this class the plain name Check finds this member, so the free function has to be
    // called as ::Check.
    void Check() const {
        ::Check(std::memcmp(&params_, &r_.params, sizeof params_) == 0, "the request is not written");
        ::Check(std::equal(bytes_.begin(), bytes_.end(), r_.bytes.get()), "the data is not written");
    }

private:
    const DecodedRequest &r_;
    QREncodeParams params_;
    std::vector<uint8_t> bytes_;
};

// The row is a storage row, 0 being the bottom one. The leftmost pixel sits in the top bit: x = 10
// reads byte 1, bit 5. A set bit is light because palette entry 1 is white.
bool PixelLight(const ImageRecord &image, uint32_t x, uint32_t row) {
    return (image.bits[row * RowBytes(1, image.width) + x / 8] >> (7 - x % 8)) & 1;
}

// A successful VqQREncode picture: its size follows the margins, the module
// size and a version, its palette is black then white, and everything
// outside the symbol is white, the unused bits at the end of each row too.
void CheckPicture(const QREncodeParams &p, const ImageRecord &image) {
    Check(image.bits != nullptr && image.palette != nullptr, "a picture holds storage");
    Check(image.bitCount == 1, "a picture has 1 bit per pixel");
    const uint32_t m = ClampedModuleSize(p.moduleSize);
    // These subtractions wrap for a picture smaller than its margins. The wrap is defined for
    // unsigned values, and the check below compares the width with the margins before w and h are
    // relied on.
    const uint32_t w = image.width - p.marginLeft - p.marginRight;
    const uint32_t h = image.height - p.marginTop - p.marginBottom;
    Check(image.width > static_cast<uint32_t>(p.marginLeft) + p.marginRight && w == h && w % m == 0,
          "the picture is the symbol plus the margins");
    const uint32_t s = w / m;
    // Sides run 21, 25, 29 up to 177, as each version adds 4 modules; 29 passes as (29 - 17) % 4 =
    // 0, and 30 does not.
    Check(s >= 21 && s <= 177 && (s - 17) % 4 == 0, "the symbol's side is that of a version");
    // A version outside 1..40 leaves the size to the encoder, so any legal side is accepted then.
    if (p.version >= 1 && p.version <= kMaxVersion) Check(s == 4u * p.version + 17, "a fixed version is used");
    static const uint8_t kPalette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    Check(std::memcmp(image.palette, kPalette, sizeof kPalette) == 0, "the palette is black, white");

    const uint32_t stride = static_cast<uint32_t>(RowBytes(1, image.width));
    for (uint32_t top = 0; top < image.height; ++top) {
        // Margins are counted from the top while rows are stored bottom-up: in a picture 100 rows
        // high, top 0 is row 99.
        const uint32_t row = image.height - 1 - top;
        const uint8_t *bytes = image.bits + static_cast<size_t>(row) * stride;
        if (top < p.marginTop || top >= p.marginTop + h) {
            for (uint32_t i = 0; i < stride; ++i) Check(bytes[i] == 0xFF, "margin rows are white");
            continue;
        }
        for (uint32_t x = 0; x < p.marginLeft; ++x) Check(PixelLight(image, x, row), "the left margin is white");
        // Runs to the end of the stride, not of the width: a picture 29 pixels wide has 4-byte
        // rows, so the unused bits 29 to 31 are checked as well.
        for (uint32_t x = p.marginLeft + w; x < stride * 8; ++x) {
            Check((bytes[x / 8] >> (7 - x % 8)) & 1, "the right margin and the row's end are white");
        }
    }
    // The finder pattern's corner module at the symbol's top-left is dark.
    Check(!PixelLight(image, p.marginLeft, image.height - 1 - p.marginTop), "the symbol starts with a dark module");
}

// Sizes come from the record's own fields, so they must match its storage. A record with neither
// pixels nor palette gives the bare start value.
uint64_t Digest(const ImageRecord &image) {
    uint64_t hash = kFnvOffset;
    if (image.bits != nullptr) {
        hash = Fnv1a(hash, image.bits, static_cast<size_t>(RowBytes(image.bitCount, image.width) * image.height));
    }
    if (image.palette != nullptr) hash = Fnv1a(hash, image.palette, static_cast<size_t>(PaletteBytes(image.bitCount)));
    return hash;
}

// The palette indices VqQREncodeToImage draws with.
struct Indices {
    uint8_t dark = 0;
    uint8_t light = 0;
};

// Reads 1 << bitCount entries, so the depth must be at most 8 and the palette complete. Dark is
// the first entry with the smallest colour sum, and the fourth byte of an entry is not counted.
Indices ChooseIndices(const uint8_t *palette, uint16_t bitCount) {
    auto sum = [&](uint32_t i) { return palette[4 * i] + palette[4 * i + 1] + palette[4 * i + 2]; };
    Indices c;
    int least = -1;
    for (uint32_t i = 0; i < (1u << bitCount); ++i) {
        // Tested before least is lowered, otherwise each new darkest entry would also become
        // light. Light ends as the last entry not darker than the darkest before it: sums of 300,
        // 765 and 400 give dark 0 and light 2.
        if (least < 0 || sum(i) >= least) c.light = static_cast<uint8_t>(i);
        if (least < 0 || sum(i) < least) {
            least = sum(i);
            c.dark = static_cast<uint8_t>(i);
        }
    }
    return c;
}

// What VqQREncodeToImage leaves in a target pixel: the picture's pixel drawn
// at the target's depth.
uint32_t TargetPixel(const uint8_t *row, uint16_t bitCount, uint32_t x) {
    switch (bitCount) {
        case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
        // The left pixel of a pair is the high half: a byte of 0xA3 holds 10 at even x and 3 at
        // odd x.
        case 4: return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
        case 8: return row[x];
        case 24: return row[3 * x] | row[3 * x + 1] << 8 | static_cast<uint32_t>(row[3 * x + 2]) << 16;
        default: return 0;
    }
}

}  // namespace

CaseReport RunEncodeCase(const uint8_t *input, size_t size) {
    Reader in(input, size);
    const uint8_t flags = in.U8();
    // In the flag byte, bit 0 makes params null, bit 1 the image, bit 2 the data pointer, and bit
    // 3 first draws a picture into the record.
    const bool nullImage = flags & 2;
    const bool earlier = flags & 8;
    DecodedRequest r;
    DecodeRequest(in, flags & 1, flags & 4, r);
    CaseReport report;
    // Only valid requests are skipped for size. An invalid one must be refused before any picture
    // is made, so it runs whatever its margins say.
    if (r.valid && PictureBoundBytes(r.params) > kMaxStorageBytes) return report;
    report.ran = true;

    ImageRecord image;
    ImageInit(&image);
    // A record already holding a picture shows whether a refused call keeps it and a failed encode
    // releases it; an empty record could show neither.
    if (earlier) {
        static const uint8_t kEarlier[] = "EARLIER";
        QREncodeParams e;
        VqQREncodeInit(&e);
        e.data = kEarlier;
        e.dataLength = sizeof kEarlier - 1;
        Check(VqQREncode(&e, &image) == kResultOk, "an earlier picture is drawn");
    }
    const uint8_t *const earlierBits = image.bits;
    const Unwritten unwritten(r);
    report.result = VqQREncode(r.nullParams ? nullptr : &r.params, nullImage ? nullptr : &image);
    unwritten.Check();

    if (!r.valid || nullImage) {
        Check(report.result == kResultFailed, "an invalid request gives kResultFailed");
        // Compares the pointer only. Without an earlier picture both sides are null, so the
        // refused call must not have allocated anything either.
        Check(image.bits == earlierBits, "a refused call keeps the record's picture");
    } else if (report.result == kResultOk) {
        CheckPicture(r.params, image);
    } else {
        Check(report.result == kResultDataTooLong, "a valid request gives kResultOk or kResultDataTooLong");
        Check(image.bits == nullptr && image.palette == nullptr, "after a failure the record holds no storage");
    }
    // Made apart from the chain above, which would accept kResultOk too: more than 7089 characters
    // must be refused even if they are all digits.
    if (r.valid && !nullImage && r.params.dataLength > kMostDigits) {
        Check(report.result == kResultDataTooLong, "overlong input gives kResultDataTooLong");
    }
    // The size and digest are taken before ImageFree, which releases the storage that Digest
    // reads.
    report.width = image.width;
    report.height = image.height;
    report.digest = Digest(image);
    ImageFree(&image);
    return report;
}

CaseReport RunToImageCase(const uint8_t *input, size_t size) {
    Reader in(input, size);
    const uint8_t flags = in.U8();
    static const uint16_t kDepths[] = {0, 1, 2, 4, 8, 16, 24, 32};
    const uint8_t depthChoice = in.U8() % 9;
    const uint16_t rawDepth = in.U16();
    // The ninth choice uses an arbitrary 16-bit depth. rawDepth is read in every case so that
    // later fields keep their place in the input.
    const uint16_t bitCount = depthChoice < 8 ? kDepths[depthChoice] : rawDepth;
    const uint32_t width = in.U16();
    const uint32_t height = in.U16();
    const uint8_t paletteMode = in.U8() % 5;
    const uint8_t fill = in.U8();
    int32_t position[2];
    const uint32_t edges[2] = {width, height};
    for (int i = 0; i < 2; ++i) {
        const uint8_t choice = in.U8() % 4;
        const uint32_t value = in.U32();
        // Choice 0 is any 32-bit value, 1 lies up to 63 pixels before the far edge, 2 is zero or
        // slightly negative, and 3 is 0 to 63. With an edge of 100 and a value of 70, choice 1
        // gives 100 - 6 = 94.
        position[i] = choice == 0   ? static_cast<int32_t>(value)
                      : choice == 1 ? static_cast<int32_t>(edges[i] - value % 64)
                      : choice == 2 ? -static_cast<int32_t>(value % 64)
                                    : static_cast<int32_t>(value % 64);
    }
    const uint64_t targetBytes = RowBytes(bitCount, width) * height;
    CaseReport report;
    // Returns with ran unset before anything of the target's size is allocated.
    if (targetBytes > kMaxStorageBytes) return report;

    std::vector<uint8_t> palette(PaletteBytes(bitCount));
    for (size_t i = 0; i < palette.size(); ++i) {
        const uint8_t entry = static_cast<uint8_t>(i / 4);
        // Mode 0 takes entries from the input, 1 is a rising grey ramp, 2 a falling one, 3
        // alternates black and white, and 4 makes all entries equal, which tests how ties are
        // settled.
        palette[i] = paletteMode == 0   ? in.U8()
                     : paletteMode == 1 ? entry
                     : paletteMode == 2 ? static_cast<uint8_t>(255 - entry)
                     : paletteMode == 3 ? static_cast<uint8_t>(entry % 2 ? 255 : 0)
                                        : fill;
    }
    DecodedRequest r;
    DecodeRequest(in, flags & 8, flags & 16, r);
    report.ran = true;

    // Exactly the storage the record describes.
    std::unique_ptr<uint8_t[]> bits(new uint8_t[targetBytes == 0 ? 1 : targetBytes]);
    // Neighbouring bytes differ by 29, so a stray run of black or white over two or more bytes
    // cannot match the old content.
    for (uint64_t i = 0; i < targetBytes; ++i) bits[i] = static_cast<uint8_t>(i * 29 + fill);
    std::unique_ptr<uint8_t[]> paletteStorage(new uint8_t[palette.empty() ? 1 : palette.size()]);
    if (!palette.empty()) std::memcpy(paletteStorage.get(), palette.data(), palette.size());
    ImageRecord target{};
    target.width = width;
    target.height = height;
    target.bitCount = bitCount;
    // The storage exists even when the record hides it behind a null pointer, so the comparisons
    // after the call work in every case.
    target.bits = flags & 2 ? nullptr : bits.get();
    target.palette = flags & 4 ? nullptr : paletteStorage.get();
    const ImageRecord record = target;
    const std::vector<uint8_t> before(bits.get(), bits.get() + targetBytes);

    const Unwritten unwritten(r);
    report.result = VqQREncodeToImage(r.nullParams ? nullptr : &r.params, flags & 1 ? nullptr : &target,
                                      position[0], position[1]);
    unwritten.Check();
    Check(std::memcmp(&record, &target, sizeof record) == 0, "the target record is not written");
    Check(palette.empty() || std::memcmp(paletteStorage.get(), palette.data(), palette.size()) == 0,
          "the target's palette is not written");
    // Covers the whole storage, row padding included, and is kept for the depths that succeed
    // without drawing.
    const bool untouched = std::equal(before.begin(), before.end(), bits.get());
    if (report.result != kResultOk) Check(untouched, "the target is untouched unless the result is kResultOk");

    // A null palette counts as a missing target only up to depth 8, where pixels are palette
    // indices. This test comes before the validity test, so a null target with null params must
    // give kResultNoTargetImage.
    const bool noTarget = (flags & 1) || (flags & 2) || (bitCount <= 8 && (flags & 4));
    if (noTarget) {
        Check(report.result == kResultNoTargetImage, "a missing target gives kResultNoTargetImage");
    } else if (!r.valid) {
        Check(report.result == kResultFailed, "an invalid request gives kResultFailed");
    } else if (report.result == kResultOk || PictureBoundBytes(r.params) <= kMaxStorageBytes) {
        // The picture VqQREncode draws for the request decides the result
        // and every pixel.
        ImageRecord picture;
        ImageInit(&picture);
        const ResultCode encoded = VqQREncode(&r.params, &picture);
        // Negative positions are ruled out before the casts, and the 64-bit sums cannot wrap for
        // positions near the top of the range. A picture 84 wide in a target 100 wide fits at x =
        // 16 but not at 17.
        const bool fits = position[0] >= 0 && position[1] >= 0 &&
                          static_cast<uint64_t>(position[0]) + picture.width <= width &&
                          static_cast<uint64_t>(position[1]) + picture.height <= height;
        // An encoding failure outranks a bad position: data that is too long reports that even
        // when the position is also outside the target.
        const ResultCode expected = encoded != kResultOk ? encoded : fits ? kResultOk : kResultBadPosition;
        Check(report.result == expected, "the result is VqQREncode's, or follows from the position");
        if (report.result == kResultOk) {
            const bool drawn = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24;
            // Other depths, such as 2, 16 or 32, still report kResultOk when the picture fits, but
            // must leave every byte as it was.
            if (!drawn) Check(untouched, "a depth that is not drawn leaves the target alone");
            const Indices c = bitCount <= 8 ? ChooseIndices(palette.data(), bitCount) : Indices{};
            const uint64_t stride = RowBytes(bitCount, width);
            for (uint32_t row = 0; drawn && row < height; ++row) {
                const uint32_t top = height - 1 - row;
                const uint8_t *now = bits.get() + row * stride;
                const uint8_t *was = before.data() + row * stride;
                for (uint32_t x = 0; x < width; ++x) {
                    // The position is not negative here, because a successful result was just
                    // shown to mean that the picture fits. The second coordinate counts from the
                    // top, hence the comparison with top and not row.
                    const bool inside = x >= static_cast<uint32_t>(position[0]) &&
                                        x < position[0] + picture.width &&
                                        top >= static_cast<uint32_t>(position[1]) &&
                                        top < position[1] + picture.height;
                    // Starts from the old pixel, so pixels around the picture are proved unchanged
                    // by the same comparison.
                    uint32_t expectedPixel = TargetPixel(was, bitCount, x);
                    if (inside) {
                        // Both images are bottom-up, so the row is turned to a distance from the
                        // top and back. With the picture at y = 10 and 84 rows high, top 10 reads
                        // picture row 83.
                        const bool light = PixelLight(picture, x - position[0],
                                                      picture.height - 1 - (top - position[1]));
                        // At 24 bits black and white are written directly; at the palette depths
                        // the expected value is an index.
                        expectedPixel = bitCount == 24 ? (light ? 0xFFFFFFu : 0u) : light ? c.light : c.dark;
                    }
                    Check(TargetPixel(now, bitCount, x) == expectedPixel, "each target pixel is the picture's");
                }
                // The unused bits at the end of a row stay as they were.
                const uint64_t used = (static_cast<uint64_t>(bitCount) * width + 7) / 8;
                // Begins at the first byte that holds no pixel: 10 pixels of 1 bit use 2 bytes of
                // a 4-byte row, so bytes 2 and 3 are compared.
                for (uint64_t i = used; i < stride; ++i) Check(now[i] == was[i], "row padding is not written");
            }
        }
        ImageFree(&picture);
    } else {
        // Here the call failed and the picture might exceed the storage limit, so none is drawn
        // for comparison and only the kind of failure is checked.
        Check(report.result == kResultDataTooLong || report.result == kResultBadPosition,
              "a valid request gives kResultOk, kResultDataTooLong or kResultBadPosition");
    }
    report.width = width;
    report.height = height;
    // With null pixels an empty record is hashed instead, which leaves the palette out too and
    // gives the start value.
    report.digest = Digest(target.bits == nullptr ? ImageRecord{} : target);
    return report;
}

// Encodes a fixed list of requests through the public functions and prints
// one line per request:
//   index result width height digest name
// digest is the 64-bit FNV-1a of the picture's pixel bytes (row size times
// height) followed by its palette bytes (4 per entry, 2^bitCount entries up to
// 8 bits). For VqQREncode the picture is the new image (no bytes when the
// record holds none); for VqQREncodeToImage it is the whole target. The native
// and the Windows build must print the same lines.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "VqImageRW.h"
#include "VqQREncode.h"

namespace {

enum class Call { kEncode, kToImage };

// Palettes of VqQREncodeToImage targets.
enum class Palette { kNone, kBlackWhite, kWhiteBlack, kGreyRamp, kScrambled };

struct Request {
    const char *name;
    std::string data;
    uint16_t version = kVersionAuto;
    uint16_t maskPattern = kMaskPatternAuto;
    uint16_t ecLevel = kEcLevelM;
    uint16_t moduleSize = 4;
    uint16_t appendCount = 0;
    uint16_t appendIndex = 0;
    uint16_t margin = 10;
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

std::vector<Request> Requests() {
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
            case Palette::kGreyRamp: value = static_cast<uint8_t>(i * 255 / (entries - 1)); break;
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
        QREncodeParams params;
        VqQREncodeInit(&params);
        params.data = reinterpret_cast<const uint8_t *>(request.data.data());
        params.dataLength = static_cast<int32_t>(request.data.size());
        params.version = request.version;
        params.maskPattern = request.maskPattern;
        params.ecLevel = request.ecLevel;
        params.moduleSize = request.moduleSize;
        params.appendCount = request.appendCount;
        params.appendIndex = request.appendIndex;
        params.marginLeft = params.marginRight = params.marginTop = params.marginBottom = request.margin;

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
                    static_cast<unsigned>(digest >> 32), static_cast<unsigned>(digest & 0xFFFFFFFFu), request.name);
        ImageFree(&image);
    }
    return 0;
}

// PngWriter over zlib, natively and in the Windows build (which then needs no
// DLL beside it). The bytes are those libpng 1.6 writes for the same picture
// with its defaults: no filter, zlib's default level and strategy, the
// window cut down to the picture's size, IDAT chunks of 8 KiB.
#include <zlib.h>

#include <cstring>

#include "formats.h"

namespace vqtool {

struct PngWriter::Deflater {
    z_stream stream{};
    int windowBits = 0;  // 0 until deflateInit2
    ~Deflater() {
        if (windowBits != 0) deflateEnd(&stream);
    }
};

namespace {

constexpr uint8_t kOpaque = 255;
constexpr int kLargestWindowBits = 15;
constexpr int kMemoryLevel = 8;
// zlib's bytes of look-ahead beyond the window, which a cut-down window must
// still cover: MAX_MATCH + MIN_MATCH + 1.
constexpr uint64_t kLookAhead = 262;
// Pictures up to this many bytes of rows get a window cut down to them.
constexpr uint64_t kSmallPicture = 16384;
constexpr std::size_t kIdatBytes = 8192;

bool IsBlackAndWhite(Colour foreground, Colour background) {
    return foreground.red == 0 && foreground.green == 0 && foreground.blue == 0 && foreground.alpha == kOpaque &&
           background.red == 255 && background.green == 255 && background.blue == 255 && background.alpha == kOpaque;
}

bool IsOpaque(Colour foreground, Colour background) {
    return foreground.alpha == kOpaque && background.alpha == kOpaque;
}

// The top picture row y as the PNG wants it: its stored row (rows are stored
// bottom-up), whose bit 0 is palette entry 0, dark, which is also grey 0.
const uint8_t *TopDownRow(const ImageRecord &image, uint32_t y) {
    return image.bits + (image.height - 1 - y) * RowBytes(image.width);
}

void Put32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// One chunk: length, type, data, and the CRC-32 of type and data.
void AddChunk(std::vector<uint8_t> &out, const char (&type)[5], const uint8_t *data, std::size_t length) {
    uint8_t head[8];
    Put32(head, static_cast<uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    out.insert(out.end(), head, head + sizeof head);
    if (length > 0) out.insert(out.end(), data, data + length);
    uLong crc = crc32(0L, head + 4, 4);
    if (length > 0) crc = crc32(crc, data, static_cast<uInt>(length));
    uint8_t tail[4];
    Put32(tail, static_cast<uint32_t>(crc));
    out.insert(out.end(), tail, tail + sizeof tail);
}

// The window for rows of rowBytes: the smallest power of two whose half is
// below bytes + kLookAhead, for a small picture; 2^9 at least, as zlib takes.
int WindowBits(uint64_t bytes) {
    constexpr int kSmallestWindowBits = 9;
    int bits = kLargestWindowBits;
    if (bytes <= kSmallPicture) {
        uint64_t half = uint64_t{1} << (bits - 1);
        while (bytes + kLookAhead <= half) {
            half >>= 1;
            --bits;
        }
    }
    return bits < kSmallestWindowBits ? kSmallestWindowBits : bits;
}

// The zlib header's window field made as small as the picture allows (a
// smaller window than the compressor had is still a right header for data
// that short), with the header's check bits to match.
void NarrowHeader(uint8_t *header, uint64_t bytes) {
    constexpr unsigned kDeflate = 8, kLargestInfo = 7, kInfoShift = 4, kCheck = 31, kLevelBits = 0xE0;
    if (bytes > kSmallPicture) return;
    unsigned cmf = header[0];
    if ((cmf & 0x0F) != kDeflate || (cmf >> kInfoShift) > kLargestInfo) return;
    unsigned info = cmf >> kInfoShift;
    unsigned half = 1u << (info + 7);
    if (bytes > half) return;
    do {
        half >>= 1;
        --info;
    } while (info > 0 && bytes <= half);
    cmf = (cmf & 0x0F) | (info << kInfoShift);
    header[0] = static_cast<uint8_t>(cmf);
    unsigned flags = header[1] & kLevelBits;
    flags += kCheck - ((cmf << 8) + flags) % kCheck;
    header[1] = static_cast<uint8_t>(flags);
}

}  // namespace

PngWriter::PngWriter() = default;
PngWriter::~PngWriter() = default;

bool PngWriter::Deflate(const ImageRecord &image) {
    const uint32_t pngRowBytes = (image.width + 7) / 8;
    const uint64_t bytes = uint64_t{pngRowBytes + 1} * image.height;  // a filter byte before each row
    const int windowBits = WindowBits(bytes);
    if (!deflater_) deflater_ = std::make_unique<Deflater>();
    Deflater &d = *deflater_;
    if (d.windowBits != windowBits) {
        if (d.windowBits != 0) deflateEnd(&d.stream);
        d.windowBits = 0;
        d.stream = z_stream{};
        if (deflateInit2(&d.stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) !=
            Z_OK)
            return false;
        d.windowBits = windowBits;
    } else if (deflateReset(&d.stream) != Z_OK) {
        return false;
    }
    // The rows with their filter bytes, compressed in one call: zlib's
    // output does not depend on how its input is cut, and one call costs
    // far less than two a row.
    static constexpr uint8_t kFilterNone = 0;
    rows_.resize(bytes);
    uint8_t *at = rows_.data();
    for (uint32_t y = 0; y < image.height; ++y) {
        *at++ = kFilterNone;
        std::memcpy(at, TopDownRow(image, y), pngRowBytes);
        at += pngRowBytes;
    }
    compressed_.resize(deflateBound(&d.stream, bytes));
    z_stream &stream = d.stream;
    stream.next_in = rows_.data();
    stream.avail_in = static_cast<uInt>(rows_.size());
    stream.next_out = compressed_.data();
    stream.avail_out = static_cast<uInt>(compressed_.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return false;
    compressed_.resize(compressed_.size() - stream.avail_out);
    if (compressed_.size() >= 2) NarrowHeader(compressed_.data(), bytes);
    return true;
}

bool PngWriter::Make(const ImageRecord &image, Colour foreground, Colour background, uint32_t dpi) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static constexpr uint8_t kBitDepth = 1, kColourGrey = 0, kColourPalette = 3;
    if (!Deflate(image)) return false;
    const bool grey = IsBlackAndWhite(foreground, background);
    uint8_t header[13] = {};
    Put32(header, image.width);
    Put32(header + 4, image.height);
    header[8] = kBitDepth;
    header[9] = grey ? kColourGrey : kColourPalette;  // compression, filter and interlace methods stay 0
    const uint8_t palette[6] = {foreground.red, foreground.green, foreground.blue,
                                background.red, background.green, background.blue};
    const uint8_t alphas[2] = {foreground.alpha, background.alpha};
    uint8_t physical[9] = {};
    Put32(physical, PixelsPerMetre(dpi));
    Put32(physical + 4, PixelsPerMetre(dpi));
    physical[8] = 1;  // unit: the metre
    file_.assign(kSignature, kSignature + sizeof kSignature);
    AddChunk(file_, "IHDR", header, sizeof header);
    if (!grey) AddChunk(file_, "PLTE", palette, sizeof palette);
    if (!IsOpaque(foreground, background)) AddChunk(file_, "tRNS", alphas, sizeof alphas);
    AddChunk(file_, "pHYs", physical, sizeof physical);
    for (std::size_t at = 0; at < compressed_.size(); at += kIdatBytes)
        AddChunk(file_, "IDAT", compressed_.data() + at, std::min(kIdatBytes, compressed_.size() - at));
    AddChunk(file_, "IEND", nullptr, 0);
    return true;
}

}  // namespace vqtool

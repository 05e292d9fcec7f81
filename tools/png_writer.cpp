// PngWriter over zlib, natively and in the Windows build (which then needs no
// DLL beside it).
//
// At 4 pixels a module (the default, and what label runs use) each row that
// repeats the row above it is written with PNG's Up filter (a row of zeros)
// and the rows are compressed with zlib's filtered strategy at level 6, its
// match search cut to 4 candidates: for SN-000001 the file is 2,376 bytes of
// rows in 139 compressed bytes where libpng's defaults give 155, made in 8 us
// where they take 15 us. Measured over about 1,000 pictures at that module
// size (levels L to H, versions 1 to 40, margins in modules and odd pixels)
// none came out larger than libpng's; at other module sizes some do (the
// rows repeat 1, 2, 3, 5, 8 times), so there the bytes stay those libpng 1.6
// writes with its defaults: no filter, zlib's default level and strategy.
// --compress-level sets another level (1 fastest, 9 smallest), with zlib's
// own search for it; files may then be larger than libpng's. Either way the
// zlib window is cut down to the picture's size and the IDAT
// chunks hold 8 KiB; the rows are compressed a band at a time, so that a
// picture costs the picture and a few buffers of kBandBytes, not a copy of
// it.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "formats.h"

namespace vqtool {

struct PngWriter::Deflater {
    z_stream stream{};
    int windowBits = 0;  // 0 until deflateInit2
    int strategy = Z_DEFAULT_STRATEGY;
    int level = Z_DEFAULT_COMPRESSION;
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
// Filtered rows handed to zlib at once.
constexpr std::size_t kBandBytes = 16384;
constexpr uint8_t kFilterNone = 0, kFilterUp = 2;
// The module size whose pictures are compressed as repeated rows, and the
// match search then at the default level: level 6's, its chain of 128
// candidates cut to 4.
constexpr uint32_t kRepeatedRowsModuleSize = 4;
constexpr int kGoodLength = 8, kLazyLength = 16, kNiceLength = 258, kShortChain = 4;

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

bool PngWriter::Start(int windowBits, bool repeatedRows, int level) {
    if (!deflater_) deflater_ = std::make_unique<Deflater>();
    Deflater &d = *deflater_;
    const int strategy = repeatedRows ? Z_FILTERED : Z_DEFAULT_STRATEGY;
    if (d.windowBits != windowBits || d.strategy != strategy || d.level != level) {
        if (d.windowBits != 0) deflateEnd(&d.stream);
        d.windowBits = 0;
        d.stream = z_stream{};
        if (deflateInit2(&d.stream, level, Z_DEFLATED, windowBits, kMemoryLevel, strategy) != Z_OK) return false;
        d.windowBits = windowBits;
        d.strategy = strategy;
        d.level = level;
    } else if (deflateReset(&d.stream) != Z_OK) {
        return false;
    }
    // deflateReset restores the level's own search; the tuning of the
    // default level is set anew.
    const bool tuned = repeatedRows && level == kDefaultLevel;
    return !tuned || deflateTune(&d.stream, kGoodLength, kLazyLength, kNiceLength, kShortChain) == Z_OK;
}

bool PngWriter::Deflate(const ImageRecord &image, bool repeatedRows, int level) {
    const uint32_t pngRowBytes = (image.width + 7) / 8;
    const std::size_t filteredRowBytes = std::size_t{pngRowBytes} + 1;  // a filter byte before each row
    const uint64_t bytes = uint64_t{filteredRowBytes} * image.height;
    if (!Start(WindowBits(bytes), repeatedRows, level)) return false;
    const std::size_t rowsInBand = std::max<std::size_t>(1, kBandBytes / filteredRowBytes);
    band_.resize(static_cast<std::size_t>(std::min<uint64_t>(bytes, rowsInBand * filteredRowBytes)));
    chunk_.resize(kIdatBytes);
    z_stream &stream = deflater_->stream;
    bool first = true;
    const auto startChunk = [&] {
        stream.next_out = chunk_.data();
        stream.avail_out = static_cast<uInt>(chunk_.size());
    };
    const auto endChunk = [&] {
        const std::size_t length = chunk_.size() - stream.avail_out;
        if (first && length >= 2) NarrowHeader(chunk_.data(), bytes);
        first = false;
        AddChunk(file_, "IDAT", chunk_.data(), length);
        startChunk();
    };
    startChunk();
    const uint8_t *above = nullptr;
    for (uint32_t y = 0; y < image.height;) {
        uint8_t *at = band_.data();
        const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(image.height, y + uint64_t{rowsInBand}));
        for (; y < end; ++y) {
            const uint8_t *row = TopDownRow(image, y);
            const bool repeat = repeatedRows && above != nullptr && std::memcmp(row, above, pngRowBytes) == 0;
            *at++ = repeat ? kFilterUp : kFilterNone;
            if (repeat) std::memset(at, 0, pngRowBytes);
            else std::memcpy(at, row, pngRowBytes);
            at += pngRowBytes;
            above = row;
        }
        stream.next_in = band_.data();
        stream.avail_in = static_cast<uInt>(at - band_.data());
        const int flush = y == image.height ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            const int result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR) return false;
            if (stream.avail_out == 0) {
                endChunk();
                continue;
            }
            if (result == Z_STREAM_END || (flush == Z_NO_FLUSH && stream.avail_in == 0)) break;
            if (result != Z_OK) return false;
        }
    }
    if (first || stream.avail_out < chunk_.size()) endChunk();
    return true;
}

bool PngWriter::Make(const ImageRecord &image, Colour foreground, Colour background, uint32_t dpi,
                     uint32_t moduleSize, int level) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static constexpr uint8_t kBitDepth = 1, kColourGrey = 0, kColourPalette = 3;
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
    if (!Deflate(image, moduleSize == kRepeatedRowsModuleSize, level)) return false;
    AddChunk(file_, "IEND", nullptr, 0);
    return true;
}

}  // namespace vqtool

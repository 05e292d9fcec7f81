// WritePng over libpng (native builds) or over zlib alone (the Windows tool,
// which then needs no DLL beside it): VQ_PNG_WITH_LIBPNG chooses.
#include "formats.h"

#include <csetjmp>
#include <cstring>

#if defined(VQ_PNG_WITH_LIBPNG)
#include <png.h>
#else
#include <zlib.h>
#endif

namespace vqtool {
namespace {

constexpr uint8_t kOpaque = 255;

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

#if defined(VQ_PNG_WITH_LIBPNG)

void IgnoreWarning(png_structp, png_const_charp) {}

// Only the arguments are live across setjmp, and none of them changes.
bool WriteImage(png_structp png, png_infop info, std::FILE *out, const ImageRecord &image, Colour foreground,
                Colour background, uint32_t dpi) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, out);
    const bool grey = IsBlackAndWhite(foreground, background);
    png_set_IHDR(png, info, image.width, image.height, 1, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!grey) {
        png_color palette[2] = {{foreground.red, foreground.green, foreground.blue},
                                {background.red, background.green, background.blue}};
        png_set_PLTE(png, info, palette, 2);
        png_byte alphas[2] = {foreground.alpha, background.alpha};
        if (!IsOpaque(foreground, background)) png_set_tRNS(png, info, alphas, 2, nullptr);
    }
    png_set_pHYs(png, info, PixelsPerMetre(dpi), PixelsPerMetre(dpi), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (uint32_t y = 0; y < image.height; ++y) png_write_row(png, TopDownRow(image, y));
    png_write_end(png, nullptr);
    return true;
}

#else

void Put32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// One chunk: length, type, data, and zlib's CRC-32 of type and data.
bool WriteChunk(std::FILE *out, const char (&type)[5], const uint8_t *data, uint32_t length) {
    uint8_t head[8];
    Put32(head, length);
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, head + 4, 4);
    if (length > 0) crc = crc32(crc, data, length);
    uint8_t tail[4];
    Put32(tail, static_cast<uint32_t>(crc));
    return std::fwrite(head, 1, 8, out) == 8 && (length == 0 || std::fwrite(data, 1, length, out) == length) &&
           std::fwrite(tail, 1, 4, out) == 4;
}

// Deflates the filtered rows (filter type 0 before each) into IDAT chunks.
bool WriteImageData(std::FILE *out, const ImageRecord &image) {
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
    const uint32_t pngRowBytes = (image.width + 7) / 8;
    static constexpr uint8_t kFilterNone = 0;
    uint8_t chunk[1 << 16];
    bool ok = true;
    const auto drain = [&](int flush) {
        int status = Z_OK;
        do {
            stream.next_out = chunk;
            stream.avail_out = sizeof chunk;
            status = deflate(&stream, flush);
            const uint32_t produced = static_cast<uint32_t>(sizeof chunk - stream.avail_out);
            if (status == Z_STREAM_ERROR || (produced > 0 && !WriteChunk(out, "IDAT", chunk, produced))) return false;
        } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        return true;
    };
    for (uint32_t y = 0; ok && y < image.height; ++y) {
        stream.next_in = const_cast<uint8_t *>(&kFilterNone);
        stream.avail_in = 1;
        ok = drain(Z_NO_FLUSH);
        stream.next_in = const_cast<uint8_t *>(TopDownRow(image, y));
        stream.avail_in = pngRowBytes;
        ok = ok && drain(Z_NO_FLUSH);
    }
    ok = ok && drain(Z_FINISH);
    deflateEnd(&stream);
    return ok;
}

#endif

}  // namespace

bool WritePng(std::FILE *out, const ImageRecord &image, Colour foreground, Colour background, uint32_t dpi) {
#if defined(VQ_PNG_WITH_LIBPNG)
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    const bool ok = info != nullptr && WriteImage(png, info, out, image, foreground, background, dpi);
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return ok;
#else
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
    return std::fwrite(kSignature, 1, sizeof kSignature, out) == sizeof kSignature &&
           WriteChunk(out, "IHDR", header, sizeof header) &&
           (grey || WriteChunk(out, "PLTE", palette, sizeof palette)) &&
           (IsOpaque(foreground, background) || WriteChunk(out, "tRNS", alphas, sizeof alphas)) &&
           WriteChunk(out, "pHYs", physical, sizeof physical) && WriteImageData(out, image) &&
           WriteChunk(out, "IEND", nullptr, 0);
#endif
}

}  // namespace vqtool

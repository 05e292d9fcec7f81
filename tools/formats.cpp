#include "formats.h"

#include <cstring>
#include <string>

namespace vqtool {
namespace {

void Put16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t *p, uint32_t v) {
    Put16(p, v & 0xFFFFu);
    Put16(p + 2, v >> 16);
}

bool WriteAll(std::FILE *out, const void *bytes, std::size_t count) {
    return std::fwrite(bytes, 1, count, out) == count;
}

bool WriteString(std::FILE *out, const std::string &text) { return WriteAll(out, text.data(), text.size()); }

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kPaletteBytes = 8;
constexpr uint32_t kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes + kPaletteBytes;

std::string Hex(Rgb colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

// UTF-8 of the characters for a pair of module rows, by (upper light, lower light).
constexpr const char *kFullBlock = "\xe2\x96\x88";
constexpr const char *kUpperHalf = "\xe2\x96\x80";
constexpr const char *kLowerHalf = "\xe2\x96\x84";
constexpr const char *kAnsiStart = "\x1b[97;40m";
constexpr const char *kAnsiEnd = "\x1b[0m";

}  // namespace

Symbol SymbolFromImage(const ImageRecord &image) {
    Symbol symbol;
    symbol.side = static_cast<int>(image.width);
    symbol.dark.resize(static_cast<std::size_t>(symbol.side) * symbol.side);
    const uint64_t rowBytes = RowBytes(image.width);
    for (int y = 0; y < symbol.side; ++y) {
        // Stored rows run bottom-up; palette entry 0, bit value 0, is dark.
        const uint8_t *row = image.bits + (image.height - 1 - static_cast<uint32_t>(y)) * rowBytes;
        for (int x = 0; x < symbol.side; ++x)
            symbol.dark[static_cast<std::size_t>(y) * symbol.side + x] = ((row[x / 8] >> (7 - x % 8)) & 1) == 0;
    }
    return symbol;
}

bool WriteBmp(std::FILE *out, const ImageRecord &image, uint32_t dpi) {
    const uint32_t pixelBytes = static_cast<uint32_t>(RowBytes(image.width) * image.height);
    uint8_t h[kPixelOffset] = {};
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, kPixelOffset + pixelBytes);  // bfSize
    Put32(h + 10, kPixelOffset);              // bfOffBits; bytes 6..9 reserved, 0
    uint8_t *info = h + kFileHeaderBytes;
    Put32(info + 0, kInfoHeaderBytes);        // biSize
    Put32(info + 4, image.width);             // biWidth
    Put32(info + 8, image.height);            // biHeight, positive: bottom-up
    Put16(info + 12, 1);                      // biPlanes
    Put16(info + 14, 1);                      // biBitCount
    Put32(info + 16, 0);                      // biCompression = BI_RGB
    Put32(info + 20, pixelBytes);             // biSizeImage
    Put32(info + 24, PixelsPerMetre(dpi));    // biXPelsPerMeter
    Put32(info + 28, PixelsPerMetre(dpi));    // biYPelsPerMeter
    Put32(info + 32, 2);                      // biClrUsed
    Put32(info + 36, 2);                      // biClrImportant
    std::memcpy(h + kFileHeaderBytes + kInfoHeaderBytes, image.palette, kPaletteBytes);
    return WriteAll(out, h, sizeof h) && WriteAll(out, image.bits, pixelBytes);
}

bool WriteSvg(std::FILE *out, const Symbol &symbol, uint32_t moduleSize, const Margins &pixels,
              Rgb foreground, Rgb background) {
    const uint64_t width = pixels.left + uint64_t{moduleSize} * symbol.side + pixels.right;
    const uint64_t height = pixels.top + uint64_t{moduleSize} * symbol.side + pixels.bottom;
    char head[512];
    std::snprintf(head, sizeof head,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%llu\" height=\"%llu\" "
                  "viewBox=\"0 0 %llu %llu\" shape-rendering=\"crispEdges\">\n"
                  "<rect width=\"%llu\" height=\"%llu\" fill=\"%s\"/>\n"
                  "<path fill=\"%s\" d=\"",
                  static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                  static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                  static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                  Hex(background).c_str(), Hex(foreground).c_str());
    std::string text = head;
    // One closed rectangle for every horizontal run of dark modules.
    for (int y = 0; y < symbol.side; ++y) {
        for (int x = 0; x < symbol.side;) {
            if (!symbol.Dark(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < symbol.side && symbol.Dark(end, y)) ++end;
            const unsigned long long run = uint64_t{moduleSize} * (end - x);
            char step[96];
            std::snprintf(step, sizeof step, "M%llu %lluh%lluv%uh-%lluz",
                          static_cast<unsigned long long>(pixels.left + uint64_t{moduleSize} * x),
                          static_cast<unsigned long long>(pixels.top + uint64_t{moduleSize} * y), run, moduleSize, run);
            text += step;
            x = end;
        }
    }
    text += "\"/>\n</svg>\n";
    return WriteString(out, text);
}

bool WriteText(std::FILE *out, const Symbol &symbol, const Margins &modules, TextStyle style) {
    const int64_t width = modules.left + symbol.side + int64_t{modules.right};
    const int64_t height = modules.top + symbol.side + int64_t{modules.bottom};
    const auto light = [&](int64_t x, int64_t y) {
        const int64_t sx = x - modules.left;
        const int64_t sy = y - modules.top;
        if (sx < 0 || sy < 0 || sx >= symbol.side || sy >= symbol.side) return true;
        return !symbol.Dark(static_cast<int>(sx), static_cast<int>(sy));
    };
    std::string line;
    for (int64_t y = 0; y < height; y += 2) {
        line.clear();
        if (style == TextStyle::kAnsi) line += kAnsiStart;
        for (int64_t x = 0; x < width; ++x) {
            const bool upper = light(x, y);
            const bool lower = y + 1 < height && light(x, y + 1);
            line += upper ? (lower ? kFullBlock : kUpperHalf) : (lower ? kLowerHalf : " ");
        }
        if (style == TextStyle::kAnsi) line += kAnsiEnd;
        line += '\n';
        if (!WriteString(out, line)) return false;
    }
    return true;
}

}  // namespace vqtool

#include "formats.h"

#include <algorithm>
#include <cstring>
#include <numeric>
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
static_assert(kPixelOffset == kBmpHeadBytes);

// "#rrggbb", or "#rgb" when each byte is a repeated digit (#ffffff: #fff).
std::string Hex(Colour colour) {
    char text[8];
    const auto same = [](uint8_t byte) { return byte >> 4 == (byte & 0xF); };
    if (same(colour.red) && same(colour.green) && same(colour.blue))
        std::snprintf(text, sizeof text, "#%x%x%x", colour.red & 0xF, colour.green & 0xF, colour.blue & 0xF);
    else
        std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

// An opacity attribute for alpha below 255: the alpha over 255 to three
// decimals, which tells all 256 alphas apart (128: ".502"); empty when opaque.
std::string Opacity(const char *attribute, uint8_t alpha) {
    constexpr unsigned kOpaque = 255, kThousandths = 1000;
    if (alpha == kOpaque) return {};
    unsigned thousandths = (alpha * kThousandths + kOpaque / 2) / kOpaque;
    std::string digits = std::to_string(thousandths + kThousandths).substr(1);  // three digits, leading zeros kept
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return std::string(" ") + attribute + "=\"" + (digits.empty() ? std::string("0") : "." + digits) + "\"";
}

// A coordinate given in half units: 9 is "4.5", 1 is ".5", 8 is "4".
std::string HalfUnits(int64_t halves) {
    const bool negative = halves < 0;
    const uint64_t magnitude = static_cast<uint64_t>(negative ? -halves : halves);
    std::string text = negative ? "-" : "";
    if (magnitude >= 2 || magnitude % 2 == 0) text += std::to_string(magnitude / 2);
    if (magnitude % 2 != 0) text += ".5";
    return text;
}

// UTF-8 of the half and full blocks.
constexpr const char *kFullBlock = "\xe2\x96\x88";
constexpr const char *kUpperHalf = "\xe2\x96\x80";
constexpr const char *kLowerHalf = "\xe2\x96\x84";
constexpr const char *kAnsiStart = "\x1b[97;40m";
constexpr const char *kAnsiEnd = "\x1b[0m";

// The character for one module above another in a style.
const char *Glyph(bool upperLight, bool lowerLight, TextStyle style) {
    const bool blockLight = style != TextStyle::kUtf8Inverted;
    const bool upper = upperLight == blockLight;
    const bool lower = lowerLight == blockLight;
    return upper ? (lower ? kFullBlock : kUpperHalf) : (lower ? kLowerHalf : " ");
}

// The text form's grid: characters across, module rows down, and whether a
// module at (x, y) is light, margins and the half row after a last odd row
// included.
struct TextGrid {
    const Symbol &symbol;
    const Margins &modules;
    int64_t width = modules.left + int64_t{symbol.side} + modules.right;
    int64_t height = modules.top + int64_t{symbol.side} + modules.bottom;
    int64_t lines = (height + 1) / 2;
    // The lines that hold symbol rows: every other line is margin alone.
    int64_t firstSymbolLine = modules.top / 2;
    int64_t lastSymbolLine = (modules.top + int64_t{symbol.side} - 1) / 2;

    bool Light(int64_t x, int64_t y) const {
        const int64_t sx = x - modules.left;
        const int64_t sy = y - modules.top;
        if (sx < 0 || sy < 0 || sx >= symbol.side || sy >= symbol.side) return true;
        return !symbol.Dark(static_cast<int>(sx), static_cast<int>(sy));
    }
    const char *At(int64_t x, int64_t line, TextStyle style) const {
        return Glyph(Light(x, 2 * line), Light(x, 2 * line + 1), style);
    }
};

constexpr int kFinderSide = 7;

struct FinderCorner {
    int x;
    int y;
};

// Whether the 7 x 7 modules at (x, y) are a finder pattern: a dark ring, a
// light ring, a dark 3 x 3 middle.
bool IsFinder(const Symbol &symbol, int x, int y) {
    for (int i = 0; i < kFinderSide; ++i)
        for (int j = 0; j < kFinderSide; ++j) {
            const int ring = std::min(std::min(i, j), std::min(kFinderSide - 1 - i, kFinderSide - 1 - j));
            if (symbol.Dark(x + j, y + i) != (ring != 1)) return false;
        }
    return true;
}

// The corners of the symbol's finder patterns: all three in any symbol the
// encoder draws.
std::vector<FinderCorner> FinderCorners(const Symbol &symbol) {
    std::vector<FinderCorner> corners;
    if (symbol.side < kFinderSide) return corners;
    const int far = symbol.side - kFinderSide;
    for (const FinderCorner corner : {FinderCorner{0, 0}, FinderCorner{far, 0}, FinderCorner{0, far}})
        if (IsFinder(symbol, corner.x, corner.y)) corners.push_back(corner);
    return corners;
}

uint64_t LineOverhead(TextStyle style) {
    return 1 + (style == TextStyle::kAnsi ? std::strlen(kAnsiStart) + std::strlen(kAnsiEnd) : 0);
}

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

std::string SvgDocument(const Symbol &symbol, uint32_t moduleSize, const Margins &pixels, Colour foreground,
                        Colour background) {
    const uint64_t unit = std::gcd(std::gcd(std::gcd(moduleSize, pixels.left), std::gcd(pixels.right, pixels.top)),
                                   uint64_t{pixels.bottom});
    const uint64_t module = moduleSize / unit;
    const uint64_t width = pixels.left + uint64_t{moduleSize} * symbol.side + pixels.right;
    const uint64_t height = pixels.top + uint64_t{moduleSize} * symbol.side + pixels.bottom;
    const std::string viewWidth = std::to_string(width / unit), viewHeight = std::to_string(height / unit);
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                       std::to_string(height) + "\" viewBox=\"0 0 " + viewWidth + " " + viewHeight +
                       "\" shape-rendering=\"crispEdges\">\n";
    if (background.alpha != 0)
        text += "<rect width=\"" + viewWidth + "\" height=\"" + viewHeight + "\" fill=\"" + Hex(background) + "\"" +
                Opacity("fill-opacity", background.alpha) + "/>\n";
    text += "<path fill=\"none\" stroke=\"" + Hex(foreground) + "\"" + Opacity("stroke-opacity", foreground.alpha);
    if (module != 1) text += " stroke-width=\"" + std::to_string(module) + "\"";
    text += " d=\"";

    // Coordinates in half units, so that the middle of an odd stroke width is
    // exact. Each move is relative to where the pen is: the end of the last
    // run, or the start of the last closed ring.
    const int64_t left = static_cast<int64_t>(2 * pixels.left / unit);
    const int64_t top = static_cast<int64_t>(2 * pixels.top / unit);
    const int64_t step = static_cast<int64_t>(2 * module);
    int64_t atX = 0, atY = 0;
    bool first = true;
    const auto moveTo = [&](int64_t x, int64_t y) {
        // A minus sign parts two numbers as well as a space does.
        const std::string across = HalfUnits(first ? x : x - atX), down = HalfUnits(first ? y : y - atY);
        text += first ? 'M' : 'm';
        text += across;
        if (down[0] != '-') text += ' ';
        text += down;
        first = false;
        atX = x;
        atY = y;
    };
    // The outer ring of each finder pattern as one closed square stroke
    // through the middle of its modules (17 bytes for 12 runs).
    std::vector<uint8_t> drawn(symbol.dark.size(), 0);
    for (const FinderCorner &corner : FinderCorners(symbol)) {
        moveTo(left + step * corner.x + step / 2, top + step * corner.y + step / 2);
        const std::string length = HalfUnits(step * (kFinderSide - 1));
        for (const char *side : {"h", "v", "h-"}) {
            text += side;
            text += length;
        }
        text += 'z';
        for (int i = 0; i < kFinderSide; ++i)
            for (int j = 0; j < kFinderSide; ++j)
                if (i == 0 || j == 0 || i == kFinderSide - 1 || j == kFinderSide - 1)
                    drawn[static_cast<std::size_t>(corner.y + i) * symbol.side + corner.x + j] = 1;
    }
    const auto pending = [&](int x, int y) {
        return symbol.Dark(x, y) && drawn[static_cast<std::size_t>(y) * symbol.side + x] == 0;
    };
    // The rest as one horizontal stroke a run of dark modules.
    for (int y = 0; y < symbol.side; ++y) {
        for (int x = 0; x < symbol.side;) {
            if (!pending(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < symbol.side && pending(end, y)) ++end;
            moveTo(left + step * x, top + step * y + step / 2);
            text += 'h';
            text += HalfUnits(step * (end - x));
            atX += step * (end - x);
            x = end;
        }
    }
    text += "\"/>\n</svg>\n";
    return text;
}

uint64_t TextBytes(const Symbol &symbol, const Margins &modules, TextStyle style) {
    const TextGrid grid{symbol, modules};
    const uint64_t marginGlyph = std::strlen(Glyph(true, true, style));
    const uint64_t marginLine = LineOverhead(style) + grid.width * marginGlyph;
    const int64_t symbolLines = grid.lastSymbolLine - grid.firstSymbolLine + 1;
    uint64_t bytes = (grid.lines - symbolLines) * marginLine;
    for (int64_t line = grid.firstSymbolLine; line <= grid.lastSymbolLine; ++line) {
        bytes += LineOverhead(style) + (grid.width - symbol.side) * marginGlyph;
        for (int64_t x = modules.left; x < modules.left + symbol.side; ++x) bytes += std::strlen(grid.At(x, line, style));
    }
    return bytes;
}

bool WriteText(std::FILE *out, const Symbol &symbol, const Margins &modules, TextStyle style) {
    const TextGrid grid{symbol, modules};
    const auto lineAt = [&](int64_t line) {
        std::string text = style == TextStyle::kAnsi ? kAnsiStart : "";
        for (int64_t x = 0; x < grid.width; ++x) text += grid.At(x, line, style);
        if (style == TextStyle::kAnsi) text += kAnsiEnd;
        return text + "\n";
    };
    const std::string marginLine = lineAt(-1);  // rows -2 and -1: margin only
    for (int64_t line = 0; line < grid.lines; ++line) {
        const bool margin = line < grid.firstSymbolLine || line > grid.lastSymbolLine;
        if (!WriteString(out, margin ? marginLine : lineAt(line))) return false;
    }
    return true;
}

}  // namespace vqtool

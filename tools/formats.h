// The picture formats vqqrencode writes. Every writer writes to an open
// stream and returns false when a write fails; none of them closes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "VqImageRecord.h"

namespace vqtool {

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

// The modules of one symbol without its quiet zone: side x side cells, rows
// top-down, 1 for a dark module and 0 for a light one.
struct Symbol {
    int side = 0;
    std::vector<uint8_t> dark;
    bool Dark(int x, int y) const { return dark[static_cast<std::size_t>(y) * side + x] != 0; }
};

// Reads the symbol from a picture the encoder drew with 1 pixel a module and
// no margins.
Symbol SymbolFromImage(const ImageRecord &image);

// Margins in pixels, or in modules for the text forms.
struct Margins {
    uint32_t left = 0;
    uint32_t right = 0;
    uint32_t top = 0;
    uint32_t bottom = 0;
};

// Bytes of a bottom-up row of a 1-bit picture width pixels wide.
constexpr uint64_t RowBytes(uint64_t width) { return (width + 31) / 32 * 4; }

// Pixels per metre for a resolution in dots per inch, rounded.
constexpr uint32_t PixelsPerMetre(uint32_t dpi) { return (dpi * 10000u + 127u) / 254u; }

// The encoder's 1-bit picture as a BMP: the two standard headers (54 bytes),
// its 2-entry palette and its rows as they are. The picture must be 1 bit a
// pixel with storage, as VqQREncode returns it.
bool WriteBmp(std::FILE *out, const ImageRecord &image, uint32_t dpi);

// The encoder's 1-bit picture as a 1-bit PNG: greyscale when the colours are
// black and white, otherwise with a 2-entry palette (foreground for the dark
// pixels, background for the light ones). Carries the resolution (pHYs).
bool WritePng(std::FILE *out, const ImageRecord &image, Rgb foreground, Rgb background, uint32_t dpi);

// The symbol as SVG: a background rectangle the size of the picture and one
// path that covers the dark modules, in pixel units.
bool WriteSvg(std::FILE *out, const Symbol &symbol, uint32_t moduleSize, const Margins &pixels,
              Rgb foreground, Rgb background);

enum class TextStyle {
    kUtf8,  // light modules as blocks: right on a terminal with light text on a dark background
    kAnsi   // the same blocks, with explicit colours: right on any terminal that has them
};

// The symbol as terminal text: one character a module across and two module
// rows a line, using the half blocks U+2580 and U+2584, the full block U+2588
// and the space. A last odd row shares its line with the terminal's background.
bool WriteText(std::FILE *out, const Symbol &symbol, const Margins &modules, TextStyle style);

}  // namespace vqtool

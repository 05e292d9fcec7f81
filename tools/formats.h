// The bytes of each form vqqrencode writes. The writers write to an open
// stream and return false when a write fails; none of them closes it. The PNG
// and SVG forms are made whole in memory instead, to be written in one go.
// Each form's size is known before it is written, so that the bound on the
// output (--max-size) is checked before anything is drawn or written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "VqImageRecord.h"

namespace vqtool {

// A colour with its opacity: alpha 255 is opaque, 0 transparent.
struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;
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

// The two BMP headers (14 and 40 bytes) and the 2-entry palette (8).
inline constexpr uint64_t kBmpHeadBytes = 62;

// Bytes of the BMP file of a width x height picture: its head, then the
// rows; 116 x 116 pixels: 62 + 16 * 116 = 1918.
constexpr uint64_t BmpFileBytes(uint64_t width, uint64_t height) { return kBmpHeadBytes + RowBytes(width) * height; }

// The encoder's 1-bit picture as a BMP: the two standard headers (54 bytes),
// its 2-entry palette and its rows as they are. The picture must be 1 bit a
// pixel with storage, as VqQREncode returns it.
bool WriteBmp(std::FILE *out, const ImageRecord &image, uint32_t dpi);

// Makes the encoder's 1-bit pictures into 1-bit PNG files: greyscale when
// the colours are opaque black and white, otherwise with a 2-entry palette
// (foreground for the dark pixels, background for the light ones) and, when
// either colour is not opaque, a tRNS chunk with their alphas. Carries the
// resolution (pHYs). The file is made whole in memory, to be written in one
// go; the picture's rows are compressed into it a band at a time, so that a
// PNG takes little more memory than its picture (png_writer.cpp). The writer
// keeps its compressor and buffers from one picture to the next, so that
// each thread of a batch sets them up once; one writer serves one thread.
class PngWriter {
public:
    PngWriter();
    ~PngWriter();
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;

    static constexpr int kDefaultLevel = 6;

    // Makes the file of the picture drawn at moduleSize pixels a module,
    // compressed at zlib's level (1..9); false when it could not be
    // compressed.
    bool Make(const ImageRecord &image, Colour foreground, Colour background, uint32_t dpi, uint32_t moduleSize,
              int level = kDefaultLevel);

    // The file Make made, until the next Make.
    std::span<const uint8_t> File() const { return file_; }

private:
    struct Deflater;
    bool Start(int windowBits, bool repeatedRows, int level);
    bool Deflate(const ImageRecord &image, bool repeatedRows, int level);

    std::unique_ptr<Deflater> deflater_;
    std::vector<uint8_t> band_;   // rows as the PNG holds them, each after its filter byte
    std::vector<uint8_t> chunk_;  // one IDAT chunk's compressed bytes
    std::vector<uint8_t> file_;
};

// The symbol as an SVG document: a background rectangle the size of the
// picture and one path whose horizontal strokes, one a run of dark modules,
// cover the dark modules. The drawing unit is the largest that divides the
// module size and every margin, so that the default picture (4 pixels a
// module, margins of 4 modules) is drawn in modules; moves are relative.
std::string SvgDocument(const Symbol &symbol, uint32_t moduleSize, const Margins &pixels, Colour foreground,
                        Colour background);

enum class TextStyle {
    kAnsi,         // light modules as bright white blocks on a black background: right on any terminal
    kUtf8,         // light modules as blocks: right with light text on a dark background
    kUtf8Inverted  // dark modules as blocks: right with dark text on a light background
};

// The symbol as terminal text: one character a module across and two module
// rows a line, using the half blocks U+2580 and U+2584, the full block U+2588
// and the space. A last odd row is followed by a light half row.
bool WriteText(std::FILE *out, const Symbol &symbol, const Margins &modules, TextStyle style);

// The bytes WriteText writes, computed without writing them: a version 1
// symbol with margins of 4 modules in utf8 is 15 lines of 29 characters.
uint64_t TextBytes(const Symbol &symbol, const Margins &modules, TextStyle style);

}  // namespace vqtool

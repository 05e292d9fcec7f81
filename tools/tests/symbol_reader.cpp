// symbol_reader FILE [inverted]: reads the one symbol in a file vqqrencode
// wrote with zbar and zxing-cpp, and prints the bytes both agree on; exits 1
// when either reads no single symbol or they disagree.
//   PNG (any kind, through libpng): composed over white, so that a clear
//       background reads as the light modules it stands for;
//   BMP: the tool's 1-bit bottom-up form with its 2-entry palette;
//   otherwise the text forms, drawn back into a picture (each character one
//       module across, two module rows a line: full block, upper half, lower
//       half and space; blocks light, or dark with "inverted" for utf8i).
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "readers/qr_readers.h"

namespace {

// Enlargement of one-pixel-a-module pictures for the readers.
constexpr int kTextMagnification = 4;
// Light pixels added around every picture: a quiet zone whatever the margins.
constexpr int kQuietPixels = 16;

bool ReadPng(const std::string &bytes, readers::GreyPicture &picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
    image.format = PNG_FORMAT_GRAY;
    const png_color white{255, 255, 255};
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, &white, picture.pixels.data(), 0, nullptr) != 0;
}

uint32_t Le32(const std::string &bytes, std::size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// The tool's BMP: 14 + 40 header bytes, 2 palette entries (blue, green, red,
// 0), 1-bit rows bottom-up padded to 4 bytes. Grey is the palette's green.
bool ReadBmp(const std::string &bytes, readers::GreyPicture &picture) {
    constexpr std::size_t kPalette = 54, kHead = 62;
    if (bytes.size() < kHead || Le32(bytes, 10) != kHead || static_cast<uint8_t>(bytes[28]) != 1) return false;
    picture.width = static_cast<int>(Le32(bytes, 18));
    picture.height = static_cast<int>(Le32(bytes, 22));
    const std::size_t rowBytes = (static_cast<std::size_t>(picture.width) + 31) / 32 * 4;
    if (bytes.size() < kHead + rowBytes * picture.height) return false;
    const uint8_t grey[2] = {static_cast<uint8_t>(bytes[kPalette + 1]), static_cast<uint8_t>(bytes[kPalette + 5])};
    for (int y = 0; y < picture.height; ++y) {
        const std::size_t row = kHead + rowBytes * static_cast<std::size_t>(picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x)
            picture.pixels.push_back(grey[(static_cast<uint8_t>(bytes[row + x / 8]) >> (7 - x % 8)) & 1]);
    }
    return true;
}

readers::GreyPicture WithQuietZone(const readers::GreyPicture &picture) {
    readers::GreyPicture wide;
    wide.width = picture.width + 2 * kQuietPixels;
    wide.height = picture.height + 2 * kQuietPixels;
    wide.pixels.assign(static_cast<std::size_t>(wide.width) * wide.height, 255);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(&wide.pixels[static_cast<std::size_t>(y + kQuietPixels) * wide.width + kQuietPixels],
                    &picture.pixels[static_cast<std::size_t>(y) * picture.width], picture.width);
    return wide;
}

// Light (true) or dark for the upper and lower module of one character.
struct Cell {
    bool upperLight;
    bool lowerLight;
};

bool ParseLine(const std::string &line, bool inverted, std::vector<Cell> &cells) {
    static const std::string kFull = "\xe2\x96\x88", kUpper = "\xe2\x96\x80", kLower = "\xe2\x96\x84";
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '\x1b') {  // a colour sequence: ESC [ ... m
            const std::size_t end = line.find('m', i);
            if (end == std::string::npos) return false;
            i = end + 1;
        } else if (line[i] == ' ') {
            cells.push_back({inverted, inverted});
            ++i;
        } else if (line.compare(i, 3, kFull) == 0) {
            cells.push_back({!inverted, !inverted});
            i += 3;
        } else if (line.compare(i, 3, kUpper) == 0) {
            cells.push_back({!inverted, inverted});
            i += 3;
        } else if (line.compare(i, 3, kLower) == 0) {
            cells.push_back({inverted, !inverted});
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

// The text form drawn back as a picture, one pixel a module.
bool ReadText(const std::string &bytes, bool inverted, readers::GreyPicture &modules) {
    std::istringstream in(bytes);
    std::vector<std::vector<Cell>> lines;
    for (std::string line; std::getline(in, line);) {
        lines.emplace_back();
        if (!ParseLine(line, inverted, lines.back())) {
            std::cerr << "symbol_reader: line " << lines.size() << " holds a character that is not a block\n";
            return false;
        }
        if (lines.back().size() != lines.front().size()) {
            std::cerr << "symbol_reader: line " << lines.size() << " is not as long as the first\n";
            return false;
        }
    }
    if (lines.empty()) {
        std::cerr << "symbol_reader: no lines\n";
        return false;
    }
    modules.width = static_cast<int>(lines.front().size());
    modules.height = static_cast<int>(2 * lines.size());
    for (int row = 0; row < modules.height; ++row)
        for (const Cell &cell : lines[row / 2])
            modules.pixels.push_back((row % 2 == 0 ? cell.upperLight : cell.lowerLight) ? 255 : 0);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "inverted") != 0)) {
        std::cerr << "usage: symbol_reader FILE [inverted]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    readers::GreyPicture picture;
    bool ok = false;
    if (bytes.rfind("\x89PNG", 0) == 0) {
        ok = ReadPng(bytes, picture);
    } else if (bytes.rfind("BM", 0) == 0) {
        ok = ReadBmp(bytes, picture);
    } else if (ReadText(bytes, argc == 3, picture)) {
        picture = readers::Magnified(picture, kTextMagnification);
        ok = true;
    }
    if (!ok) {
        std::cerr << "symbol_reader: cannot read " << argv[1] << " as a picture\n";
        return 1;
    }
    picture = WithQuietZone(picture);

    const auto zbar = readers::ReadWithZbar(picture);
    const auto zxing = readers::ReadWithZxing(picture);
    if (zbar.size() != 1 || zxing.size() != 1) {
        std::cerr << "symbol_reader: zbar found " << zbar.size() << " symbols, zxing-cpp " << zxing.size() << "\n";
        return 1;
    }
    if (zbar[0].bytes != zxing[0].bytes) {
        std::cerr << "symbol_reader: zbar reads \"" << readers::Printable(zbar[0].bytes) << "\", zxing-cpp \""
                  << readers::Printable(zxing[0].bytes) << "\"\n";
        return 1;
    }
    std::fwrite(zbar[0].bytes.data(), 1, zbar[0].bytes.size(), stdout);
    return 0;
}

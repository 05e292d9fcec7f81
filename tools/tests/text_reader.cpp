// text_reader FILE: draws the utf8 or ansi text form of vqqrencode back into
// a picture (each character one module across, two module rows a line: full
// block, upper half, lower half and space, blocks light) and reads it with
// zbar and zxing-cpp. Prints the bytes both readers agree on; exits 1 when
// either reads no single symbol or they disagree.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "readers/qr_readers.h"

namespace {

// Light (true) or dark for the upper and lower module of one character.
struct Cell {
    bool upperLight;
    bool lowerLight;
};

bool ParseLine(const std::string &line, std::vector<Cell> &cells) {
    static const std::string kFull = "\xe2\x96\x88", kUpper = "\xe2\x96\x80", kLower = "\xe2\x96\x84";
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '\x1b') {  // a colour sequence: ESC [ ... m
            const std::size_t end = line.find('m', i);
            if (end == std::string::npos) return false;
            i = end + 1;
        } else if (line[i] == ' ') {
            cells.push_back({false, false});
            ++i;
        } else if (line.compare(i, 3, kFull) == 0) {
            cells.push_back({true, true});
            i += 3;
        } else if (line.compare(i, 3, kUpper) == 0) {
            cells.push_back({true, false});
            i += 3;
        } else if (line.compare(i, 3, kLower) == 0) {
            cells.push_back({false, true});
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: text_reader FILE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<std::vector<Cell>> lines;
    for (std::string line; std::getline(in, line);) {
        lines.emplace_back();
        if (!ParseLine(line, lines.back())) {
            std::cerr << "text_reader: line " << lines.size() << " holds a character that is not a block\n";
            return 1;
        }
        if (lines.back().size() != lines.front().size()) {
            std::cerr << "text_reader: line " << lines.size() << " is not as long as the first\n";
            return 1;
        }
    }
    if (lines.empty()) {
        std::cerr << "text_reader: no lines\n";
        return 1;
    }

    readers::GreyPicture modules;
    modules.width = static_cast<int>(lines.front().size());
    modules.height = static_cast<int>(2 * lines.size());
    for (int row = 0; row < modules.height; ++row)
        for (const Cell &cell : lines[row / 2])
            modules.pixels.push_back((row % 2 == 0 ? cell.upperLight : cell.lowerLight) ? 255 : 0);
    const readers::GreyPicture picture = readers::Magnified(modules, 4);

    const auto zbar = readers::ReadWithZbar(picture);
    const auto zxing = readers::ReadWithZxing(picture);
    if (zbar.size() != 1 || zxing.size() != 1) {
        std::cerr << "text_reader: zbar found " << zbar.size() << " symbols, zxing-cpp " << zxing.size() << "\n";
        return 1;
    }
    if (zbar[0].bytes != zxing[0].bytes) {
        std::cerr << "text_reader: zbar reads \"" << readers::Printable(zbar[0].bytes) << "\", zxing-cpp \""
                  << readers::Printable(zxing[0].bytes) << "\"\n";
        return 1;
    }
    std::fwrite(zbar[0].bytes.data(), 1, zbar[0].bytes.size(), stdout);
    return 0;
}

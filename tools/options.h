// The command line of vqqrencode: its options (one table gives getopt_long's
// list and the help text), their values checked, and the help.
#pragma once

#include <cstdint>
#include <string>

#include "VqQREncode.h"
#include "formats.h"
#include "input.h"
#include "output.h"

namespace vqtool {

// A margin as given: a count of modules, or of pixels.
struct Margin {
    uint32_t count = 4;
    bool pixels = false;
};

enum Side { kLeft, kRight, kTop, kBottom, kSides };

// --batch FILE and what goes with it.
struct BatchOptions {
    bool given = false;
    std::string file;       // "-": standard input
    bool nulRecords = false;  // --batch-nul: records end in NUL bytes, not LF
    uint32_t jobs = 0;      // -j; 0: the cores the process may use
    bool keepGoing = false;
    bool quiet = false;
};

struct Options {
    QREncodeParams params{};  // data and margins are set when encoding
    InputSource input;
    bool haveOutput = false;
    std::string output;
    bool haveType = false;
    Format format = Format::kPng;
    Margin margin;  // --margin
    bool haveSide[kSides] = {};
    Margin side[kSides];  // --margin-left and so on, which win over --margin
    bool haveColour = false;
    bool forceType = false;  // --force-type: -t wins over the extension of -o
    bool force = false;      // --force: a read-only file is replaced too
    Colour foreground{0, 0, 0, 255};
    Colour background{255, 255, 255, 255};
    bool haveDpi = false;
    uint32_t dpi = 72;
    uint32_t maxMebibytes = 256;
    bool haveCompressLevel = false;
    uint32_t compressLevel = PngWriter::kDefaultLevel;  // --compress-level: zlib's, for png
    bool haveAppendCount = false;
    bool haveAppendIndex = false;
    BatchOptions batch;
    bool haveJobs = false;
    bool help = false;
    bool version = false;
};

// Parses argv into opts, the type from the extension of -o FILE included;
// returns kExitOk or the exit status of the error, after saying what it is.
int ParseArguments(int argc, char **argv, Options &opts);

std::string HelpText();

// The short usage the bare command prints on a terminal.
std::string UsageText();

// "L", "M", "Q" or "H".
const char *LevelName(uint16_t level);

}  // namespace vqtool

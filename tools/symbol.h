// One symbol from bytes to its file: the checks a run makes before anything is
// drawn (the input fits, the output is within --max-size) and the drawing and
// writing. A single run and each line of a batch go through the same two
// calls, so that a line's picture is byte for byte what a single run writes
// for the same bytes and options. The calls keep no state: threads may make
// different symbols at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats.h"
#include "options.h"
#include "replace_file.h"
#include "report.h"

namespace vqtool {

using Bytes = std::span<const uint8_t>;

// The margins of the command line in pixels, and in whole modules for the
// text forms.
struct Layout {
    Margins pixels;
    Margins modules;
};

// The layout of opts; kExitUsage after saying so when a margin is wider than
// the encoder draws (65535 pixels).
int ResolveLayout(const Options &opts, Layout &layout);

// kExitOk when data makes a symbol that fits the bound, or what is wrong:
// empty input (a usage outcome), too long for the level and version (with the
// longest start that fits), or output larger than --max-size.
Outcome CheckSymbol(const Options &opts, const Layout &layout, Bytes data);

// What a thread keeps from one symbol to the next: the PNG compressor and its
// buffers, and the file writer. One workspace serves one thread.
struct Workspace {
    PngWriter png;
    ReplacingFile file;
};

// Draws the symbol of data and writes it to path ("-" or empty: standard
// output) in opts.format. data must have passed CheckSymbol.
Outcome WriteSymbol(const Options &opts, const Layout &layout, Bytes data, const std::string &path, Workspace &work);

}  // namespace vqtool

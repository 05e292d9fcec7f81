// Where the picture goes and in which form: the format from -t or from the
// extension of -o FILE, and the writing of the file or of standard output.
#pragma once

#include <cstdio>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "replace_file.h"
#include "report.h"

namespace vqtool {

enum class Format { kPng, kSvg, kBmp, kAnsi, kUtf8, kUtf8Inverted };

bool IsText(Format format);

// The format of a -t value, in any case: png, svg, bmp, ansi, utf8 or utf8i.
bool FormatFromName(std::string_view name, Format &out);

// The -t name of a format: "png" and so on.
const char *FormatName(Format format);

// The format an output file's extension names, in any case: .png, .svg,
// .bmp, and .txt for utf8.
bool FormatFromExtension(std::string_view path, Format &out);

// Whether a file whose extension names one format may hold another: only
// when they are the same, or both text (.txt holds any text form).
bool ExtensionAgrees(Format extension, Format format);

// Writes a picture to one open stream; false when a write failed.
using StreamWriter = std::function<bool(std::FILE *)>;

// Writes through write to the file path, or to standard output when path is
// empty or "-", or to the descriptor a path such as /dev/stdout or /dev/fd/3
// names (OwnDescriptor), as it is open. A file is replaced only once the
// whole picture is written (ReplacingFile): a failed write leaves it as it
// was. A picture (not text) is never written to a terminal. Says nothing
// itself: the outcome carries what went wrong.
// file is the writer to use, which may have written other files before.
Outcome WriteOutput(const std::string &path, Format format, ReplacingFile &file, const StreamWriter &write);

// The same for a picture made whole in memory, with the same outcomes and
// messages: a path that names no file yet, or a regular file, gets it
// through ReplacingFile::WriteWhole, in one write; any other goes the way
// above.
Outcome WriteOutput(const std::string &path, Format format, ReplacingFile &file, std::span<const uint8_t> bytes);

}  // namespace vqtool

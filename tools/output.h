// Where the picture goes and in which form: the format from -t or from the
// extension of -o FILE, and the writing of the file or of standard output.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace vqtool {

enum class Format { kPng, kSvg, kBmp, kUtf8, kAnsi };

bool IsText(Format format);

// The format of a -t value: png, svg, bmp, utf8 or ansi.
bool FormatFromName(std::string_view name, Format &out);

// The format an output file's extension names, in any case: .png, .svg,
// .bmp, and .txt for utf8.
bool FormatFromExtension(std::string_view path, Format &out);

// Writes a picture to one open stream; false when a write failed.
using StreamWriter = std::function<bool(std::FILE *)>;

// Writes through write to the file path, or to standard output when path is
// empty or "-"; a file left incomplete by a failed write is removed when it is
// a regular file. A picture (not text) is never written to a terminal.
// Returns kExitOk, or the exit status after saying what went wrong.
int WriteOutput(const std::string &path, Format format, const StreamWriter &write);

}  // namespace vqtool

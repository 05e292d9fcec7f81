/*
 * Looks up picture formats by name and by extension in two constant tables, and writes a picture
 * to standard output or to a file. Both WriteOutput overloads send an empty path or "-" to
 * WriteStandardOutput. For a file, the overload taking bytes tries ReplacingFile::WriteNew first
 * and falls back to the stream overload, which runs Open, the writer and Commit in that order.
 */
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "platform.h"
#include "replace_file.h"
#include "report.h"

namespace vqtool {
namespace {

struct NamedFormat {
    const char *name;
    Format format;
};

// FormatName reads the row it finds without checking for the end, so each Format needs a row here.
// Names are in lower case because SameInAnyCase lowers only its first argument.
constexpr NamedFormat kFormats[] = {{"png", Format::kPng},   {"svg", Format::kSvg},   {"bmp", Format::kBmp},
                                   {"ansi", Format::kAnsi}, {"utf8", Format::kUtf8}, {"utf8i", Format::kUtf8Inverted}};

struct Extension {
    const char *suffix;
    Format format;
};

constexpr Extension kExtensions[] = {
    {".png", Format::kPng}, {".svg", Format::kSvg}, {".bmp", Format::kBmp}, {".txt", Format::kUtf8}};

// Only ASCII letters change, whatever the locale; the bytes of other UTF-8 characters pass
// through.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text equals lowerCase in any case.
bool SameInAnyCase(std::string_view text, std::string_view lowerCase) {
    return text.size() == lowerCase.size() &&
           std::equal(text.begin(), text.end(), lowerCase.begin(), [](char a, char b) { return Lower(a) == b; });
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    // The size test comes first so that the subtraction cannot wrap. For "a.PNG" and ".png", 5 - 4
    // = 1 leaves ".PNG", which matches.
    return text.size() >= suffix.size() && SameInAnyCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

bool IsText(Format format) {
    return format == Format::kAnsi || format == Format::kUtf8 || format == Format::kUtf8Inverted;
}

const char *FormatName(Format format) {
    return std::find_if(std::begin(kFormats), std::end(kFormats), [&](const NamedFormat &f) { return f.format == format; })
        ->name;
}

bool ExtensionAgrees(Format extension, Format format) {
    return extension == format || (IsText(extension) && IsText(format));
}

bool FormatFromName(std::string_view name, Format &out) {
    const auto *found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                     [&](const NamedFormat &f) { return SameInAnyCase(name, f.name); });
    if (found == std::end(kFormats)) return false;
    out = found->format;
    return true;
}

bool FormatFromExtension(std::string_view path, Format &out) {
    const auto *found = std::find_if(std::begin(kExtensions), std::end(kExtensions),
                                     [&](const Extension &e) { return EndsWith(path, e.suffix); });
    if (found == std::end(kExtensions)) return false;
    out = found->format;
    return true;
}

namespace {

Outcome WriteStandardOutput(Format format, const StreamWriter &write) {
    if (!IsText(format) && IsTerminal(stdout))
        return {kExitUsage, "will not write a picture to a terminal: name a file with -o, or use -t utf8", true};
    SetBinary(stdout);
#if defined(_WIN32)
    const UINT codePage = GetConsoleOutputCP();
    const bool console = IsText(format) && IsTerminal(stdout);
    if (console) SetConsoleOutputCP(CP_UTF8);
#endif
    // Cleared so that an older error is not reported as the cause; if it is still 0 after a
    // failure, the message gives no reason.
    errno = 0;
    bool ok = write(stdout);
    // The flush stands first so that it runs even after a failed write, and on Windows before the
    // code page is put back.
    ok = std::fflush(stdout) == 0 && ok;
    const int error = ok ? 0 : errno;
#if defined(_WIN32)
    if (console) SetConsoleOutputCP(codePage);
#endif
    if (ok) return {};
    return {kExitIo, std::string("cannot write standard output") + (error != 0 ? std::string(": ") + std::strerror(error) : "")};
}

Outcome CannotWrite(const std::string &path, const std::string &error) {
    return {kExitIo, "cannot write " + Shown(path) + ": " + error + "; the file is as it was"};
}

}  // namespace

Outcome WriteOutput(const std::string &path, Format format, ReplacingFile &file, const StreamWriter &write) {
    if (path.empty() || path == "-") return WriteStandardOutput(format, write);
    std::string error;
    if (!file.Open(path, error)) return {kExitIo, "cannot open " + Shown(path) + " for writing: " + error};
    errno = 0;
    // After a failed write Commit is skipped, and the unfinished file stays open until the next
    // Open or the destructor discards it.
    if (!write(file.Stream())) {
        error = errno != 0 ? std::strerror(errno) : "the write failed";
    } else if (file.Commit(error)) {
        return {};
    }
    return CannotWrite(path, error);
}

Outcome WriteOutput(const std::string &path, Format format, ReplacingFile &file, std::span<const uint8_t> bytes) {
    const StreamWriter write = [&](std::FILE *out) {
        return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    };
    if (path.empty() || path == "-") return WriteStandardOutput(format, write);
    std::string error;
    // kNotNew covers a failed write or link as well as a taken name; the stream overload then
    // tries again and reports its own error.
    switch (file.WriteNew(path, bytes, error)) {
        case ReplacingFile::NewFile::kWritten: return {};
        case ReplacingFile::NewFile::kFailed: return CannotWrite(path, error);
        case ReplacingFile::NewFile::kNotNew: break;
    }
    return WriteOutput(path, format, file, write);
}

}  // namespace vqtool

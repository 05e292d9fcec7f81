/*
 * Turns format names and file extensions into a Format, and delivers a picture to standard output,
 * to one of the process's own descriptors or to a file. Both WriteOutput overloads sort the path
 * the same way: empty or "-" first, then own descriptors, and the rest goes to the caller's
 * ReplacingFile. The overload for bytes tries one whole write and falls back on the streaming one.
 * Failures travel back as an Outcome with exit status and message, so nothing is printed here.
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

// FormatName uses its search result without testing for the end, so each Format value needs a row
// here. Names must be lower case, because SameInAnyCase folds only the text it is given.
constexpr NamedFormat kFormats[] = {{"png", Format::kPng},   {"svg", Format::kSvg},   {"bmp", Format::kBmp},
                                   {"ansi", Format::kAnsi}, {"utf8", Format::kUtf8}, {"utf8i", Format::kUtf8Inverted}};

struct Extension {
    const char *suffix;
    Format format;
};

// Suffixes are lower case and keep their dot, so that "xpng" does not count as a png.
constexpr Extension kExtensions[] = {
    {".png", Format::kPng}, {".svg", Format::kSvg}, {".bmp", Format::kBmp}, {".txt", Format::kUtf8}};

// Folds ASCII letters only, whatever the locale; the other bytes of a UTF-8 name pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text equals lowerCase in any case.
bool SameInAnyCase(std::string_view text, std::string_view lowerCase) {
    // The sizes are compared first because std::equal reads as many characters of lowerCase as
    // text has.
    return text.size() == lowerCase.size() &&
           std::equal(text.begin(), text.end(), lowerCase.begin(), [](char a, char b) { return Lower(a) == b; });
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    // The length test guards the subtraction, which would wrap for a path shorter than the suffix.
    // For "a.PNG" and ".png" the tail starts at 5 - 4 = 1 and matches.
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

// Writes to an open descriptor's stream (standard output, or one that -o
// names as /dev/fd/N), shown in messages as where.
Outcome WriteDescriptor(std::FILE *out, Format format, const StreamWriter &write, const std::string &where) {
    // Tested before the stream's mode is touched or a byte is written, so a refusal leaves the
    // terminal as it was.
    if (!IsText(format) && IsTerminal(out))
        return {kExitUsage, "will not write a picture to a terminal: name a file with -o, or use -t utf8", true};
    SetBinary(out);
#if defined(_WIN32)
    // The output code page belongs to the console, not to this stream, so the old one is put back
    // after the flush, once the UTF-8 text is out.
    const UINT codePage = GetConsoleOutputCP();
    const bool console = IsText(format) && IsTerminal(out);
    if (console) SetConsoleOutputCP(CP_UTF8);
#endif
    // Cleared so that a write that fails without setting errno is not reported with an older
    // error.
    errno = 0;
    bool ok = write(out);
    // Buffered bytes may reach the descriptor only here, so a full disk can first show up in the
    // flush. It stands before "&& ok" so that it runs even after a failed write.
    ok = std::fflush(out) == 0 && ok;
    // Saved at once, as later calls may change errno.
    const int error = ok ? 0 : errno;
#if defined(_WIN32)
    if (console) SetConsoleOutputCP(codePage);
#endif
    if (ok) return {};
    return {kExitIo, "cannot write " + where + (error != 0 ? std::string(": ") + std::strerror(error) : "")};
}

// A path that names one of the process's own descriptors (/dev/stdout,
// /dev/fd/3): written through it, as -o - is, so that what it is open on
// (a file opened for appending, a terminal) is written as the shell set it
// up, and no file is replaced.
Outcome WriteOwnDescriptor(int fd, const std::string &path, Format format, const StreamWriter &write) {
    const std::string where = Shown(path);
    if (fd == fileno(stdout)) return WriteDescriptor(stdout, format, write, where);
    if (fd == fileno(stderr)) {
        std::fflush(stderr);
        return WriteDescriptor(stderr, format, write, where);
    }
    // The stream sits on a duplicate, so the fclose below leaves fd itself open for later writes.
    std::FILE *out = OpenDescriptor(fd);
    if (out == nullptr) return {kExitIo, "cannot write " + where + ": " + std::strerror(errno)};
    const Outcome outcome = WriteDescriptor(out, format, write, where);
    std::fclose(out);
    return outcome;
}

// "cannot write 'x.png': No space left on device; the file is as it was",
// the last part when there was an old file to keep.
Outcome CannotWrite(const std::string &path, const std::string &error, const ReplacingFile &file) {
    const bool kept = file.Leaves() == ReplacingFile::Left::kOldFile;
    return {kExitIo, "cannot write " + Shown(path) + ": " + error + (kept ? "; the file is as it was" : "")};
}

}  // namespace

Outcome WriteOutput(const std::string &path, Format format, ReplacingFile &file, const StreamWriter &write) {
    if (path.empty() || path == "-") return WriteDescriptor(stdout, format, write, "standard output");
    // Must come before file.Open, or the descriptor's path would be handled as a file to replace.
    if (const int fd = OwnDescriptor(path); fd >= 0) return WriteOwnDescriptor(fd, path, format, write);
    std::string error;
    if (!file.Open(path, error)) return CannotWrite(path, error, file);
    errno = 0;
    // After a failed write Commit is not reached, and CannotWrite asks the ReplacingFile whether
    // the old file is still there.
    if (!write(file.Stream())) {
        error = errno != 0 ? std::strerror(errno) : "the write failed";
    } else if (file.Commit(error)) {
        return {};
    }
    return CannotWrite(path, error, file);
}

Outcome WriteOutput(const std::string &path, Format format, ReplacingFile &file, std::span<const uint8_t> bytes) {
    // An empty span counts as written, since 0 == 0. The lambda refers to bytes, so it must not
    // outlive this call.
    const StreamWriter write = [&](std::FILE *out) {
        return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    };
    if (path.empty() || path == "-" || OwnDescriptor(path) >= 0) return WriteOutput(path, format, file, write);
    std::string error;
    switch (file.WriteWhole(path, bytes, error)) {
        case ReplacingFile::Whole::kWritten: return {};
        case ReplacingFile::Whole::kFailed: return CannotWrite(path, error, file);
        // Not an error: WriteWhole left this path to the streaming overload below.
        case ReplacingFile::Whole::kOtherWay: break;
    }
    return WriteOutput(path, format, file, write);
}

}  // namespace vqtool

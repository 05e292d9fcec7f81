#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "platform.h"
#include "report.h"

namespace vqtool {
namespace {

struct FormatName {
    const char *name;
    Format format;
};

constexpr FormatName kFormats[] = {
    {"png", Format::kPng}, {"svg", Format::kSvg}, {"bmp", Format::kBmp}, {"utf8", Format::kUtf8}, {"ansi", Format::kAnsi}};

struct Extension {
    const char *suffix;
    Format format;
};

constexpr Extension kExtensions[] = {
    {".png", Format::kPng}, {".svg", Format::kSvg}, {".bmp", Format::kBmp}, {".txt", Format::kUtf8}};

bool EndsWith(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = text[text.size() - suffix.size() + i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != suffix[i]) return false;
    }
    return true;
}

}  // namespace

bool IsText(Format format) { return format == Format::kUtf8 || format == Format::kAnsi; }

bool FormatFromName(std::string_view name, Format &out) {
    const auto *found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                     [&](const FormatName &f) { return name == f.name; });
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

int WriteOutput(const std::string &path, Format format, const StreamWriter &write) {
    const bool toStdout = path.empty() || path == "-";
    std::FILE *out = stdout;
    if (toStdout) {
        if (!IsText(format) && IsTerminal(stdout))
            return UsageError("will not write a picture to a terminal: name a file with -o, or use -t utf8");
        SetBinary(stdout);
    } else {
        out = OpenFile(path, "wb");
        if (out == nullptr) {
            Error("cannot open " + Shown(path) + " for writing: " + std::strerror(errno));
            return kExitIo;
        }
    }
#if defined(_WIN32)
    const UINT codePage = GetConsoleOutputCP();
    const bool console = toStdout && IsText(format) && IsTerminal(stdout);
    if (console) SetConsoleOutputCP(CP_UTF8);
#endif
    errno = 0;
    bool ok = write(out);
    ok = std::fflush(out) == 0 && ok;
    int error = ok ? 0 : errno;
#if defined(_WIN32)
    if (console) SetConsoleOutputCP(codePage);
#endif
    if (!toStdout) {
        if (std::fclose(out) != 0 && ok) {
            ok = false;
            error = errno;
        }
        std::error_code ec;
        if (!ok && std::filesystem::symlink_status(FsPath(path), ec).type() == std::filesystem::file_type::regular)
            std::filesystem::remove(FsPath(path), ec);
    }
    if (!ok) {
        Error("cannot write " + (toStdout ? std::string("standard output") : Shown(path)) +
              (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
        return kExitIo;
    }
    return kExitOk;
}

}  // namespace vqtool

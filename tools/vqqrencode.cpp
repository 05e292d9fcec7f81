// vqqrencode: encodes text or bytes as one QR Code symbol and writes it as a
// PNG, SVG or BMP picture, or as text for a terminal.
//
// Uses only the public interface of VqQREncode and VqImageRW. Every request is
// first encoded at 1 pixel a module without margins: that gives the symbol's
// size, so the whole picture's size is known (and checked against the bound)
// before anything large is drawn, and it gives the modules the SVG and text
// forms are made of. The PNG and BMP forms are the picture the encoder draws at
// the size asked for.

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "VqImageRW.h"
#include "VqQREncode.h"
#include "output.h"

namespace {

using vqtool::Margins;
using vqtool::Rgb;

constexpr const char *kProgram = "vqqrencode";

// One exit status per class of failure; the help lists this table.
enum ExitStatus : int {
    kExitOk = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitTooLong = 3,
    kExitTooLarge = 4,
    kExitIo = 5
};

struct StatusText {
    ExitStatus status;
    const char *meaning;
};

constexpr StatusText kStatuses[] = {
    {kExitOk, "the picture was written"},
    {kExitFailed, "the picture could not be made: out of memory, or the encoder failed"},
    {kExitUsage, "bad command line (unknown option, bad value) or empty input; nothing is written"},
    {kExitTooLong, "the input does not fit a symbol at the level (and version) asked for"},
    {kExitTooLarge, "the picture would be larger than the bound (--max-size)"},
    {kExitIo, "the input could not be read or the output not written"},
};

// Options without a short form take ids above the character range.
enum OptionId : int {
    kOptMargin = 256,
    kOptMarginLeft,
    kOptMarginRight,
    kOptMarginTop,
    kOptMarginBottom,
    kOptAppendCount,
    kOptAppendIndex,
    kOptForeground,
    kOptBackground,
    kOptMaxSize,
};

struct OptionRow {
    int id;
    const char *name;
    const char *value;  // the value's name in the help; null for a flag
    const char *help;   // lines after the first start with '\n'
};

// The command line: getopt_long's table and the help are both made from it.
constexpr OptionRow kOptionRows[] = {
    {'o', "output", "FILE", "write to FILE; \"-\" is standard output. Without -o the\n"
                            "text form goes to a terminal"},
    {'t', "type", "TYPE", "png, svg, bmp, utf8 or ansi (default: from the extension\n"
                          "of FILE: .png, .svg, .bmp, .txt for utf8; png for -o -)"},
    {'r', "read-from", "FILE", "encode the bytes of FILE (\"-\": standard input)"},
    {'l', "level", "L|M|Q|H", "error correction level (default M)"},
    {'v', "symversion", "N", "symbol version 1..40, or 0 for the smallest that holds\n"
                             "the data (default 0)"},
    {'m', "mask", "N|auto", "mask pattern 0..7, or auto for the lowest penalty (default)"},
    {'s', "module-size", "N", "pixels a module side, 1..100 (default 4)"},
    {kOptMargin, "margin", "N[px]", "quiet zone on every side: N modules (default 4), or N\n"
                                    "pixels with the suffix px"},
    {kOptMarginLeft, "margin-left", "N[px]", "left margin, in modules or with px in pixels"},
    {kOptMarginRight, "margin-right", "N[px]", "right margin"},
    {kOptMarginTop, "margin-top", "N[px]", "top margin"},
    {kOptMarginBottom, "margin-bottom", "N[px]", "bottom margin (one side's option wins over\n"
                                                 "--margin, in any order); a margin is at most\n"
                                                 "65535 pixels, and the text forms round pixels\n"
                                                 "up to whole modules"},
    {kOptAppendCount, "append-count", "N", "structured append: the set holds N symbols, 2..16"},
    {kOptAppendIndex, "append-index", "N", "structured append: this is symbol N, 1..count; give\n"
                                           "both options or neither"},
    {kOptForeground, "foreground", "RRGGBB", "colour of the dark modules, png and svg (default 000000)"},
    {kOptBackground, "background", "RRGGBB", "colour of the light modules, png and svg (default ffffff)"},
    {'d', "dpi", "N", "resolution written into png and bmp, 1..100000 (default 72)"},
    {kOptMaxSize, "max-size", "MIB", "refuse a picture of more than MIB mebibytes at 1 bit a\n"
                                     "pixel, 1..4096 (default 256)"},
    {'V', "version", nullptr, "print the version and exit"},
    {'h', "help", nullptr, "print this help and exit"},
};

std::string HelpText() {
    std::string text =
        "Usage: vqqrencode [OPTIONS] [TEXT]\n"
        "Encodes TEXT as one QR Code symbol; without TEXT, the file of -r or all of\n"
        "standard input. Bytes are encoded as they are: TEXT as the shell passes it\n"
        "(UTF-8 on Windows), files and standard input in binary, a trailing newline\n"
        "included. TEXT \"-\" also reads standard input; put TEXT that starts with '-'\n"
        "after \"--\".\n\nOptions:\n";
    constexpr std::size_t kColumn = 30;
    for (const OptionRow &row : kOptionRows) {
        std::string head = "  ";
        head += row.id < 128 ? std::string("-") + static_cast<char>(row.id) + ", " : std::string("    ");
        head += std::string("--") + row.name;
        if (row.value != nullptr) head += std::string(" ") + row.value;
        head.resize(std::max(head.size() + 2, kColumn), ' ');
        text += head;
        for (const char *c = row.help; *c != '\0'; ++c) {
            text += *c;
            if (*c == '\n') text += std::string(kColumn, ' ');
        }
        text += '\n';
    }
    text += "Values may also be attached: --level=H, -lH.\n"
            "\nutf8 draws the light modules as blocks, for light text on a dark terminal;\n"
            "ansi adds the colours, for any terminal.\n"
            "\nExit status:\n";
    for (const StatusText &s : kStatuses) text += "  " + std::to_string(s.status) + "  " + s.meaning + "\n";
    return text;
}

void Error(const std::string &message) { std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str()); }

int UsageError(const std::string &message) {
    Error(message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    return kExitUsage;
}

// A decimal number of digits only (no sign, no blanks) in [low, high].
bool ParseNumber(std::string_view text, uint32_t low, uint32_t high, uint32_t &out) {
    uint32_t value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) return false;
    out = value;
    return true;
}

bool ParseLevel(std::string_view text, uint16_t &out) {
    if (text.size() != 1) return false;
    switch (text[0]) {
        case 'M': case 'm': out = kEcLevelM; return true;
        case 'L': case 'l': out = kEcLevelL; return true;
        case 'H': case 'h': out = kEcLevelH; return true;
        case 'Q': case 'q': out = kEcLevelQ; return true;
        default: return false;
    }
}

const char *LevelName(uint16_t level) {
    switch (level) {
        case kEcLevelL: return "L";
        case kEcLevelQ: return "Q";
        case kEcLevelH: return "H";
        default: return "M";
    }
}

bool ParseColour(std::string_view text, Rgb &out) {
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    uint32_t value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    if (text.size() != 6 || ec != std::errc() || ptr != end) return false;
    out = {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return true;
}

// A margin as given: a count of modules, or of pixels.
struct Margin {
    uint32_t count = 4;
    bool pixels = false;
};

bool ParseMargin(std::string_view text, Margin &out) {
    Margin margin;
    if (text.size() > 2 && text.substr(text.size() - 2) == "px") {
        margin.pixels = true;
        text.remove_suffix(2);
    }
    if (!ParseNumber(text, 0, 65535, margin.count)) return false;
    out = margin;
    return true;
}

enum class Format { kPng, kSvg, kBmp, kUtf8, kAnsi };

struct FormatName {
    const char *name;
    Format format;
};

constexpr FormatName kFormats[] = {
    {"png", Format::kPng}, {"svg", Format::kSvg}, {"bmp", Format::kBmp}, {"utf8", Format::kUtf8}, {"ansi", Format::kAnsi}};

bool IsText(Format format) { return format == Format::kUtf8 || format == Format::kAnsi; }

struct Options {
    QREncodeParams params{};
    bool haveOutput = false;
    std::string output;
    bool haveType = false;
    Format format = Format::kPng;
    bool haveText = false;
    std::string text;
    bool haveReadFrom = false;
    std::string readFrom;
    Margin margin;
    bool haveSide[4] = {};
    Margin side[4];
    bool haveColour = false;
    Rgb foreground{0, 0, 0};
    Rgb background{255, 255, 255};
    bool haveDpi = false;
    uint32_t dpi = 72;
    uint32_t maxMebibytes = 256;
    bool haveAppendCount = false;
    bool haveAppendIndex = false;
    bool help = false;
    bool version = false;
};

enum Side { kLeft, kRight, kTop, kBottom };

bool EndsWith(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = text[text.size() - suffix.size() + i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != suffix[i]) return false;
    }
    return true;
}

// A value as the person wrote it, quoted, for messages.
std::string Shown(const std::string &value) { return "'" + value + "'"; }

// Parses argv into opts; returns kExitOk or the exit status of the error.
int ParseArguments(int argc, char **argv, Options &opts) {
    VqQREncodeInit(&opts.params);
    std::vector<option> longOptions;
    std::string shortOptions = ":";  // ':' first: a missing value is reported as ':'
    for (const OptionRow &row : kOptionRows) {
        longOptions.push_back({row.name, row.value != nullptr ? required_argument : no_argument, nullptr, row.id});
        if (row.id < 128) {
            shortOptions += static_cast<char>(row.id);
            if (row.value != nullptr) shortOptions += ':';
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // getopt_long moves the operands behind the options; after "--" every
    // argument is an operand.
    opterr = 0;
    optind = 1;
    for (;;) {
        const int id = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
        if (id == -1) break;
        const std::string given = argv[optind - 1];
        if (id == '?') {
            if (optopt != 0 && given.rfind("--", 0) != 0)
                return UsageError(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
            return UsageError("unknown option '" + given.substr(0, given.find('=')) + "'");
        }
        if (id == ':') return UsageError("option '" + given + "' needs a value");
        const std::string value = optarg != nullptr ? optarg : "";
        uint32_t n = 0;
        switch (id) {
            case 'h': opts.help = true; break;
            case 'V': opts.version = true; break;
            case 'o':
                if (value.empty()) return UsageError("the output file name is empty");
                opts.haveOutput = true;
                opts.output = value;
                break;
            case 't': {
                const auto *found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                                 [&](const FormatName &f) { return value == f.name; });
                if (found == std::end(kFormats))
                    return UsageError("unknown type " + Shown(value) + ": use png, svg, bmp, utf8 or ansi");
                opts.haveType = true;
                opts.format = found->format;
                break;
            }
            case 'r':
                if (value.empty()) return UsageError("the input file name is empty");
                opts.haveReadFrom = true;
                opts.readFrom = value;
                break;
            case 'l':
                if (!ParseLevel(value, opts.params.ecLevel)) return UsageError("bad level " + Shown(value) + ": use L, M, Q or H");
                break;
            case 'v':
                if (!ParseNumber(value, 0, 40, n))
                    return UsageError("bad symbol version " + Shown(value) + ": use 1..40, or 0 for automatic");
                opts.params.version = static_cast<uint16_t>(n);
                break;
            case 'm':
                if (value == "auto") {
                    opts.params.maskPattern = kMaskPatternAuto;
                } else if (ParseNumber(value, 0, 7, n)) {
                    opts.params.maskPattern = static_cast<uint16_t>(n);
                } else {
                    return UsageError("bad mask " + Shown(value) + ": use 0..7 or auto");
                }
                break;
            case 's':
                if (!ParseNumber(value, 1, 100, n)) return UsageError("bad module size " + Shown(value) + ": use 1..100 pixels");
                opts.params.moduleSize = static_cast<uint16_t>(n);
                break;
            case 'd':
                if (!ParseNumber(value, 1, 100000, opts.dpi)) return UsageError("bad dpi " + Shown(value) + ": use 1..100000");
                opts.haveDpi = true;
                break;
            case kOptMargin:
            case kOptMarginLeft:
            case kOptMarginRight:
            case kOptMarginTop:
            case kOptMarginBottom: {
                Margin margin;
                if (!ParseMargin(value, margin))
                    return UsageError("bad margin " + Shown(value) + ": use 0..65535 modules, or pixels as in 10px");
                if (id == kOptMargin) {
                    opts.margin = margin;
                } else {
                    opts.haveSide[id - kOptMarginLeft] = true;
                    opts.side[id - kOptMarginLeft] = margin;
                }
                break;
            }
            case kOptAppendCount:
                if (!ParseNumber(value, 2, 16, n)) return UsageError("bad append count " + Shown(value) + ": use 2..16 symbols");
                opts.params.appendCount = static_cast<uint16_t>(n);
                opts.haveAppendCount = true;
                break;
            case kOptAppendIndex:
                if (!ParseNumber(value, 1, 16, n)) return UsageError("bad append index " + Shown(value) + ": use 1..16");
                opts.params.appendIndex = static_cast<uint16_t>(n);
                opts.haveAppendIndex = true;
                break;
            case kOptForeground:
            case kOptBackground:
                if (!ParseColour(value, id == kOptForeground ? opts.foreground : opts.background))
                    return UsageError("bad colour " + Shown(value) + ": use six hexadecimal digits, as in 1f3a5c");
                opts.haveColour = true;
                break;
            case kOptMaxSize:
                if (!ParseNumber(value, 1, 4096, opts.maxMebibytes))
                    return UsageError("bad bound " + Shown(value) + ": use 1..4096 mebibytes");
                break;
            default:
                return UsageError("unknown option '" + given + "'");
        }
    }

    const std::vector<std::string> operands(argv + optind, argv + argc);
    if (operands.size() > 1) return UsageError("more than one TEXT argument; quote the text to encode it as one");
    if (operands.size() == 1) {
        opts.haveText = operands[0] != "-";
        if (opts.haveText) opts.text = operands[0];
    }
    if (opts.haveText && opts.haveReadFrom) return UsageError("give either TEXT or -r FILE, not both");
    if (opts.haveAppendCount != opts.haveAppendIndex) return UsageError("--append-count and --append-index go together");
    if (opts.haveAppendIndex && opts.params.appendIndex > opts.params.appendCount)
        return UsageError("append index " + std::to_string(opts.params.appendIndex) + " is beyond the append count " +
                          std::to_string(opts.params.appendCount));

    if (!opts.haveType && opts.haveOutput && opts.output != "-") {
        if (EndsWith(opts.output, ".png")) opts.format = Format::kPng;
        else if (EndsWith(opts.output, ".svg")) opts.format = Format::kSvg;
        else if (EndsWith(opts.output, ".bmp")) opts.format = Format::kBmp;
        else if (EndsWith(opts.output, ".txt")) opts.format = Format::kUtf8;
        else return UsageError("cannot tell the type from " + Shown(opts.output) + ": end it in .png, .svg, .bmp or .txt, or give -t");
    }
    const bool colourFormat = opts.format == Format::kPng || opts.format == Format::kSvg;
    if (opts.haveColour && !colourFormat) return UsageError("--foreground and --background apply to png and svg only");
    if (opts.haveDpi && opts.format != Format::kPng && opts.format != Format::kBmp)
        return UsageError("--dpi applies to png and bmp only");
    return kExitOk;
}

#if defined(_WIN32)
std::wstring Widen(const std::string &utf8) {
    if (utf8.empty()) return {};
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), count);
    return wide;
}

std::string Narrow(const wchar_t *wide) {
    const int count = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (count <= 1) return {};
    std::string utf8(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), count, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}
#endif

// Opens a file named in UTF-8.
std::FILE *OpenFile(const std::string &path, const char *mode) {
#if defined(_WIN32)
    return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::filesystem::path FsPath(const std::string &utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t *>(utf8.data()), utf8.size()));
}

bool IsTerminal(std::FILE *stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

void SetBinary(std::FILE *stream) {
#if defined(_WIN32)
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

// No symbol holds more than 7089 input bytes (digits at version 40, level L),
// so reading stops one byte past this bound.
constexpr std::size_t kMaxInputBytes = 1u << 20;

// Reads a whole stream, at most kMaxInputBytes + 1 bytes.
bool ReadAll(std::FILE *in, std::vector<uint8_t> &data) {
    uint8_t chunk[4096];
    while (data.size() <= kMaxInputBytes) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
        data.insert(data.end(), chunk, chunk + got);
        if (got < sizeof chunk) break;
    }
    return !std::ferror(in);
}

int ReadInput(const Options &opts, std::vector<uint8_t> &data) {
    if (opts.haveText) {
        data.assign(opts.text.begin(), opts.text.end());
        return kExitOk;
    }
    if (opts.haveReadFrom && opts.readFrom != "-") {
        std::FILE *in = OpenFile(opts.readFrom, "rb");
        if (in == nullptr) {
            Error("cannot open " + Shown(opts.readFrom) + ": " + std::strerror(errno));
            return kExitIo;
        }
        const bool ok = ReadAll(in, data);
        std::fclose(in);
        if (!ok) {
            Error("cannot read " + Shown(opts.readFrom));
            return kExitIo;
        }
        return kExitOk;
    }
    SetBinary(stdin);
    if (!ReadAll(stdin, data)) {
        Error("cannot read standard input");
        return kExitIo;
    }
    return kExitOk;
}

// Owns an image record: its storage is released on every path.
struct ImageGuard {
    ImageRecord image;
    ImageGuard() { ImageInit(&image); }
    ~ImageGuard() { ImageFree(&image); }
    ImageGuard(const ImageGuard &) = delete;
    ImageGuard &operator=(const ImageGuard &) = delete;
};

ResultCode Encode(QREncodeParams params, const std::vector<uint8_t> &data, std::size_t length, uint16_t moduleSize,
                  const Margins &pixels, ImageRecord &image) {
    params.data = data.data();
    params.dataLength = static_cast<int32_t>(length);
    params.moduleSize = moduleSize;
    params.marginLeft = static_cast<uint16_t>(pixels.left);
    params.marginRight = static_cast<uint16_t>(pixels.right);
    params.marginTop = static_cast<uint16_t>(pixels.top);
    params.marginBottom = static_cast<uint16_t>(pixels.bottom);
    return VqQREncode(&params, &image);
}

// The longest start of the input that still fits; 0 when not even one byte does.
std::size_t LongestFit(const QREncodeParams &params, const std::vector<uint8_t> &data) {
    constexpr std::size_t kMostBytes = 7089;
    std::size_t fits = 0;
    std::size_t tooLong = std::min(data.size(), kMostBytes + 1);
    while (tooLong - fits > 1) {
        const std::size_t middle = fits + (tooLong - fits) / 2;
        ImageGuard probe;
        if (Encode(params, data, middle, 1, Margins{}, probe.image) == kResultOk) fits = middle;
        else tooLong = middle;
    }
    return fits;
}

int ReportTooLong(const QREncodeParams &params, const std::vector<uint8_t> &data) {
    const std::string size = data.size() > kMaxInputBytes ? "more than " + std::to_string(kMaxInputBytes)
                                                          : std::to_string(data.size());
    const std::string symbol = params.version == kVersionAuto
                                   ? std::string("any symbol")
                                   : "a version " + std::to_string(params.version) + " symbol";
    const std::size_t fits = LongestFit(params, data);
    std::string message = "the input is too long: it has " + size + " bytes, and " + symbol + " at level " +
                          LevelName(params.ecLevel) + " holds ";
    message += fits == 0 ? std::string("none of them") : "at most the first " + std::to_string(fits);
    if (params.version != kVersionAuto && params.version < 40) message += "; a higher version (-v) holds more";
    if (params.ecLevel != kEcLevelL) message += "; a lower level (-l) holds more";
    Error(message);
    return kExitTooLong;
}

int ReportResult(ResultCode result) {
    if (result == kResultNoMemory) Error("out of memory");
    else Error("the encoder could not make the picture (out of memory?)");
    return kExitFailed;
}

// Writes through write() to the output file, or to standard output; a file
// left incomplete by a failed write is removed when it is a regular file.
template <typename Writer>
int WriteOutput(const Options &opts, Writer write) {
    const bool toStdout = !opts.haveOutput || opts.output == "-";
    std::FILE *out = stdout;
    if (toStdout) {
        if (!IsText(opts.format) && IsTerminal(stdout))
            return UsageError("will not write a picture to a terminal: name a file with -o, or use -t utf8");
        SetBinary(stdout);
    } else {
        out = OpenFile(opts.output, "wb");
        if (out == nullptr) {
            Error("cannot open " + Shown(opts.output) + " for writing: " + std::strerror(errno));
            return kExitIo;
        }
    }
#if defined(_WIN32)
    const UINT codePage = GetConsoleOutputCP();
    const bool console = toStdout && IsText(opts.format) && IsTerminal(stdout);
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
        if (!ok && std::filesystem::symlink_status(FsPath(opts.output), ec).type() == std::filesystem::file_type::regular)
            std::filesystem::remove(FsPath(opts.output), ec);
    }
    if (!ok) {
        Error("cannot write " + (toStdout ? std::string("standard output") : Shown(opts.output)) +
              (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
        return kExitIo;
    }
    return kExitOk;
}

int Run(int argc, char **argv) {
    Options opts;
    if (const int status = ParseArguments(argc, argv, opts); status != kExitOk) return status;
    if (opts.help || opts.version) {
        const std::string text = opts.help ? HelpText() : std::string(kProgram) + " " + VQ_QR_ENCODE_VERSION_STRING + "\n";
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? kExitOk : kExitIo;
    }
    if (!opts.haveOutput && !opts.haveType) {
        if (!IsTerminal(stdout))
            return UsageError("standard output is not a terminal: name a file with -o, or a type with -t");
        opts.format = Format::kUtf8;
    }

    std::vector<uint8_t> data;
    if (const int status = ReadInput(opts, data); status != kExitOk) return status;
    if (data.empty()) return UsageError("no data to encode: the input is empty");
    if (data.size() > kMaxInputBytes) return ReportTooLong(opts.params, data);

    ImageGuard symbolImage;
    const ResultCode probed = Encode(opts.params, data, data.size(), 1, Margins{}, symbolImage.image);
    if (probed == kResultDataTooLong) return ReportTooLong(opts.params, data);
    if (probed != kResultOk) return ReportResult(probed);
    const vqtool::Symbol symbol = vqtool::SymbolFromImage(symbolImage.image);

    // Each side's margin in pixels, and in whole modules for the text forms.
    const uint32_t moduleSize = opts.params.moduleSize;
    static constexpr const char *kSideNames[] = {"left", "right", "top", "bottom"};
    uint32_t pixels[4];
    uint32_t modules[4];
    for (int side = 0; side < 4; ++side) {
        const Margin &m = opts.haveSide[side] ? opts.side[side] : opts.margin;
        pixels[side] = m.pixels ? m.count : m.count * moduleSize;
        modules[side] = m.pixels ? (m.count + moduleSize - 1) / moduleSize : m.count;
        if (pixels[side] > 65535)
            return UsageError("the " + std::string(kSideNames[side]) + " margin of " + std::to_string(m.count) +
                              " modules at " + std::to_string(moduleSize) + " pixels a module is " +
                              std::to_string(pixels[side]) + " pixels; the most is 65535");
    }
    const Margins pixelMargins{pixels[kLeft], pixels[kRight], pixels[kTop], pixels[kBottom]};
    const Margins moduleMargins{modules[kLeft], modules[kRight], modules[kTop], modules[kBottom]};

    const uint64_t width = uint64_t{pixelMargins.left} + uint64_t{moduleSize} * symbol.side + pixelMargins.right;
    const uint64_t height = uint64_t{pixelMargins.top} + uint64_t{moduleSize} * symbol.side + pixelMargins.bottom;
    const uint64_t bytes = vqtool::RowBytes(width) * height;
    constexpr uint64_t kMebibyte = 1u << 20;
    if (bytes > opts.maxMebibytes * kMebibyte) {
        Error("the picture would be " + std::to_string(width) + " x " + std::to_string(height) + " pixels, " +
              std::to_string((bytes + kMebibyte - 1) / kMebibyte) + " MiB at 1 bit a pixel, more than the bound of " +
              std::to_string(opts.maxMebibytes) + " MiB: use a smaller module size (-s) or margin, or raise --max-size");
        return kExitTooLarge;
    }

    switch (opts.format) {
        case Format::kSvg:
            return WriteOutput(opts, [&](std::FILE *out) {
                return vqtool::WriteSvg(out, symbol, moduleSize, pixelMargins, opts.foreground, opts.background);
            });
        case Format::kUtf8:
        case Format::kAnsi: {
            const auto style = opts.format == Format::kUtf8 ? vqtool::TextStyle::kUtf8 : vqtool::TextStyle::kAnsi;
            return WriteOutput(opts, [&](std::FILE *out) { return vqtool::WriteText(out, symbol, moduleMargins, style); });
        }
        case Format::kPng:
        case Format::kBmp:
            break;
    }
    ImageGuard picture;
    const ResultCode drawn = Encode(opts.params, data, data.size(), static_cast<uint16_t>(moduleSize), pixelMargins,
                                    picture.image);
    if (drawn != kResultOk) return ReportResult(drawn);
    if (opts.format == Format::kBmp)
        return WriteOutput(opts, [&](std::FILE *out) { return vqtool::WriteBmp(out, picture.image, opts.dpi); });
    return WriteOutput(opts, [&](std::FILE *out) {
        return vqtool::WritePng(out, picture.image, opts.foreground, opts.background, opts.dpi);
    });
}

int Main(int argc, char **argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc &) {
        Error("out of memory");
        return kExitFailed;
    }
}

}  // namespace

#if defined(_WIN32)
// The arguments arrive as UTF-16 and are passed on as UTF-8.
int wmain(int argc, wchar_t **wargv) {
    try {
        std::vector<std::string> args;
        for (int i = 0; i < argc; ++i) args.push_back(Narrow(wargv[i]));
        std::vector<char *> argv;
        for (std::string &arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        return Main(argc, argv.data());
    } catch (const std::bad_alloc &) {
        Error("out of memory");
        return kExitFailed;
    }
}
#else
int main(int argc, char **argv) { return Main(argc, argv); }
#endif

// vqqrencode: encodes text as one QR Code symbol and writes it as a 1-bit BMP.
//
// Uses only the public interface of VqQREncode and VqImageRW. The BMP is the
// library's image record unchanged, behind the two standard headers:
//   offset  0  BITMAPFILEHEADER   14 bytes ("BM", file size, pixel offset 62)
//   offset 14  BITMAPINFOHEADER   40 bytes (positive height: bottom-up rows)
//   offset 54  palette             8 bytes (the record's two B,G,R,0 entries)
//   offset 62  pixel rows          rowBytes * height bytes, bottom row first
// For example "Hello" at the defaults (version 1, 21 modules, 4 pixels per
// module, margins 10) is 104 x 104 pixels, rows of 16 bytes, 62 + 1664 bytes.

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
#endif

#include "VqImageRW.h"
#include "VqQREncode.h"

namespace {

// Exit statuses; the table in the help text lists the same numbers.
enum ExitStatus : int {
    kExitOk = 0,
    kExitFailed = 1,          // result kResultFailed, or an image the tool cannot write
    kExitUsage = 2,           // bad command line or empty input; the library is not called
    kExitDataTooLong = 3,     // result kResultDataTooLong
    kExitNoMemory = 4,        // result kResultNoMemory, or the tool ran out of memory
    kExitIo = 5,              // standard input could not be read or the output not written
    kExitBadPosition = 6,     // result kResultBadPosition
    kExitNoTargetImage = 7,   // result kResultNoTargetImage
    kExitUnknownResult = 8    // any other result code
};

constexpr const char *kProgram = "vqqrencode";

// No symbol holds more than 7089 input bytes (7089 digits at version 40, level
// L), so reading standard input stops one byte past this bound.
constexpr std::size_t kMaxInputBytes = 1u << 20;

constexpr const char *kHelp =
    "Usage: vqqrencode [OPTIONS] [TEXT]\n"
    "Encodes TEXT, or without TEXT all of standard input, as one QR Code symbol\n"
    "and writes it as a 1-bit-per-pixel BMP image.\n"
    "\n"
    "TEXT is encoded byte for byte as the shell passes it. Standard input is read\n"
    "in binary and encoded exactly as read: a trailing newline is kept and becomes\n"
    "part of the symbol (use printf '%s' or echo -n to leave it out). TEXT \"-\"\n"
    "also reads standard input; put TEXT that starts with '-' after \"--\".\n"
    "Empty data is refused.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE      BMP file to write (default qr.bmp); \"-\" writes the\n"
    "                         image to standard output. An existing file is replaced.\n"
    "  -l, --level L|M|Q|H    error correction level (default M)\n"
    "  -v, --version N        symbol version 1..40, or 0 for the smallest that\n"
    "                         holds the data (default 0)\n"
    "  -m, --mask N|auto      mask pattern 0..7, or auto for the one with the\n"
    "                         lowest penalty (default auto)\n"
    "  -s, --module-size N    pixels per module side, 1..100 (default 4)\n"
    "      --margin N         white pixels on all four sides, 0..65535 (default 10)\n"
    "      --margin-left N    white pixel columns left of the symbol\n"
    "      --margin-right N   white pixel columns right of the symbol\n"
    "      --margin-top N     white pixel rows above the symbol\n"
    "      --margin-bottom N  white pixel rows below the symbol\n"
    "                         (a single side's option wins over --margin, in any\n"
    "                         order)\n"
    "      --append-count N   structured append: the set holds N symbols, 2..16\n"
    "      --append-index N   structured append: this is symbol N of the set,\n"
    "                         1..count; give both options or neither. The parity\n"
    "                         byte is the XOR of this symbol's data bytes.\n"
    "  -h, --help             show this help and exit\n"
    "Values may also be attached: --level=H, -lH.\n"
    "\n"
    "Exit status:\n"
    "  0  the image was written\n"
    "  1  the encoder failed (result 0), or it returned an image that cannot be\n"
    "     written as a BMP\n"
    "  2  bad command line (unknown option, value malformed or out of range) or\n"
    "     empty data; nothing is encoded\n"
    "  3  the data does not fit the symbol at that version and level (result 513)\n"
    "  4  out of memory (result 512)\n"
    "  5  standard input could not be read, or the output file not written\n"
    "  6  the symbol does not fit the target at the position (result 514)\n"
    "  7  the target image is missing or holds no pixels (result 515)\n"
    "  8  the encoder returned an unknown result code\n";

void Error(const std::string &message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

int UsageError(const std::string &message) {
    Error(message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    return kExitUsage;
}

// A decimal number of digits only (no sign, no blanks) in [low, high].
bool ParseNumber(std::string_view text, uint32_t low, uint32_t high, uint32_t &out) {
    if (text.empty()) return false;
    uint32_t value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < low || value > high) return false;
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

struct Options {
    QREncodeParams params{};
    std::string output = "qr.bmp";
    bool haveText = false;
    std::string text;
    bool help = false;
    // Single-side margins given on the command line; -1 when not given.
    int32_t sideMargin[4] = {-1, -1, -1, -1};
    int32_t allMargins = -1;
    bool haveAppendCount = false;
    bool haveAppendIndex = false;
};

enum Side { kLeft, kRight, kTop, kBottom };

// Parses argv into *opts; returns kExitOk or the exit status of the error.
int ParseArguments(int argc, char **argv, Options &opts) {
    VqQREncodeInit(&opts.params);
    bool optionsEnded = false;
    bool haveOperand = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (haveOperand)
                return UsageError("more than one TEXT argument; quote the text to encode it as one");
            haveOperand = true;
            opts.haveText = arg != "-";
            if (opts.haveText) opts.text.assign(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }

        // Split into the option name and its value, attached or the next argument.
        std::string_view name = arg;
        std::string_view value;
        bool attached = false;
        if (arg.substr(0, 2) == "--") {
            const std::size_t eq = arg.find('=');
            if (eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                attached = true;
            }
        } else if (arg.size() > 2) {
            name = arg.substr(0, 2);
            value = arg.substr(2);
            attached = true;
        }

        if (name == "-h" || name == "--help") {
            if (attached) return UsageError("option '" + std::string(name) + "' takes no value");
            opts.help = true;
            continue;
        }

        static constexpr std::string_view kValued[] = {
            "-o", "--output", "-l", "--level", "-v", "--version", "-m", "--mask",
            "-s", "--module-size", "--margin", "--margin-left", "--margin-right",
            "--margin-top", "--margin-bottom", "--append-count", "--append-index"};
        bool known = false;
        for (std::string_view k : kValued) known = known || k == name;
        if (!known) return UsageError("unknown option '" + std::string(name) + "'");
        if (!attached) {
            if (i + 1 >= argc) return UsageError("option '" + std::string(name) + "' needs a value");
            value = argv[++i];
        }
        const std::string shown = "'" + std::string(value) + "'";

        uint32_t n = 0;
        if (name == "-o" || name == "--output") {
            if (value.empty()) return UsageError("the output file name is empty");
            opts.output.assign(value);
        } else if (name == "-l" || name == "--level") {
            if (!ParseLevel(value, opts.params.ecLevel))
                return UsageError("bad level " + shown + ": use L, M, Q or H");
        } else if (name == "-v" || name == "--version") {
            if (!ParseNumber(value, 0, 40, n))
                return UsageError("bad version " + shown + ": use 1..40, or 0 for automatic");
            opts.params.version = static_cast<uint16_t>(n);
        } else if (name == "-m" || name == "--mask") {
            if (value == "auto") {
                opts.params.maskPattern = kMaskPatternAuto;
            } else if (ParseNumber(value, 0, 7, n)) {
                opts.params.maskPattern = static_cast<uint16_t>(n);
            } else {
                return UsageError("bad mask " + shown + ": use 0..7 or auto");
            }
        } else if (name == "-s" || name == "--module-size") {
            if (!ParseNumber(value, 1, 100, n))
                return UsageError("bad module size " + shown + ": use 1..100 pixels");
            opts.params.moduleSize = static_cast<uint16_t>(n);
        } else if (name == "--append-count") {
            if (!ParseNumber(value, 2, 16, n))
                return UsageError("bad append count " + shown + ": use 2..16 symbols");
            opts.params.appendCount = static_cast<uint16_t>(n);
            opts.haveAppendCount = true;
        } else if (name == "--append-index") {
            if (!ParseNumber(value, 1, 16, n))
                return UsageError("bad append index " + shown + ": use 1..16");
            opts.params.appendIndex = static_cast<uint16_t>(n);
            opts.haveAppendIndex = true;
        } else {
            if (!ParseNumber(value, 0, 65535, n))
                return UsageError("bad " + std::string(name.substr(2)) + " " + shown +
                                  ": use 0..65535 pixels");
            const int32_t pixels = static_cast<int32_t>(n);
            if (name == "--margin") opts.allMargins = pixels;
            else if (name == "--margin-left") opts.sideMargin[kLeft] = pixels;
            else if (name == "--margin-right") opts.sideMargin[kRight] = pixels;
            else if (name == "--margin-top") opts.sideMargin[kTop] = pixels;
            else opts.sideMargin[kBottom] = pixels;
        }
    }

    if (opts.haveAppendCount != opts.haveAppendIndex)
        return UsageError("--append-count and --append-index go together");
    if (opts.haveAppendIndex && opts.params.appendIndex > opts.params.appendCount)
        return UsageError("append index " + std::to_string(opts.params.appendIndex) +
                          " is beyond the append count " + std::to_string(opts.params.appendCount));

    uint16_t *margins[4] = {&opts.params.marginLeft, &opts.params.marginRight,
                            &opts.params.marginTop, &opts.params.marginBottom};
    for (int side = 0; side < 4; ++side) {
        const int32_t pixels = opts.sideMargin[side] >= 0 ? opts.sideMargin[side] : opts.allMargins;
        if (pixels >= 0) *margins[side] = static_cast<uint16_t>(pixels);
    }
    return kExitOk;
}

// Reads all of standard input, at most kMaxInputBytes + 1 bytes.
bool ReadStandardInput(std::vector<uint8_t> &data) {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    uint8_t chunk[4096];
    while (data.size() <= kMaxInputBytes) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
        data.insert(data.end(), chunk, chunk + got);
        if (got < sizeof chunk) break;
    }
    return !std::ferror(stdin);
}

void Put16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t *p, uint32_t v) {
    Put16(p, v & 0xFFFFu);
    Put16(p + 2, v >> 16);
}

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kPaletteBytes = 8;
constexpr uint32_t kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes + kPaletteBytes;  // 62
constexpr uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch

// Owns the image record: its storage is released on every path out of Run.
struct ImageGuard {
    ImageRecord image;
    ImageGuard() { ImageInit(&image); }
    ~ImageGuard() { ImageFree(&image); }
    ImageGuard(const ImageGuard &) = delete;
    ImageGuard &operator=(const ImageGuard &) = delete;
};

// Checks that the record is a 1-bit image with storage and returns its
// pixel byte count, or 0 when it cannot be stored in a BMP.
uint32_t PixelBytes(const ImageRecord &image) {
    if (image.bitCount != 1 || image.bits == nullptr || image.palette == nullptr || image.width == 0 ||
        image.height == 0 || image.width > INT32_MAX || image.height > INT32_MAX)
        return 0;
    const uint64_t rowBytes = ((uint64_t{image.width} + 31) / 32) * 4;
    const uint64_t total = rowBytes * image.height;
    if (total > UINT32_MAX - kPixelOffset) return 0;
    return static_cast<uint32_t>(total);
}

// Fills the 62 bytes in front of the pixel rows.
void BuildHeaders(const ImageRecord &image, uint32_t pixelBytes, uint8_t (&h)[kPixelOffset]) {
    std::memset(h, 0, sizeof h);
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, kPixelOffset + pixelBytes);  // bfSize
    Put32(h + 10, kPixelOffset);              // bfOffBits; bytes 6..9 reserved, 0
    uint8_t *info = h + kFileHeaderBytes;
    Put32(info + 0, kInfoHeaderBytes);  // biSize
    Put32(info + 4, image.width);       // biWidth
    Put32(info + 8, image.height);      // biHeight, positive: bottom-up
    Put16(info + 12, 1);                // biPlanes
    Put16(info + 14, 1);                // biBitCount
    Put32(info + 16, 0);                // biCompression = BI_RGB
    Put32(info + 20, pixelBytes);       // biSizeImage
    Put32(info + 24, kPixelsPerMetre);  // biXPelsPerMeter
    Put32(info + 28, kPixelsPerMetre);  // biYPelsPerMeter
    Put32(info + 32, 2);                // biClrUsed
    Put32(info + 36, 2);                // biClrImportant
    std::memcpy(h + kFileHeaderBytes + kInfoHeaderBytes, image.palette, kPaletteBytes);
}

bool WriteAll(std::FILE *f, const uint8_t *bytes, std::size_t count) {
    return std::fwrite(bytes, 1, count, f) == count;
}

// Writes the BMP to path, or to standard output for "-". When a write fails
// and path names a regular file (not a device, pipe or symbolic link), the
// incomplete file is removed.
int WriteBmp(const ImageRecord &image, const std::string &path) {
    const uint32_t pixelBytes = PixelBytes(image);
    if (pixelBytes == 0) {
        Error("the encoder returned an image that cannot be written as a 1-bit BMP");
        return kExitFailed;
    }
    uint8_t headers[kPixelOffset];
    BuildHeaders(image, pixelBytes, headers);

    const bool toStdout = path == "-";
    std::FILE *f = nullptr;
    if (toStdout) {
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        f = stdout;
    } else {
        f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            Error("cannot open '" + path + "' for writing: " + std::strerror(errno));
            return kExitIo;
        }
    }
    errno = 0;
    bool ok = WriteAll(f, headers, sizeof headers) && WriteAll(f, image.bits, pixelBytes);
    ok = std::fflush(f) == 0 && ok;
    int error = ok ? 0 : errno;
    if (!toStdout) {
        if (std::fclose(f) != 0 && ok) {
            ok = false;
            error = errno;
        }
        std::error_code ec;
        if (!ok && std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular)
            std::filesystem::remove(path, ec);
    }
    if (!ok) {
        Error("cannot write '" + (toStdout ? std::string("standard output") : path) + "'" +
              (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
        return kExitIo;
    }
    return kExitOk;
}

int ReportResult(ResultCode result) {
    switch (result) {
        case kResultFailed:
            Error("the encoder failed (result 0)");
            return kExitFailed;
        case kResultNoMemory:
            Error("out of memory: the encoder could not allocate its working storage (result 512)");
            return kExitNoMemory;
        case kResultDataTooLong:
            Error("the data does not fit the symbol at that version and level (result 513)");
            return kExitDataTooLong;
        case kResultBadPosition:
            Error("the symbol does not fit the target at the position (result 514)");
            return kExitBadPosition;
        case kResultNoTargetImage:
            Error("the target image is missing or holds no pixels (result 515)");
            return kExitNoTargetImage;
        default:
            Error("the encoder returned the unknown result code " + std::to_string(result));
            return kExitUnknownResult;
    }
}

int Run(int argc, char **argv) {
    Options opts;
    if (const int status = ParseArguments(argc, argv, opts); status != kExitOk) return status;
    if (opts.help) {
        std::fputs(kHelp, stdout);
        return std::fflush(stdout) == 0 ? kExitOk : kExitIo;
    }

    std::vector<uint8_t> data;
    if (opts.haveText) {
        data.assign(opts.text.begin(), opts.text.end());
    } else if (!ReadStandardInput(data)) {
        Error("cannot read standard input");
        return kExitIo;
    }
    if (data.empty()) return UsageError("no data to encode: the input is empty");
    if (data.size() > kMaxInputBytes) return ReportResult(kResultDataTooLong);

    opts.params.data = data.data();
    opts.params.dataLength = static_cast<int32_t>(data.size());
    ImageGuard guard;
    const ResultCode result = VqQREncode(&opts.params, &guard.image);
    if (result != kResultOk) return ReportResult(result);
    return WriteBmp(guard.image, opts.output);
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc &) {
        Error("out of memory");
        return kExitNoMemory;
    }
}

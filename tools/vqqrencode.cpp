// vqqrencode: encodes text or bytes as one QR Code symbol and writes it as a
// PNG, SVG or BMP picture, or as text for a terminal.
//
// Uses only the public interface of VqQREncode and VqImageRW. Every request is
// first encoded at 1 pixel a module without margins: that gives the symbol's
// size, so the whole picture's size is known (and checked against the bound)
// before anything large is drawn, and it gives the modules the SVG and text
// forms are made of. The PNG and BMP forms are the picture the encoder draws at
// the size asked for.
//
// The jobs live in file pairs: options (the command line and the help), input
// (the bytes to encode), output (the format and the writing), formats (the
// bytes of each format) and report (exit statuses and messages).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "VqImageRW.h"
#include "VqQREncode.h"
#include "formats.h"
#include "input.h"
#include "options.h"
#include "output.h"
#include "platform.h"
#include "report.h"

namespace {

using namespace vqtool;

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

// Each side's margin in pixels, and in whole modules for the text forms;
// kExitUsage when a margin is wider than the encoder draws.
int ResolveMargins(const Options &opts, Margins &pixelMargins, Margins &moduleMargins) {
    constexpr uint32_t kMostMarginPixels = 65535;
    const uint32_t moduleSize = opts.params.moduleSize;
    static constexpr const char *kSideNames[] = {"left", "right", "top", "bottom"};
    uint32_t pixels[kSides];
    uint32_t modules[kSides];
    for (int side = 0; side < kSides; ++side) {
        const Margin &m = opts.haveSide[side] ? opts.side[side] : opts.margin;
        pixels[side] = m.pixels ? m.count : m.count * moduleSize;
        modules[side] = m.pixels ? (m.count + moduleSize - 1) / moduleSize : m.count;
        if (pixels[side] > kMostMarginPixels)
            return UsageError("the " + std::string(kSideNames[side]) + " margin of " + std::to_string(m.count) +
                              " modules at " + std::to_string(moduleSize) + " pixels a module is " +
                              std::to_string(pixels[side]) + " pixels; the most is 65535");
    }
    pixelMargins = {pixels[kLeft], pixels[kRight], pixels[kTop], pixels[kBottom]};
    moduleMargins = {modules[kLeft], modules[kRight], modules[kTop], modules[kBottom]};
    return kExitOk;
}

// kExitOk when bytes are within the bound of --max-size; otherwise says what
// would be too large, as in "the picture would be 3700 x 3700 pixels, " (what)
// "1,716,800 bytes" " at 1 bit a pixel" (measure), and returns kExitTooLarge.
int CheckBound(const Options &opts, uint64_t bytes, const std::string &what, const char *measure, const char *advice) {
    constexpr uint64_t kMebibyte = 1u << 20;
    const uint64_t bound = uint64_t{opts.maxMebibytes} * kMebibyte;
    if (bytes <= bound) return kExitOk;
    Error(what + ByteCount(bytes) + measure + ", more than the bound of " + std::to_string(opts.maxMebibytes) + " MiB (" +
          ByteCount(bound) + "): " + advice + ", or raise --max-size");
    return kExitTooLarge;
}

TextStyle StyleOf(Format format) {
    switch (format) {
        case Format::kUtf8: return TextStyle::kUtf8;
        case Format::kUtf8Inverted: return TextStyle::kUtf8Inverted;
        default: return TextStyle::kAnsi;
    }
}

// The text forms and SVG are made from the symbol's modules alone.
int WriteFromModules(const Options &opts, const Symbol &symbol, const Margins &pixelMargins,
                     const Margins &moduleMargins) {
    if (opts.format == Format::kSvg) {
        const std::string svg =
            SvgDocument(symbol, opts.params.moduleSize, pixelMargins, opts.foreground, opts.background);
        if (const int status = CheckBound(opts, svg.size(), "the SVG file would be ", "", "use a smaller symbol");
            status != kExitOk)
            return status;
        return WriteOutput(opts.output, opts.format,
                           [&](std::FILE *out) { return std::fwrite(svg.data(), 1, svg.size(), out) == svg.size(); });
    }
    const TextStyle style = StyleOf(opts.format);
    const uint64_t columns = moduleMargins.left + uint64_t(symbol.side) + moduleMargins.right;
    const uint64_t lines = (moduleMargins.top + uint64_t(symbol.side) + moduleMargins.bottom + 1) / 2;
    if (const int status = CheckBound(opts, TextBytes(symbol, moduleMargins, style),
                                      "the text would be " + std::to_string(columns) + " x " + std::to_string(lines) +
                                          " characters, ",
                                      "", "use a smaller margin");
        status != kExitOk)
        return status;
    return WriteOutput(opts.output, opts.format,
                       [&](std::FILE *out) { return WriteText(out, symbol, moduleMargins, style); });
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
        opts.format = Format::kAnsi;
    }

    std::vector<uint8_t> data;
    if (const int status = ReadInput(opts.input, data); status != kExitOk) return status;
    if (data.empty()) return UsageError("no data to encode: the input is empty");
    if (data.size() > kMaxInputBytes) return ReportTooLong(opts.params, data);

    ImageGuard symbolImage;
    const ResultCode probed = Encode(opts.params, data, data.size(), 1, Margins{}, symbolImage.image);
    if (probed == kResultDataTooLong) return ReportTooLong(opts.params, data);
    if (probed != kResultOk) return ReportResult(probed);
    const Symbol symbol = SymbolFromImage(symbolImage.image);

    Margins pixelMargins, moduleMargins;
    if (const int status = ResolveMargins(opts, pixelMargins, moduleMargins); status != kExitOk) return status;
    if (opts.format != Format::kPng && opts.format != Format::kBmp)
        return WriteFromModules(opts, symbol, pixelMargins, moduleMargins);

    // The picture's size is checked before it is drawn.
    const uint32_t moduleSize = opts.params.moduleSize;
    const uint64_t width = uint64_t{pixelMargins.left} + uint64_t{moduleSize} * symbol.side + pixelMargins.right;
    const uint64_t height = uint64_t{pixelMargins.top} + uint64_t{moduleSize} * symbol.side + pixelMargins.bottom;
    const std::string pixels = std::to_string(width) + " x " + std::to_string(height) + " pixels, ";
    const int bounded = opts.format == Format::kBmp
                            ? CheckBound(opts, BmpFileBytes(width, height), "the BMP file would be " + pixels, "",
                                         "use a smaller module size (-s) or margin")
                            : CheckBound(opts, RowBytes(width) * height, "the picture would be " + pixels,
                                         " at 1 bit a pixel", "use a smaller module size (-s) or margin");
    if (bounded != kExitOk) return bounded;

    ImageGuard picture;
    const ResultCode drawn = Encode(opts.params, data, data.size(), static_cast<uint16_t>(moduleSize), pixelMargins,
                                    picture.image);
    if (drawn != kResultOk) return ReportResult(drawn);
    if (opts.format == Format::kBmp)
        return WriteOutput(opts.output, opts.format, [&](std::FILE *out) { return WriteBmp(out, picture.image, opts.dpi); });
    return WriteOutput(opts.output, opts.format, [&](std::FILE *out) {
        return WritePng(out, picture.image, opts.foreground, opts.background, opts.dpi);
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
        for (int i = 0; i < argc; ++i) args.push_back(vqtool::Narrow(wargv[i]));
        std::vector<char *> argv;
        for (std::string &arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        return Main(argc, argv.data());
    } catch (const std::bad_alloc &) {
        vqtool::Error("out of memory");
        return vqtool::kExitFailed;
    }
}
#else
int main(int argc, char **argv) { return Main(argc, argv); }
#endif

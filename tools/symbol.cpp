#include "symbol.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "VqImageRW.h"
#include "VqQREncode.h"
#include "input.h"
#include "output.h"

namespace vqtool {
namespace {

// Owns an image record: its storage is released on every path.
struct ImageGuard {
    ImageRecord image;
    ImageGuard() { ImageInit(&image); }
    ~ImageGuard() { ImageFree(&image); }
    ImageGuard(const ImageGuard &) = delete;
    ImageGuard &operator=(const ImageGuard &) = delete;
};

// The request for data drawn at moduleSize with margins of pixels.
QREncodeParams Request(QREncodeParams params, Bytes data, uint16_t moduleSize, const Margins &pixels) {
    params.data = data.data();
    params.dataLength = static_cast<int32_t>(data.size());
    params.moduleSize = moduleSize;
    params.marginLeft = static_cast<uint16_t>(pixels.left);
    params.marginRight = static_cast<uint16_t>(pixels.right);
    params.marginTop = static_cast<uint16_t>(pixels.top);
    params.marginBottom = static_cast<uint16_t>(pixels.bottom);
    return params;
}

ResultCode Encode(const QREncodeParams &params, Bytes data, uint16_t moduleSize, const Margins &pixels,
                  ImageRecord &image) {
    const QREncodeParams request = Request(params, data, moduleSize, pixels);
    return VqQREncode(&request, &image);
}

// The longest start of the input that still fits; 0 when not even one byte does.
std::size_t LongestFit(const QREncodeParams &params, Bytes data) {
    constexpr std::size_t kMostBytes = 7089;
    std::size_t fits = 0;
    std::size_t tooLong = std::min(data.size(), kMostBytes + 1);
    while (tooLong - fits > 1) {
        const std::size_t middle = fits + (tooLong - fits) / 2;
        ImageGuard probe;
        if (Encode(params, data.first(middle), 1, Margins{}, probe.image) == kResultOk) fits = middle;
        else tooLong = middle;
    }
    return fits;
}

Outcome TooLong(const QREncodeParams &params, Bytes data) {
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
    return {kExitTooLong, message};
}

Outcome Failed(ResultCode result) {
    if (result == kResultNoMemory) return {kExitFailed, "out of memory"};
    return {kExitFailed, "the encoder could not make the picture (out of memory?)"};
}

// kExitOk when bytes are within the bound of --max-size; otherwise says what
// would be too large, as in "the picture would be 3700 x 3700 pixels, " (what)
// "1,716,800 bytes" " at 1 bit a pixel" (measure).
Outcome CheckBound(const Options &opts, uint64_t bytes, const std::string &what, const char *measure,
                   const char *advice) {
    constexpr uint64_t kMebibyte = 1u << 20;
    const uint64_t bound = uint64_t{opts.maxMebibytes} * kMebibyte;
    if (bytes <= bound) return {};
    return {kExitTooLarge, what + ByteCount(bytes) + measure + ", more than the bound of " +
                               std::to_string(opts.maxMebibytes) + " MiB (" + ByteCount(bound) + "): " + advice +
                               ", or raise --max-size"};
}

TextStyle StyleOf(Format format) {
    switch (format) {
        case Format::kUtf8: return TextStyle::kUtf8;
        case Format::kUtf8Inverted: return TextStyle::kUtf8Inverted;
        default: return TextStyle::kAnsi;
    }
}

bool IsPicture(Format format) { return format == Format::kPng || format == Format::kBmp; }

std::string Svg(const Options &opts, const Layout &layout, const Symbol &symbol) {
    return SvgDocument(symbol, opts.params.moduleSize, layout.pixels, opts.foreground, opts.background);
}

// The bound of the SVG and text forms, which depend on the modules.
Outcome CheckModuleForm(const Options &opts, const Layout &layout, const Symbol &symbol) {
    if (opts.format == Format::kSvg)
        return CheckBound(opts, Svg(opts, layout, symbol).size(), "the SVG file would be ", "", "use a smaller symbol");
    const Margins &m = layout.modules;
    const uint64_t columns = m.left + uint64_t(symbol.side) + m.right;
    const uint64_t lines = (m.top + uint64_t(symbol.side) + m.bottom + 1) / 2;
    return CheckBound(opts, TextBytes(symbol, m, StyleOf(opts.format)),
                      "the text would be " + std::to_string(columns) + " x " + std::to_string(lines) + " characters, ",
                      "", "use a smaller margin");
}

// The bound of the PNG and BMP forms, from the symbol's side alone.
Outcome CheckPicture(const Options &opts, const Layout &layout, uint32_t side) {
    const uint32_t moduleSize = opts.params.moduleSize;
    const Margins &p = layout.pixels;
    const uint64_t width = uint64_t{p.left} + uint64_t{moduleSize} * side + p.right;
    const uint64_t height = uint64_t{p.top} + uint64_t{moduleSize} * side + p.bottom;
    const std::string pixels = std::to_string(width) + " x " + std::to_string(height) + " pixels, ";
    return opts.format == Format::kBmp
               ? CheckBound(opts, BmpFileBytes(width, height), "the BMP file would be " + pixels, "",
                            "use a smaller module size (-s) or margin")
               : CheckBound(opts, RowBytes(width) * height, "the picture would be " + pixels, " at 1 bit a pixel",
                            "use a smaller module size (-s) or margin");
}

// The symbol at 1 pixel a module without margins, or why there is none.
Outcome Probe(const Options &opts, Bytes data, ImageRecord &image) {
    if (data.size() > kMaxInputBytes) return TooLong(opts.params, data);
    const ResultCode probed = Encode(opts.params, data, 1, Margins{}, image);
    if (probed == kResultDataTooLong) return TooLong(opts.params, data);
    if (probed != kResultOk) return Failed(probed);
    return {};
}

// The side in modules of the largest symbol the options allow: the fixed
// version's (4 x version + 17), or version 40's, 177.
uint32_t LargestSide(const QREncodeParams &params) {
    constexpr uint32_t kLastVersion = 40, kModulesPerVersion = 4, kSideOfVersion0 = 17;
    const uint32_t version = params.version == kVersionAuto || params.version > kLastVersion ? kLastVersion
                                                                                              : params.version;
    return kModulesPerVersion * version + kSideOfVersion0;
}

// Whether data fits a symbol, or why not, without the symbol being built:
// VqQREncodeToImage refuses a picture too large for its target as soon as it
// knows the version, so that a 1 x 1 target learns whether the data fits for
// a seventh of the probe's encode (0.2 us against 1.5 us for SN-000001).
Outcome ProbeFits(const Options &opts, Bytes data) {
    if (data.size() > kMaxInputBytes) return TooLong(opts.params, data);
    constexpr std::size_t kPaletteEntries = 2, kEntryBytes = 4;
    uint8_t pixel[RowBytes(1)] = {};
    uint8_t palette[kPaletteEntries * kEntryBytes] = {};
    ImageRecord target;
    ImageInit(&target);
    target.width = target.height = 1;
    target.bitCount = 1;
    target.bits = pixel;
    target.palette = palette;
    const QREncodeParams request = Request(opts.params, data, 1, Margins{});
    const ResultCode probed = VqQREncodeToImage(&request, &target, 0, 0);
    if (probed == kResultBadPosition) return {};
    if (probed == kResultDataTooLong) return TooLong(opts.params, data);
    return Failed(probed);
}

}  // namespace

int ResolveLayout(const Options &opts, Layout &layout) {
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
    layout.pixels = {pixels[kLeft], pixels[kRight], pixels[kTop], pixels[kBottom]};
    layout.modules = {modules[kLeft], modules[kRight], modules[kTop], modules[kBottom]};
    return kExitOk;
}

Outcome CheckSymbol(const Options &opts, const Layout &layout, Bytes data) {
    if (data.empty()) return {kExitUsage, "no data to encode: the input is empty", true};
    // A picture within the bound at the largest side the options allow is
    // within it at any side: only whether the data fits is left to know.
    if (IsPicture(opts.format) && CheckPicture(opts, layout, LargestSide(opts.params)).status == kExitOk)
        return ProbeFits(opts, data);
    ImageGuard probe;
    if (Outcome outcome = Probe(opts, data, probe.image); outcome.status != kExitOk) return outcome;
    if (IsPicture(opts.format)) return CheckPicture(opts, layout, probe.image.width);
    return CheckModuleForm(opts, layout, SymbolFromImage(probe.image));
}

Outcome WriteSymbol(const Options &opts, const Layout &layout, Bytes data, const std::string &path, Workspace &work) {
    if (!IsPicture(opts.format)) {
        ImageGuard probe;
        if (Outcome outcome = Probe(opts, data, probe.image); outcome.status != kExitOk) return outcome;
        const Symbol symbol = SymbolFromImage(probe.image);
        if (opts.format == Format::kSvg) {
            const std::string svg = Svg(opts, layout, symbol);
            return WriteOutput(path, opts.format, work.file,
                               std::span(reinterpret_cast<const uint8_t *>(svg.data()), svg.size()));
        }
        return WriteOutput(path, opts.format, work.file, [&](std::FILE *out) {
            return WriteText(out, symbol, layout.modules, StyleOf(opts.format));
        });
    }
    ImageGuard picture;
    const ResultCode drawn = Encode(opts.params, data, opts.params.moduleSize, layout.pixels, picture.image);
    if (drawn != kResultOk) return Failed(drawn);
    if (opts.format == Format::kBmp)
        return WriteOutput(path, opts.format, work.file,
                           [&](std::FILE *out) { return WriteBmp(out, picture.image, opts.dpi); });
    errno = 0;
    if (!work.png.Make(picture.image, opts.foreground, opts.background, opts.dpi, opts.params.moduleSize,
                       static_cast<int>(opts.compressLevel))) {
        // Said as a failed write of the file, as when the picture is made
        // while it is written.
        const int failure = errno;
        return WriteOutput(path, opts.format, work.file, [failure](std::FILE *) {
            errno = failure;
            return false;
        });
    }
    return WriteOutput(path, opts.format, work.file, work.png.File());
}

}  // namespace vqtool

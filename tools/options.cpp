/*
 * Turns the command line into an Options value, or reports the first usage error and returns its
 * status. One table, kOptionRows, feeds both getopt_long and the help text, so the two agree on
 * names and values. ParseArguments sets the defaults, hands each option to ApplyOption, which
 * passes most of them to a helper for their group, then takes the operand and checks the options
 * against each other. Checks that involve several options wait for that last step, so the order on
 * the command line does not matter to them.
 */
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

#include "report.h"

namespace vqtool {
namespace {

// Options without a short form take ids above the character range.
enum OptionId : int {
    kOptMargin = 256,
    // The four sides stay consecutive and in this order: ApplyPictureOption subtracts
    // kOptMarginLeft from the id to index haveSide and side, so an id put between them would shift
    // the later sides.
    kOptMarginLeft,
    kOptMarginRight,
    kOptMarginTop,
    kOptMarginBottom,
    kOptAppendCount,
    kOptAppendIndex,
    kOptForeground,
    kOptBackground,
    kOptMaxSize,
    kOptCompressLevel,
    kOptForceType,
    kOptForce,
    kOptBatch,
    kOptBatchNul,
    kOptKeepGoing,
    kOptQuiet,
};

// Separates ids that are themselves the short option's letter from those of OptionId, which start
// at 256. GetoptTables and HelpText both use it to decide whether a row has a short form.
constexpr int kFirstNonCharacterId = 128;

// The help row for --jobs and the error message in ApplyOption spell this number out, so all three
// change together.
constexpr uint32_t kMostJobs = 1024;

// One option as both getopt_long and the help see it. A non-null value does double duty: it is
// printed after the name and makes the argument required. A new row also needs a case in
// ApplyOption, and in the group helper it is sent to; without the first, the option is listed in
// the help yet refused as unknown.
struct OptionRow {
    int id;
    const char *name;
    const char *value;  // the value's name in the help; null for a flag
    const char *help;   // lines after the first start with '\n'
};

// Each help line fits 80 columns: 32 for the option, 48 for its text.
constexpr OptionRow kOptionRows[] = {
    {'o', "output", "FILE", "write to FILE; \"-\" is standard output. Without\n"
                            "-o the text form goes to a terminal. With\n"
                            "--batch, FILE is a name template (see below)"},
    {'t', "type", "TYPE", "png, svg, bmp, ansi, utf8 or utf8i, in any case\n"
                          "(default: from the extension of FILE: .png,\n"
                          ".svg, .bmp, .txt for utf8; png for -o -; ansi\n"
                          "on a terminal)"},
    {kOptForceType, "force-type", nullptr, "write the -t type even into a file whose\n"
                                           "extension names another (refused without it)"},
    {kOptForce, "force", nullptr, "replace a file even when it is read-only\n"
                                  "(mode 0444); its folder must be writable"},
    {'r', "read-from", "FILE", "encode the bytes of FILE (\"-\": standard input)"},
    {kOptBatch, "batch", "FILE", "one symbol for each line of FILE (\"-\":\n"
                                 "standard input), each to its own file, named\n"
                                 "by the template of -o (see below)"},
    {kOptBatchNul, "batch-nul", "FILE", "as --batch, with records that end in a NUL\n"
                                        "byte, so that a record may hold any byte"},
    {'j', "jobs", "N", "--batch: encode on N threads, 1..1024\n"
                       "(default: the cores the process may use)"},
    {kOptKeepGoing, "keep-going", nullptr, "--batch: write the other lines when one fails\n"
                                           "(without it a bad line stops the run before\n"
                                           "anything is written)"},
    {kOptQuiet, "quiet", nullptr, "--batch: no progress line and no summary"},
    {'l', "level", "L|M|Q|H", "error correction level (default M)"},
    {'v', "symversion", "N", "symbol version 1..40, or 0 for the smallest\n"
                             "that holds the data (default 0)"},
    {'m', "mask", "N|auto", "mask pattern 0..7, or auto for the lowest\n"
                            "penalty (default)"},
    {'s', "module-size", "N", "pixels a module side, 1..100 (default 4)"},
    {kOptMargin, "margin", "N[px]", "quiet zone on every side: N modules (default\n"
                                    "4), or N pixels with the suffix px"},
    {kOptMarginLeft, "margin-left", "N[px]", "left margin, in modules or with px in pixels"},
    {kOptMarginRight, "margin-right", "N[px]", "right margin"},
    {kOptMarginTop, "margin-top", "N[px]", "top margin"},
    {kOptMarginBottom, "margin-bottom", "N[px]", "bottom margin (one side's option wins over\n"
                                                 "--margin, in any order); a margin is at most\n"
                                                 "65535 pixels, and the text forms round pixels\n"
                                                 "up to whole modules"},
    {kOptAppendCount, "append-count", "N", "structured append: the set holds N symbols,\n"
                                           "2..16 (see below)"},
    {kOptAppendIndex, "append-index", "N", "structured append: this is symbol N,\n"
                                           "1..count; give both options or neither"},
    {kOptForeground, "foreground", "RRGGBB[AA]", "colour of the dark modules, png and svg\n"
                                                 "(default 000000); AA is the opacity, 00\n"
                                                 "(clear) to ff (opaque, the default)"},
    {kOptBackground, "background", "RRGGBB[AA]", "colour of the light modules, png and svg\n"
                                                 "(default ffffff); AA as for --foreground"},
    {'d', "dpi", "N", "resolution written into png and bmp,\n"
                      "1..100000 (default 72)"},
    {kOptMaxSize, "max-size", "MIB", "refuse output of more than MIB mebibytes,\n"
                                     "1..4096 (default 256): the file for bmp, svg\n"
                                     "and text, the picture drawn at 1 bit a pixel\n"
                                     "for png (its file is smaller)"},
    {kOptCompressLevel, "compress-level", "N", "png: zlib's level, 1 (fastest) to 9\n"
                                               "(smallest); default 6, whose files are no\n"
                                               "larger than libpng's defaults make"},
    {'V', "version", nullptr, "print the version and exit"},
    {'h', "help", nullptr, "print this help and exit"},
};

// A decimal number of digits only (no sign, no blanks) in [low, high].
bool ParseNumber(std::string_view text, uint32_t low, uint32_t high, uint32_t &out) {
    // Parsed into a local, so out keeps its old value on failure and callers can pass a field of
    // Options directly.
    uint32_t value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Comparing ptr with end refuses trailing characters, as in "12x", and ec catches a number too
    // large for 32 bits. For an unsigned type from_chars takes no sign and skips no blanks.
    // Leading zeros pass: "007" is 7.
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) return false;
    out = value;
    return true;
}

// Takes one letter in either case; "LOW" or an empty value is refused and leaves out as it was.
// LevelName is the way back.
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

// RRGGBB or RRGGBBAA in hexadecimal, with or without a leading '#'.
bool ParseColour(std::string_view text, Colour &out) {
    constexpr std::size_t kRgbDigits = 6, kRgbaDigits = 8;
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    // Fixing the length before the conversion means the value fits 32 bits: eight hexadecimal
    // digits at most. A '#' has been dropped by now and does not count.
    if (text.size() != kRgbDigits && text.size() != kRgbaDigits) return false;
    uint32_t value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    // Catches a character that is not a hexadecimal digit: "0x1234" has six characters, but the
    // conversion stops at the x.
    if (ec != std::errc() || ptr != end) return false;
    // Brings both lengths to one layout, red in the top byte and alpha in the lowest. "1f3a5c"
    // becomes 0x1F3A5CFF, which splits into 1F, 3A, 5C and an opaque FF; "1f3a5c80" is used as it
    // stands.
    if (text.size() == kRgbDigits) value = value << 8 | 0xFFu;
    out = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
           static_cast<uint8_t>(value)};
    return true;
}

// Reads a count with an optional lower-case px: "10px" is 10 pixels, "10" is 10 modules. The
// conversion between the units is not done here, as the module size may still change with a later
// option.
bool ParseMargin(std::string_view text, Margin &out) {
    Margin margin;
    // The length must exceed 2 so that a number is left before the suffix; a bare "px" stays whole
    // and ParseNumber refuses it.
    if (text.size() > 2 && text.substr(text.size() - 2) == "px") {
        margin.pixels = true;
        text.remove_suffix(2);
    }
    // The same limit holds for both units at this point; out is assigned only once the whole value
    // is good.
    if (!ParseNumber(text, 0, 65535, margin.count)) return false;
    out = margin;
    return true;
}

// getopt_long's two descriptions of the options, made from kOptionRows.
struct GetoptTables {
    // The entries point at the names in kOptionRows, which live as long as the program, so nothing
    // is copied.
    std::vector<option> longOptions;
    std::string shortOptions = ":";  // ':' first: a missing value is reported as ':'

    GetoptTables() {
        for (const OptionRow &row : kOptionRows) {
            // With a null flag pointer getopt_long returns the last field, so a long option yields
            // row.id, the same id its short form gives: --level and -l both arrive as 'l'.
            longOptions.push_back({row.name, row.value != nullptr ? required_argument : no_argument, nullptr, row.id});
            if (row.id < kFirstNonCharacterId) {
                shortOptions += static_cast<char>(row.id);
                // A colon after a letter tells getopt_long that it takes a value. The rows as they
                // stand give ":o:t:r:j:l:v:m:s:d:Vh".
                if (row.value != nullptr) shortOptions += ':';
            }
        }
        // getopt_long gets no count of entries; this all-zero one ends the list.
        longOptions.push_back({nullptr, 0, nullptr, 0});
    }
};

// -o, -t and -r: where the bytes come from and where the picture goes.
int ApplyFileOption(int id, const std::string &value, Options &opts) {
    switch (id) {
        case 'o':
            if (value.empty()) return UsageError("the output file name is empty");
            opts.haveOutput = true;
            opts.output = value;
            return kExitOk;
        case 't':
            // FormatFromName writes the type straight into opts; haveType then records that it was
            // asked for, which keeps CheckCombinations from taking it from the extension instead.
            if (!FormatFromName(value, opts.format))
                return UsageError("unknown type " + Shown(value) + ": use png, svg, bmp, ansi, utf8 or utf8i");
            opts.haveType = true;
            return kExitOk;
        // Stands for 'r', the one other id that ApplyOption sends here. The name "-" is stored
        // like any other and is told apart when the input is read.
        default:
            if (value.empty()) return UsageError("the input file name is empty");
            opts.input.haveReadFrom = true;
            opts.input.readFrom = value;
            return kExitOk;
    }
}

// -l, -v, -m and structured append: what the symbol is.
int ApplySymbolOption(int id, const std::string &value, Options &opts) {
    // Receives the 32-bit result before it is narrowed to the 16-bit fields of params; the ranges
    // given to ParseNumber make each cast lossless.
    uint32_t n = 0;
    switch (id) {
        case 'l':
            if (!ParseLevel(value, opts.params.ecLevel)) return UsageError("bad level " + Shown(value) + ": use L, M, Q or H");
            return kExitOk;
        case 'v':
            if (!ParseNumber(value, 0, 40, n))
                return UsageError("bad symbol version " + Shown(value) + ": use 1..40, or 0 for automatic");
            opts.params.version = static_cast<uint16_t>(n);
            return kExitOk;
        case 'm':
            // The word is tried before the number, and matches in lower case only.
            if (value == "auto") {
                opts.params.maskPattern = kMaskPatternAuto;
            } else if (ParseNumber(value, 0, 7, n)) {
                opts.params.maskPattern = static_cast<uint16_t>(n);
            } else {
                return UsageError("bad mask " + Shown(value) + ": use 0..7 or auto");
            }
            return kExitOk;
        case kOptAppendCount:
            if (!ParseNumber(value, 2, 16, n)) return UsageError("bad append count " + Shown(value) + ": use 2..16 symbols");
            opts.params.appendCount = static_cast<uint16_t>(n);
            opts.haveAppendCount = true;
            return kExitOk;
        default:
            // 16 is the largest index for any set. Whether it is within this set's count is
            // checked in CheckCombinations, since --append-count may come later on the command
            // line.
            if (!ParseNumber(value, 1, 16, n)) return UsageError("bad append index " + Shown(value) + ": use 1..16");
            opts.params.appendIndex = static_cast<uint16_t>(n);
            opts.haveAppendIndex = true;
            return kExitOk;
    }
}

// -s, -d, margins, colours, the size bound and the PNG compression: how the
// picture is drawn.
int ApplyPictureOption(int id, const std::string &value, Options &opts) {
    uint32_t n = 0;
    switch (id) {
        case 's':
            if (!ParseNumber(value, 1, 100, n)) return UsageError("bad module size " + Shown(value) + ": use 1..100 pixels");
            opts.params.moduleSize = static_cast<uint16_t>(n);
            return kExitOk;
        case 'd':
            // Goes directly into opts.dpi, with no cast, because the field is as wide as
            // ParseNumber's result. The flag beside it lets --dpi be refused for types that do not
            // carry it, even when the value given equals the default.
            if (!ParseNumber(value, 1, 100000, opts.dpi)) return UsageError("bad dpi " + Shown(value) + ": use 1..100000");
            opts.haveDpi = true;
            return kExitOk;
        case kOptForeground:
        case kOptBackground:
            // Both colours share this case, and the id picks the field to fill. One flag serves
            // the two, because CheckCombinations accepts or refuses them together.
            if (!ParseColour(value, id == kOptForeground ? opts.foreground : opts.background))
                return UsageError("bad colour " + Shown(value) +
                                  ": use six hexadecimal digits, as in 1f3a5c, or eight with the opacity, as in 1f3a5c80");
            opts.haveColour = true;
            return kExitOk;
        case kOptMaxSize:
            if (!ParseNumber(value, 1, 4096, opts.maxMebibytes))
                return UsageError("bad bound " + Shown(value) + ": use 1..4096 mebibytes");
            return kExitOk;
        case kOptCompressLevel:
            if (!ParseNumber(value, 1, 9, opts.compressLevel))
                return UsageError("bad compression level " + Shown(value) + ": use 1..9");
            opts.haveCompressLevel = true;
            return kExitOk;
        // The five margin options end up here, as ApplyOption sends no other id without a case of
        // its own.
        default: {
            Margin margin;
            if (!ParseMargin(value, margin))
                return UsageError("bad margin " + Shown(value) + ": use 0..65535 modules, or pixels as in 10px");
            // The common margin and the sides are kept apart instead of being merged now; that is
            // what lets a side win over --margin whichever comes first. For --margin-top the index
            // is 259 - 257 = 2.
            if (id == kOptMargin) {
                opts.margin = margin;
            } else {
                opts.haveSide[id - kOptMarginLeft] = true;
                opts.side[id - kOptMarginLeft] = margin;
            }
            return kExitOk;
        }
    }
}

// Handles the simple options itself and sends the others to the helper of their group. For a flag,
// value is empty; given, the argument as typed, serves only the message for an id without a case.
// Giving an option again replaces its earlier value, except for the batch pair.
int ApplyOption(int id, const std::string &given, const std::string &value, Options &opts) {
    switch (id) {
        // Help and version are just noted, and the parse goes on: "-h -l X" still ends in the
        // usage error for the level.
        case 'h': opts.help = true; return kExitOk;
        case 'V': opts.version = true; return kExitOk;
        case kOptForceType: opts.forceType = true; return kExitOk;
        case kOptForce: opts.force = true; return kExitOk;
        case kOptKeepGoing: opts.batch.keepGoing = true; return kExitOk;
        case kOptQuiet: opts.batch.quiet = true; return kExitOk;
        case 'j':
            if (!ParseNumber(value, 1, kMostJobs, opts.batch.jobs)) return UsageError("bad job count " + Shown(value) + ": use 1..1024");
            opts.haveJobs = true;
            return kExitOk;
        case kOptBatch: case kOptBatchNul:
            // The two options share one file field, so a second would silently replace the first
            // and its kind of record end; it is refused instead, even if it repeats the same file.
            if (opts.batch.given) return UsageError("give one --batch or --batch-nul");
            if (value.empty()) return UsageError("the batch file name is empty");
            opts.batch.given = true;
            opts.batch.file = value;
            opts.batch.nulRecords = id == kOptBatchNul;
            return kExitOk;
        case 'o': case 't': case 'r': return ApplyFileOption(id, value, opts);
        case 'l': case 'v': case 'm': case kOptAppendCount: case kOptAppendIndex:
            return ApplySymbolOption(id, value, opts);
        case 's': case 'd': case kOptForeground: case kOptBackground: case kOptMaxSize: case kOptCompressLevel:
        case kOptMargin: case kOptMarginLeft: case kOptMarginRight: case kOptMarginTop: case kOptMarginBottom:
            return ApplyPictureOption(id, value, opts);
        default: return UsageError("unknown option '" + given + "'");
    }
}

// The one TEXT operand, or none; "-" stands for standard input.
int TakeOperands(const std::vector<std::string> &operands, Options &opts) {
    // Usually the sign of unquoted blanks: Hello world without quotes arrives as two operands.
    if (operands.size() > 1) return UsageError("more than one TEXT argument; quote the text to encode it as one");
    if (operands.size() == 1) {
        // An operand that is empty is still TEXT, with no bytes, and does not lead to standard
        // input. With no operand at all, both flags keep the false they start with.
        opts.input.haveText = operands[0] != "-";
        opts.input.dash = !opts.input.haveText;
        if (opts.input.haveText) opts.input.text = operands[0];
    }
    return kExitOk;
}

// --batch: its lines are the input, and -o names the files; the options of
// the batch alone need it.
int CheckBatch(const Options &opts) {
    // Outside a batch the only question is whether an option that needs one was given. -j has a
    // flag of its own, since its value alone would not tell a given count from the default.
    if (!opts.batch.given) {
        if (opts.haveJobs || opts.batch.keepGoing || opts.batch.quiet)
            return UsageError("-j, --keep-going and --quiet apply to --batch only");
        return kExitOk;
    }
    // A batch has its own source of bytes, so a second one would leave it unclear what to encode.
    if (opts.input.haveText || opts.input.haveReadFrom)
        return UsageError("--batch reads the lines to encode from its FILE: give no TEXT and no -r");
    // Both a missing -o and "-" are refused, as neither gives a template from which to name
    // several files.
    if (!opts.haveOutput || opts.output == "-")
        return UsageError("--batch writes each line to its own file: name them with a template, as in -o 'tag-%05n.png'");
    return kExitOk;
}

// What the options say together: one input, a whole append pair, a type, and
// only the options that apply to it.
int CheckCombinations(Options &opts) {
    // Runs once everything is read and may change opts: it fills in the type when only the file
    // name tells it. The order matters, since the checks at the end depend on that type.
    if (opts.input.haveText && opts.input.haveReadFrom) return UsageError("give either TEXT or -r FILE, not both");
    if (opts.haveAppendCount != opts.haveAppendIndex) return UsageError("--append-count and --append-index go together");
    // The pair check above has already made sure that the count was given as well, so this
    // compares two values from the user: index 3 with count 2 is refused.
    if (opts.haveAppendIndex && opts.params.appendIndex > opts.params.appendCount)
        return UsageError("append index " + std::to_string(opts.params.appendIndex) + " is beyond the append count " +
                          std::to_string(opts.params.appendCount));
    // Comes before the type is looked for, so that a batch without a proper template gets the
    // message about templates and not one about extensions.
    if (const int status = CheckBatch(opts); status != kExitOk) return status;
    const bool toFile = opts.haveOutput && opts.output != "-";
    // The starting value has no meaning of its own: named is read only where extensionNames is
    // true.
    Format named = Format::kPng;
    // For a batch, output is the template, so its extension settles the type of all the files at
    // once. Standard output has no extension to look at, and FormatFromExtension is then not
    // called.
    const bool extensionNames = toFile && FormatFromExtension(opts.output, named);
    // Without -t a file name must settle the type, so "-o label" is refused. When the output is
    // not a file, the format stays as it was in opts.
    if (!opts.haveType && toFile) {
        if (!extensionNames)
            return UsageError("cannot tell the type from " + Shown(opts.output) +
                              ": end it in .png, .svg, .bmp or .txt, or give -t");
        opts.format = named;
    }
    // An explicit -t is compared with the extension, so "-t png -o a.svg" stops here unless
    // --force-type is given. An extension that names no type has nothing to contradict and passes.
    if (opts.haveType && extensionNames && !ExtensionAgrees(named, opts.format) && !opts.forceType)
        return UsageError("-t " + std::string(FormatName(opts.format)) + " does not match the name " + Shown(opts.output) +
                          ", which says " + FormatName(named) + ": rename the file, drop -t, or add --force-type");
    // From here on opts.format is the one settled above, so "-o a.bmp --foreground 1f3a5c" is
    // refused even though no -t was given.
    const bool colourFormat = opts.format == Format::kPng || opts.format == Format::kSvg;
    if (opts.haveColour && !colourFormat) return UsageError("--foreground and --background apply to png and svg only");
    if (opts.haveDpi && opts.format != Format::kPng && opts.format != Format::kBmp)
        return UsageError("--dpi applies to png and bmp only");
    if (opts.haveCompressLevel && opts.format != Format::kPng) return UsageError("--compress-level applies to png only");
    return kExitOk;
}

}  // namespace

// Gives the letter for a level as ParseLevel reads it; kEcLevelM and any value that is none of the
// four come out as "M".
const char *LevelName(uint16_t level) {
    switch (level) {
        case kEcLevelL: return "L";
        case kEcLevelQ: return "Q";
        case kEcLevelH: return "H";
        default: return "M";
    }
}

std::string UsageText() {
    return "Usage: vqqrencode [OPTIONS] [TEXT]\n"
           "       vqqrencode --batch FILE -o TEMPLATE [OPTIONS]\n"
           "Encodes TEXT (or the file of -r, or standard input) as a QR Code symbol:\n"
           "  vqqrencode -o hello.png 'Hello, world'\n"
           "'vqqrencode --help' lists every option.\n";
}

std::string HelpText() {
    std::string text =
        "Usage: vqqrencode [OPTIONS] [TEXT]\n"
        "Encodes TEXT as one QR Code symbol; without TEXT, the file of -r or all of\n"
        "standard input. Bytes are encoded as they are: TEXT as the shell passes it\n"
        "(UTF-8 on Windows), files and standard input in binary, a trailing newline\n"
        "included. TEXT \"-\" also reads standard input; put TEXT that starts with '-'\n"
        "after \"--\".\n\nOptions:\n";
    // Where the descriptions start; the help strings in kOptionRows are broken to fit the 48
    // columns that remain.
    constexpr std::size_t kColumn = 32;
    for (const OptionRow &row : kOptionRows) {
        std::string head = "  ";
        // Four blanks stand in for "-o, ", so the long names line up whether or not there is a
        // short form.
        head += row.id < kFirstNonCharacterId ? std::string("-") + static_cast<char>(row.id) + ", " : std::string("    ");
        head += std::string("--") + row.name;
        if (row.value != nullptr) head += std::string(" ") + row.value;
        // Keeps at least two blanks before the description, even if a long head pushes it past the
        // column. "  -o, --output FILE" has 19 characters and gets 13 blanks to reach 32.
        head.resize(std::max(head.size() + 2, kColumn), ' ');
        text += head;
        for (const char *c = row.help; *c != '\0'; ++c) {
            text += *c;
            // Indents a continuation line under the first; the strings in the table therefore hold
            // bare newlines.
            if (*c == '\n') text += std::string(kColumn, ' ');
        }
        text += '\n';
    }
    text += "Values may also be attached: --level=H, -lH.\n"
            "\nText forms: ansi, the default on a terminal, draws the symbol in black and\n"
            "white with colour codes, so that it reads on light and dark terminals; utf8\n"
            "draws the light modules as blocks, for light text on a dark background, and\n"
            "utf8i the dark ones, for dark text on a light background.\n"
            "\nStructured append: each symbol's parity byte covers that symbol's own bytes,\n"
            "as each call encodes one symbol, not the whole message; so zbar, which checks\n"
            "the parity of the joined message, does not join such a set. Read each symbol\n"
            "and join their bytes in the order of --append-index.\n"
            "\nBatch: each line of the --batch FILE (LF or CRLF ends it; a NUL byte with\n"
            "--batch-nul) is encoded as its bytes, with the options above, to the file\n"
            "that the template of -o names for it: %n is the line number, %05n the same\n"
            "with zeros to 5 digits, %s the line with each byte other than A-Z, a-z, 0-9,\n"
            "'.', '_' and '-' as '_' (64 bytes at most, a leading '.' as '_'), and %% a\n"
            "percent sign; the type comes from the template's extension. A template\n"
            "holds %n or %s, and one that gives two lines the same name is refused.\n"
            "Every line is checked before any file is written; a bad line is reported\n"
            "with its number. Standard error shows a progress line on a terminal and a\n"
            "summary at the end:\n"
            "  vqqrencode --batch serials.txt -o 'labels/tag-%05n.png'\n"
            "\nExit status:\n";
    // Taken from kStatuses, so a status added there appears in the help without a change here.
    for (const StatusText &s : kStatuses) text += "  " + std::to_string(s.status) + "  " + s.meaning + "\n";
    return text;
}

int ParseArguments(int argc, char **argv, Options &opts) {
    // Has to come before any option is applied: it sets up params, and done later it would
    // overwrite what the user chose.
    VqQREncodeInit(&opts.params);
    // Must outlive the loop, because getopt_long is handed pointers into both of its members on
    // every call.
    GetoptTables tables;
    // getopt_long moves the operands behind the options; after "--" every
    // argument is an operand.
    opterr = 0;
    // getopt_long keeps its position in this global; 1 starts the scan just after the program
    // name.
    optind = 1;
    for (;;) {
        const int id = getopt_long(argc, argv, tables.shortOptions.c_str(), tables.longOptions.data(), nullptr);
        if (id == -1) break;
        const std::string given = argv[optind - 1];
        if (id == '?') {
            // For a short option optopt holds the refused character, which is needed because the
            // argument may hold several: in -Vx only the x is unknown. An argument that starts
            // with "--" is quoted by its name instead.
            if (optopt != 0 && given.rfind("--", 0) != 0)
                return UsageError(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
            // Cut at the '=' so that --bogus=5 is reported as --bogus; without one, find returns
            // npos and the whole argument is kept.
            return UsageError("unknown option '" + given.substr(0, given.find('=')) + "'");
        }
        if (id == ':') return UsageError("option '" + given + "' needs a value");
        // optarg is null for a flag, and a std::string must not be built from a null pointer,
        // hence the empty text. The first option that fails ends the parse, with opts holding what
        // was applied before it.
        if (const int status = ApplyOption(id, given, optarg != nullptr ? optarg : "", opts); status != kExitOk) return status;
    }
    // What is left from optind on are the operands, known only once the loop has ended: in "hello
    // -l H" the text has been moved behind the option. This has to precede CheckCombinations,
    // which reads haveText.
    if (const int status = TakeOperands(std::vector<std::string>(argv + optind, argv + argc), opts); status != kExitOk)
        return status;
    return CheckCombinations(opts);
}

}  // namespace vqtool

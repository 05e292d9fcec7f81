// vqqrencode: encodes text or bytes as one QR Code symbol and writes it as a
// PNG, SVG or BMP picture, or as text for a terminal; with --batch, one
// symbol for each line of a file, each to its own file.
//
// Uses only the public interface of VqQREncode and VqImageRW. Every request is
// first encoded at 1 pixel a module without margins: that gives the symbol's
// size, so the whole picture's size is known (and checked against the bound)
// before anything large is drawn, and it gives the modules the SVG and text
// forms are made of. The PNG and BMP forms are the picture the encoder draws at
// the size asked for.
//
// The jobs live in file pairs: options (the command line and the help), input
// (the bytes to encode), symbol (the checks, drawing and writing of one
// symbol), batch (the lines of --batch on every core), output (the format and
// the writing), formats (the bytes of each format) and report (exit statuses
// and messages).

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "VqQREncode.h"
#include "batch.h"
#include "input.h"
#include "options.h"
#include "platform.h"
#include "report.h"
#include "symbol.h"

namespace {

using namespace vqtool;

int Run(int argc, char **argv) {
    Options opts;
    if (const int status = ParseArguments(argc, argv, opts); status != kExitOk) return status;
    if (opts.help || opts.version) {
        const std::string text = opts.help ? HelpText() : std::string(kProgram) + " " + VQ_QR_ENCODE_VERSION_STRING + "\n";
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? kExitOk : kExitIo;
    }
    Layout layout;
    if (const int status = ResolveLayout(opts, layout); status != kExitOk) return status;
    if (opts.batch.given) return RunBatch(opts, layout);
    if (!opts.haveOutput && !opts.haveType) {
        if (!IsTerminal(stdout))
            return UsageError("standard output is not a terminal: name a file with -o, or a type with -t");
        opts.format = Format::kAnsi;
    }

    // No TEXT, no -r and a terminal for standard input: the person typed the
    // bare command, and is shown how to use it rather than left waiting.
    if (!opts.input.haveText && !opts.input.haveReadFrom && !opts.input.dash && IsTerminal(stdin)) {
        std::fprintf(stderr, "%s", UsageText().c_str());
        return kExitUsage;
    }
    std::vector<uint8_t> data;
    if (const int status = ReadInput(opts.input, data); status != kExitOk) return status;
    if (const int status = Report(CheckSymbol(opts, layout, data)); status != kExitOk) return status;
    Workspace work;
    work.file.ReplaceReadOnly(opts.force);
    return Report(WriteSymbol(opts, layout, data, opts.output, work));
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

// What vqqrencode tells the person who ran it: the exit statuses (one per
// class of failure, listed in the help) and the messages on standard error.
#pragma once

#include <cstdint>
#include <string>

namespace vqtool {

inline constexpr const char *kProgram = "vqqrencode";

enum ExitStatus : int {
    kExitOk = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitTooLong = 3,
    kExitTooLarge = 4,
    kExitIo = 5,
    kExitSomeLines = 6
};

struct StatusText {
    ExitStatus status;
    const char *meaning;
};

inline constexpr StatusText kStatuses[] = {
    {kExitOk, "the picture was written (--batch: every line's picture)"},
    {kExitFailed, "the picture could not be made: out of memory, or the encoder failed"},
    {kExitUsage, "bad command line (unknown option, bad value, a refused template) or empty input;\n"
                 "     nothing is written"},
    {kExitTooLong, "the input does not fit a symbol at the level (and version) asked for"},
    {kExitTooLarge, "the output would be larger than the bound (--max-size)"},
    {kExitIo, "the input could not be read or the output not written"},
    {kExitSomeLines, "--batch --keep-going: some lines were written, the others not"},
};

// What became of one picture: kExitOk, or the exit status of what went wrong
// and the message that says it (without the program's name). usage marks a
// refusal that a single run follows with the pointer to --help.
struct Outcome {
    int status = kExitOk;
    std::string message;
    bool usage = false;
};

// Says what went wrong, as Error or UsageError do, and returns the status;
// kExitOk says nothing.
int Report(const Outcome &outcome);

// "vqqrencode: message" on standard error.
void Error(const std::string &message);

// Error(message) and a pointer to --help; returns kExitUsage.
int UsageError(const std::string &message);

// A value as the person wrote it, quoted, for messages.
std::string Shown(const std::string &value);

// An exact count of bytes with its thousands marked: "1,048,832 bytes".
std::string ByteCount(uint64_t bytes);

}  // namespace vqtool

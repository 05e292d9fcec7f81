/*
 * Gets the bytes to encode into data from one of three places, tried in order: the text argument,
 * the named file, then standard input. A TEXT of "-" or a read-from of "-" falls through to the
 * last.
 */
#include "input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform.h"
#include "report.h"

namespace vqtool {
namespace {

// Reads a whole stream, at most kMaxInputBytes + 1 bytes; on failure sets
// error to why (a folder: "Is a directory").
bool ReadAll(std::FILE *in, std::vector<uint8_t> &data, std::string &error) {
    // Appends to data, so the caller passes it in empty. A size above kMaxInputBytes afterwards
    // marks an input longer than the bound.
    uint8_t chunk[4096];
    // Cleared first so that an error left by earlier calls is not reported as this one's.
    errno = 0;
    while (data.size() <= kMaxInputBytes) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
        data.insert(data.end(), chunk, chunk + got);
        if (got < sizeof chunk) break;
    }
    if (!std::ferror(in)) return true;
    error = errno != 0 ? std::strerror(errno) : "the read failed";
    return false;
}

}  // namespace

int ReadInput(const InputSource &source, std::vector<uint8_t> &data) {
    if (source.haveText) {
        data.assign(source.text.begin(), source.text.end());
        return kExitOk;
    }
    if (source.haveReadFrom && source.readFrom != "-") {
        std::FILE *in = OpenFile(source.readFrom, "rb");
        if (in == nullptr) {
            Error("cannot open " + Shown(source.readFrom) + ": " + std::strerror(errno));
            return kExitIo;
        }
        std::string error;
        // ReadAll has already turned errno into text, so closing here, on success and failure
        // alike, cannot change the message.
        const bool ok = ReadAll(in, data, error);
        std::fclose(in);
        if (!ok) {
            Error("cannot read " + Shown(source.readFrom) + ": " + error);
            return kExitIo;
        }
        return kExitOk;
    }
    SetBinary(stdin);
    if (std::string error; !ReadAll(stdin, data, error)) {
        Error("cannot read standard input: " + error);
        return kExitIo;
    }
    return kExitOk;
}

}  // namespace vqtool

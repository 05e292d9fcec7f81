/*
 * Gets the bytes to encode from one source, taking the literal text first, then a named file, then
 * standard input, and turns a failed open or read into a message and kExitIo.
 */
#include "input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "report.h"

namespace vqtool {
namespace {

// Reads a whole stream, at most kMaxInputBytes + 1 bytes.
bool ReadAll(std::FILE *in, std::vector<uint8_t> &data) {
    uint8_t chunk[4096];
    while (data.size() <= kMaxInputBytes) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
        data.insert(data.end(), chunk, chunk + got);
        if (got < sizeof chunk) break;
    }
    // A short read ends the loop both at the end of the stream and on an error; only the error
    // flag tells the two apart.
    return !std::ferror(in);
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
        const bool ok = ReadAll(in, data);
        std::fclose(in);
        if (!ok) {
            Error("cannot read " + Shown(source.readFrom));
            return kExitIo;
        }
        return kExitOk;
    }
    // Comes before the first read: text mode on Windows would turn CRLF into LF and so change the
    // bytes encoded.
    SetBinary(stdin);
    if (!ReadAll(stdin, data)) {
        Error("cannot read standard input");
        return kExitIo;
    }
    return kExitOk;
}

}  // namespace vqtool

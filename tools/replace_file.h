// A file written whole or not at all. The bytes go to a new temporary file
// in the destination's folder; only when all of them are written, flushed and
// on the disk is it renamed over the destination, which until then keeps its
// old bytes. On any failure, and when the writer is dropped without Commit,
// the temporary file is removed. A process killed mid-write leaves the old
// file as it was (and its temporary file, named .NAME.vq-PID-N, beside it).
//
// The destination is the file a path names: for a symbolic link, the file it
// points to (through any chain of links), so that the link stays a link and
// its target is replaced. A replaced file keeps its permission bits (and,
// where the process may, its owner). A destination that exists and is not a
// regular file (a device such as /dev/null, a pipe) is written in place, as
// there is nothing to rename over it.
//
// Windows: the rename is MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH, which replaces the destination in one step; links
// are resolved with GetFinalPathNameByHandleW.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace vqtool {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;
    ~ReplacingFile();

    // Opens the temporary file for the destination path (UTF-8). On failure
    // returns false and sets error to what went wrong, in words.
    bool Open(const std::string &path, std::string &error);

    // The stream to write to, after a successful Open.
    std::FILE *Stream() const { return stream_; }

    // Flushes the stream, brings the file to the disk, closes it and renames
    // it over the destination. On failure returns false, sets error and
    // removes the temporary file; the destination is then as it was.
    bool Commit(std::string &error);

private:
    void Discard();

    std::FILE *stream_ = nullptr;
    std::filesystem::path target_;
    std::filesystem::path temporary_;  // empty when writing in place
};

}  // namespace vqtool

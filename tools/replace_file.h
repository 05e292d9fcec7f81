// A file written whole or not at all: under its name there is only ever the
// old file or the whole new one.
//
// A file that replaces another: the bytes go to a new temporary file in the
// destination's folder; only when all of them are written, flushed and on the
// disk is it renamed over the destination, which until then keeps its old
// bytes. On any failure, and when the writer is dropped without Commit, the
// temporary file is removed. A process killed mid-write leaves the old file as
// it was (and its temporary file, named .NAME.vq-PID-N, beside it).
//
// A new file (nothing of that name yet): there are no old bytes to keep, so it
// is not brought to the disk one file at a time, which costs a millisecond or
// more a file (a run of labels writes thousands); like any file written in
// place, it reaches the disk when the system writes it back. It still appears
// under its name only whole. On Linux it is written as an unnamed file in the
// destination's folder (O_TMPFILE) and linked under its name by Commit, so
// that a killed process leaves nothing at all; elsewhere, and where the file
// system has no unnamed files, through a temporary name as above.
//
// The destination is the file a path names: for a symbolic link, the file it
// points to (through any chain of links), so that the link stays a link and
// its target is replaced. A replaced file keeps its permission bits (and,
// where the process may, its owner). A destination that exists and is not a
// regular file (a device such as /dev/null, a pipe) is written in place, as
// there is nothing to rename over it.
//
// Windows: the rename is MoveFileExW with MOVEFILE_REPLACE_EXISTING (and
// MOVEFILE_WRITE_THROUGH for a replaced file), which replaces the destination
// in one step; links are resolved with GetFinalPathNameByHandleW.
//
// A whole file already in memory has a shorter way in, WriteNew, for the
// destination a batch writes most: a name not taken yet.
//
// Writers of different destinations may run on different threads at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace vqtool {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;
    ~ReplacingFile();

    enum class NewFile {
        kWritten,  // the bytes are under the name
        kFailed,   // the file was named but could not be closed: error says why
        kNotNew    // nothing was written: go the way of Open, a write and Commit
    };

    // Puts bytes under path (UTF-8) when the path names no file yet, with one
    // write and no stream: an unnamed file (O_TMPFILE) in the folder, linked
    // under the name once the bytes are in it, through the folder opened once
    // for as long as the names stay in it. 4 calls to the system for a file,
    // where Open, a write and Commit make 9. kNotNew when the name is taken
    // (a file, a link, a pipe), and on any failure before the name is given,
    // with nothing left behind: the caller then writes the same bytes the
    // other way, which decides what to do with what is there and says what
    // went wrong (a taken name thus costs the bytes written once in vain).
    // On Windows always kNotNew.
    NewFile WriteNew(const std::string &path, std::span<const uint8_t> bytes, std::string &error);

    // Opens the temporary file for the destination path (UTF-8). On failure
    // returns false and sets error to what went wrong, in words.
    bool Open(const std::string &path, std::string &error);

    // The stream to write to, after a successful Open.
    std::FILE *Stream() const { return stream_; }

    // Flushes the stream and puts the file under its name: a replacing file
    // is brought to the disk first and renamed over the destination, a new
    // one is linked or renamed into place. On failure returns false, sets
    // error and removes what was written; the destination is then as it was.
    bool Commit(std::string &error);

private:
    void Discard();
    bool OpenNamed(std::string &error);
    bool LinkUnnamed(std::string &error);
    int Folder(std::string_view folder);
    bool LinkNew(int fd, int folder, const char *name);

    std::FILE *stream_ = nullptr;
    std::filesystem::path target_;
    std::filesystem::path temporary_;  // empty when writing in place or unnamed
    bool replacing_ = false;           // an old file is there: sync before the rename
    bool unnamed_ = false;             // an O_TMPFILE file, linked under its name by Commit
    // WriteNew's folder, open while the names stay in it; "" and -1 before.
    std::string folder_;
    int folderFd_ = -1;
    // Set once linkat has refused AT_EMPTY_PATH, which needs a privilege:
    // the unnamed file is then named through /proc/self/fd.
    bool linkThroughProc_ = false;
};

}  // namespace vqtool

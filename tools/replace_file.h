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
// A batch stages its replacements instead (StageInto): each new file is left
// complete under its temporary name, and CommitStaged then brings them all to
// the disk at once (one syncfs for each file system), renames them over their
// destinations and syncs each folder once. A replaced file is thus still
// never lost, at the cost of one sync for the run rather than two a file.
//
// A file that holds the new bytes already (WriteWhole, on Linux): it is kept,
// with its modification time set to now, as if it had been written; nothing
// is made, synced or renamed. The rules below that refuse a file come first;
// only a regular file of one name, reached without a link, is compared.
//
// A new file (nothing of that name yet): there are no old bytes to keep, so it
// is not brought to the disk one file at a time, which costs a millisecond or
// more a file (a run of labels writes thousands); like any file written in
// place, it reaches the disk when the system writes it back. It still appears
// under its name only whole. On Linux it is written as an unnamed file in the
// destination's folder (O_TMPFILE) and linked under its name, so that a
// killed process leaves nothing at all; elsewhere, and where the file system
// has no unnamed files, through a temporary name as above.
//
// The destination is the file a path names: for a symbolic link, the file it
// points to (through any chain of links, each relative one from the folder of
// its link), so that the link stays a link and its target is replaced. A
// replaced file keeps its permission bits, setuid, setgid and sticky included
// (and, where the process may, its owner); a file with other hard links is
// replaced under this name only, and the other names keep the old bytes. A
// file the process may not write to (read-only, such as mode 0444) is refused
// with its mode named, unless ReplaceReadOnly is set (--force). A destination
// that exists and is not a regular file (a device such as /dev/null, a pipe)
// is written in place, as there is nothing to rename over it.
//
// Windows: the rename is MoveFileExW with MOVEFILE_REPLACE_EXISTING (and
// MOVEFILE_WRITE_THROUGH for a replaced file), which replaces the destination
// in one step; links are resolved with GetFinalPathNameByHandleW. Nothing is
// staged there: each replaced file is moved as it is written.
//
// Writers of different destinations may run on different threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vqtool {

// A replacement written whole under its temporary name, waiting for
// CommitStaged: folder ("" for the working folder) and the two names in it.
struct StagedFile {
    std::string folder;
    std::string temporary;
    std::string name;
    std::size_t line = 0;  // the caller's tag: a batch's line
};

class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;
    ~ReplacingFile();

    // What a failed write leaves at the destination, for its message: the
    // old file as it was, whatever reached a device or pipe written in
    // place, or nothing to say (there was no file, or it was refused, as a
    // read-only one is, before anything was made). Set by WriteWhole and Open.
    enum class Left { kNothing, kOldFile, kInPlace };
    Left Leaves() const { return left_; }

    // --force: replace a file even when the process may not write to it.
    void ReplaceReadOnly(bool replace) { replaceReadOnly_ = replace; }

    // Replacements are appended to staged instead of being synced and
    // renamed one at a time (not on Windows, where this does nothing).
    void StageInto(std::vector<StagedFile> *staged);

    enum class Whole {
        kWritten,  // the bytes are under the name (or staged)
        kFailed,   // refused or failed: error says why, and the destination is as it was
        kOtherWay  // nothing was written: go the way of Open, a write and Commit
    };

    // Puts bytes under path (UTF-8), with one write and no stream, when the
    // path names no file yet or a regular file (not a link): an unnamed file
    // (O_TMPFILE) in the folder, linked under the name once the bytes are in
    // it or, when the name is taken, under a temporary name then renamed over
    // it (or staged); the folder is opened once for as long as the names stay
    // in it. A regular file that holds bytes already is kept and touched
    // (kWritten). A new file costs 4 calls to the system, where Open, a write and
    // Commit make 9. kOtherWay for a link, a pipe or a device, and where the
    // folder has no unnamed files, with nothing left behind: the caller then
    // writes the same bytes the other way. On Windows always kOtherWay.
    Whole WriteWhole(const std::string &path, std::span<const uint8_t> bytes, std::string &error);

    // Opens the temporary file for the destination path (UTF-8). On failure
    // returns false and sets error to what went wrong, in words.
    bool Open(const std::string &path, std::string &error);

    // The stream to write to, after a successful Open.
    std::FILE *Stream() const { return stream_; }

    // Flushes the stream and puts the file under its name: a replacing file
    // is brought to the disk first and renamed over the destination (or
    // staged), a new one is linked or renamed into place. On failure returns
    // false, sets error and removes what was written; the destination is
    // then as it was.
    bool Commit(std::string &error);

private:
    void Discard();
    bool OpenNamed(std::string &error);
    bool LinkUnnamed(std::string &error);
    bool Place(const std::filesystem::path &temporary, std::string &error);
    int Folder(std::string_view folder);
    bool LinkNew(int fd, int folder, const char *name);

    std::FILE *stream_ = nullptr;
    std::filesystem::path target_;
    std::filesystem::path temporary_;  // empty when writing in place or unnamed
    bool replacing_ = false;           // an old file is there: sync before the rename
    bool unnamed_ = false;             // an O_TMPFILE file, linked under its name by Commit
    Left left_ = Left::kNothing;
    bool replaceReadOnly_ = false;
    std::vector<StagedFile> *staged_ = nullptr;
    // WriteWhole's folder, open while the names stay in it; "" and -1 before.
    std::string folder_;
    int folderFd_ = -1;
    // Set once linkat has refused AT_EMPTY_PATH, which needs a privilege:
    // the unnamed file is then named through /proc/self/fd.
    bool linkThroughProc_ = false;
    // Set while WriteWhole keeps finding its names taken (a run over its
    // own files): it then looks at the name before linking.
    bool expectTaken_ = false;
    // The permission bits a new file gets in WriteWhole's folder, once known.
    static constexpr int kModeUnknown = -1;
    int newMode_ = kModeUnknown;
};

// What became of one staged file that could not be put under its name.
struct StagedFailure {
    std::size_t line;
    std::string error;
};

// Puts every staged file under its name: one sync for each file system they
// are on, then the renames in order, then one sync of each folder. A file
// that cannot be renamed is removed (its destination stays as it was) and
// returned; with stopAtFailure the files after it are removed too, not
// renamed, and their lines returned in skipped.
std::vector<StagedFailure> CommitStaged(const std::vector<StagedFile> &staged, bool stopAtFailure,
                                        std::vector<std::size_t> &skipped);

}  // namespace vqtool

#include "replace_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform.h"

namespace vqtool {
namespace {

namespace fs = std::filesystem;

// Attempts at a fresh temporary name before giving up; each one fails only
// when a file of that name exists already.
constexpr int kNameAttempts = 100;

std::string Utf8(const fs::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The folder of a destination as messages show it: "." for the working one.
std::string FolderShown(const std::string &folder) { return "'" + (folder.empty() ? std::string(".") : folder) + "'"; }

std::string FolderNotWritable(const std::string &folder, const std::string &reason) {
    return "the folder " + FolderShown(folder) + " is not writable (" + reason + ")";
}

#if defined(_WIN32)

std::string LastError() { return std::system_category().message(static_cast<int>(GetLastError())); }

unsigned long ProcessId() {
    static const unsigned long id = GetCurrentProcessId();
    return id;
}

// The file the path names once links are followed, or the path itself when
// it names no file yet.
fs::path ResolveLinks(const fs::path &path, std::string &) {
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return path;
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    if (length >= final.size()) {
        final.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(handle);
    if (length == 0 || length >= final.size()) return path;
    final.resize(length);
    // The answer starts with \\?\ (or \\?\UNC\ for a share); the plain form
    // is the one the C runtime's calls take.
    constexpr std::wstring_view kLocal = L"\\\\?\\", kShare = L"\\\\?\\UNC\\";
    if (final.starts_with(kShare)) final.replace(0, kShare.size(), L"\\\\");
    else if (final.starts_with(kLocal)) final.erase(0, kLocal.size());
    return fs::path(final);
}

// Whether the process may replace target: not when it is marked read-only,
// unless force is set. Sets error when it may not.
bool MayReplace(const fs::path &target, bool force, std::string &error) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
    if (force) return true;
    error = "it is read-only (its read-only attribute is set): --force replaces it";
    return false;
}

// A new file of that name, opened for writing; null with error set when it
// cannot be made, and exists set when that is because the name is taken.
std::FILE *CreateNew(const fs::path &path, const fs::path &, bool &exists, std::string &error) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        exists = GetLastError() == ERROR_FILE_EXISTS;
        error = GetLastError() == ERROR_ACCESS_DENIED ? FolderNotWritable(Utf8(path.parent_path()), LastError())
                                                      : LastError();
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd == -1) {
        CloseHandle(handle);
        error = std::strerror(errno);
        return nullptr;
    }
    std::FILE *stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        error = std::strerror(errno);
        _close(fd);
    }
    return stream;
}

bool ToDisk(std::FILE *stream, std::string &error) {
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) != 0) return true;
    error = LastError();
    return false;
}

// A read-only destination (--force) is made writable for the move, and the
// new file read-only after it.
bool RenameOver(const fs::path &from, const fs::path &to, bool replacing, std::string &error) {
    const DWORD attributes = replacing ? GetFileAttributesW(to.c_str()) : INVALID_FILE_ATTRIBUTES;
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) SetFileAttributesW(to.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (replacing ? MOVEFILE_WRITE_THROUGH : 0);
    if (MoveFileExW(from.c_str(), to.c_str(), flags) != 0) {
        if (readOnly) SetFileAttributesW(to.c_str(), attributes);
        return true;
    }
    error = LastError();
    if (readOnly) SetFileAttributesW(to.c_str(), attributes);
    return false;
}

void SyncFolder(const fs::path &) {}

// Windows has no unnamed files: a new file goes through a temporary name.
std::FILE *CreateUnnamed(const fs::path &) { return nullptr; }

bool LinkAt(std::FILE *, const fs::path &, std::string &error, bool &exists) {
    exists = false;
    error = "unnamed files are not supported";
    return false;
}

#else

std::string LastError() { return std::strerror(errno); }

unsigned long ProcessId() {
    // getpid is a call to the system; the process keeps its id.
    static const unsigned long id = static_cast<unsigned long>(getpid());
    return id;
}

// "it is read-only (mode 0444): --force replaces it".
std::string ReadOnly(unsigned mode) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    return std::string("it is read-only (mode ") + octal + "): --force replaces it";
}

// Whether an error of making a file in a folder is the folder's refusal.
bool FolderRefused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Links are followed one at a time, as the kernel does, at most this many.
constexpr int kMostLinks = 40;

fs::path ResolveLinks(const fs::path &path, std::string &error) {
    fs::path at = path;
    for (int hop = 0; hop < kMostLinks; ++hop) {
        std::error_code ec;
        if (fs::symlink_status(at, ec).type() != fs::file_type::symlink) return at;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) {
            error = ec.message();
            return {};
        }
        // A relative target is read from the link's own folder.
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    error = std::strerror(ELOOP);
    return {};
}

constexpr mode_t kPermissionBits = 07777;

// Whether the file name in folder at may be replaced: force says so, or
// the process may write to it (its mode and owner) and some write bit is
// set, so that a file of mode 0444 is read-only for root too.
bool MayReplaceAt(int at, const char *name, const struct stat &old, bool force, std::string &error) {
    constexpr mode_t kWriteBits = 0222;
    const bool owned = old.st_uid == geteuid() && (old.st_mode & S_IWUSR) != 0;
    const bool writable = owned || ((old.st_mode & kWriteBits) != 0 &&
                                    (faccessat(at, name, W_OK, AT_EACCESS) == 0 || errno != EACCES));
    if (force || writable) return true;
    error = ReadOnly(old.st_mode & kPermissionBits);
    return false;
}

bool MayReplace(const fs::path &target, bool force, std::string &error) {
    struct stat old {};
    if (stat(target.c_str(), &old) != 0) return true;
    return MayReplaceAt(AT_FDCWD, target.c_str(), old, force, error);
}

// Gives the new file fd the owner and mode of the file it replaces. Either may
// be refused (another's file, an unwilling filesystem): the new file is then
// ours, with the mode fopen would give it. fchown clears setuid and setgid,
// so the mode is set after it; a file that is ours already needs no fchown.
void TakeOwnerAndMode(int fd, const struct stat &old) {
    const bool ours = old.st_uid == geteuid() && old.st_gid == getegid();
    if (ours || fchown(fd, old.st_uid, old.st_gid) == 0 || old.st_uid == geteuid())
        fchmod(fd, old.st_mode & kPermissionBits);
}

std::FILE *CreateNew(const fs::path &path, const fs::path &target, bool &exists, std::string &error) {
    // 0666 less the umask, as fopen would make it.
    constexpr mode_t kNewFileMode = 0666;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd == -1) {
        exists = errno == EEXIST;
        error = FolderRefused(errno) ? FolderNotWritable(Utf8(path.parent_path()), LastError()) : LastError();
        return nullptr;
    }
    struct stat old {};
    if (stat(target.c_str(), &old) == 0) TakeOwnerAndMode(fd, old);
    std::FILE *stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        error = LastError();
        close(fd);
        unlink(path.c_str());
    }
    return stream;
}

bool ToDisk(std::FILE *stream, std::string &error) {
    if (fsync(fileno(stream)) == 0) return true;
    error = LastError();
    return false;
}

bool RenameOver(const fs::path &from, const fs::path &to, bool, std::string &error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = LastError();
    return false;
}

// The file's name under /proc/self/fd, through which linkat names an unnamed
// file without the privilege that AT_EMPTY_PATH needs.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file in folder (O_TMPFILE), open for writing; null where the
// file system has none, or where /proc is not there to name it by.
std::FILE *CreateUnnamed(const fs::path &folder) {
    constexpr mode_t kNewFileMode = 0666;
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
    if (fd == -1) return nullptr;
    std::FILE *stream = access(DescriptorPath(fd).c_str(), F_OK) == 0 ? fdopen(fd, "wb") : nullptr;
    if (stream == nullptr) close(fd);
    return stream;
}

// Gives the unnamed file of stream the name path; exists is set when that
// name is taken.
bool LinkAt(std::FILE *stream, const fs::path &path, std::string &error, bool &exists) {
    if (linkat(AT_FDCWD, DescriptorPath(fileno(stream)).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    exists = errno == EEXIST;
    error = FolderRefused(errno) ? FolderNotWritable(Utf8(path.parent_path()), LastError()) : LastError();
    return false;
}

// The rename itself reaches the disk with the folder's entry; a folder that
// cannot be opened or synced leaves it to the system.
void SyncFolder(const fs::path &folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1) return;
    fsync(fd);
    close(fd);
}

#endif

// .NAME.vq-PID-: the start of each temporary name for a file called name.
std::string TemporaryStem(const std::string &name) {
    return "." + name + ".vq-" + std::to_string(ProcessId()) + "-";
}

}  // namespace

ReplacingFile::~ReplacingFile() {
    Discard();
#if !defined(_WIN32)
    if (folderFd_ != -1) close(folderFd_);
#endif
}

void ReplacingFile::StageInto(std::vector<StagedFile> *staged) {
#if defined(_WIN32)
    (void)staged;
#else
    staged_ = staged;
#endif
}

void ReplacingFile::Discard() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    unnamed_ = false;
    if (!temporary_.empty()) {
        std::error_code ec;
        fs::remove(temporary_, ec);
        temporary_.clear();
    }
}

bool ReplacingFile::OpenNamed(std::string &error) {
    const std::string stem = TemporaryStem(Utf8(target_.filename()));
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const fs::path candidate = target_.parent_path() / FsPath(stem + std::to_string(attempt));
        bool exists = false;
        stream_ = CreateNew(candidate, target_, exists, error);
        if (stream_ != nullptr) {
            temporary_ = candidate;
            return true;
        }
        if (!exists) return false;
    }
    return false;
}

bool ReplacingFile::Open(const std::string &path, std::string &error) {
    Discard();
    replacing_ = false;
    left_ = Left::kNothing;
    // What the path leads to, through links as the system follows them: only
    // a regular file (or none yet) is replaced. /dev/null leads to a device,
    // which has no name to rename over.
    std::error_code ec;
    const fs::file_status status = fs::status(FsPath(path), ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        left_ = Left::kInPlace;
        stream_ = OpenFile(path, "wb");
        if (stream_ == nullptr) error = std::strerror(errno);
        return stream_ != nullptr;
    }
    target_ = ResolveLinks(FsPath(path), error);
    if (target_.empty()) return false;
    replacing_ = fs::exists(status);
    if (replacing_) {
        left_ = Left::kOldFile;
        if (!MayReplace(target_, replaceReadOnly_, error)) {
            left_ = Left::kNothing;
            return false;
        }
    } else {
        stream_ = CreateUnnamed(target_.parent_path());
        unnamed_ = stream_ != nullptr;
        if (unnamed_) return true;
    }
    return OpenNamed(error);
}

// Links the unnamed file under the destination's name; when a file of that
// name has appeared meanwhile, the new one replaces it as any replacing file
// does: under a temporary name, on the disk (or staged), then renamed.
bool ReplacingFile::LinkUnnamed(std::string &error) {
    bool exists = false;
    if (LinkAt(stream_, target_, error, exists)) return true;
    if (!exists) return false;
    replacing_ = true;
    left_ = Left::kOldFile;
    const std::string stem = TemporaryStem(Utf8(target_.filename()));
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const fs::path candidate = target_.parent_path() / FsPath(stem + std::to_string(attempt));
        if (LinkAt(stream_, candidate, error, exists)) {
            temporary_ = candidate;
            return staged_ != nullptr || ToDisk(stream_, error);
        }
        if (!exists) return false;
    }
    return false;
}

// The closed temporary file under the destination's name: staged, or renamed
// over it (and the folder synced when it replaced a file).
bool ReplacingFile::Place(const fs::path &temporary, std::string &error) {
    if (staged_ != nullptr && replacing_) {
        staged_->push_back({Utf8(target_.parent_path()), Utf8(temporary.filename()), Utf8(target_.filename()), 0});
        return true;
    }
    if (!RenameOver(temporary, target_, replacing_, error)) return false;
    if (replacing_) SyncFolder(target_.parent_path());
    return true;
}

#if defined(_WIN32)

ReplacingFile::Whole ReplacingFile::WriteWhole(const std::string &, std::span<const uint8_t>, std::string &) {
    return Whole::kOtherWay;
}

#else

namespace {

// Folder's answer when the folder cannot be opened.
constexpr int kNoFolder = -1;

// All of bytes to fd, through short writes and interruptions.
bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Whether fd, open on a file of bytes.size() bytes, holds exactly bytes: it
// is read a chunk at a time, one byte past the end included, so that a file
// that grew since it was looked at differs.
bool HoldsExactly(int fd, std::span<const uint8_t> bytes) {
    constexpr std::size_t kChunk = 16384;
    uint8_t chunk[kChunk];
    for (;;) {
        const ssize_t got = read(fd, chunk, kChunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return bytes.empty();
        const std::size_t length = static_cast<std::size_t>(got);
        if (length > bytes.size() || std::memcmp(chunk, bytes.data(), length) != 0) return false;
        bytes = bytes.subspan(length);
    }
}

// Whether the regular file name in folder at (old: its lstat) holds exactly
// bytes, and has been kept: its times set to now (futimens), as a write
// would set them. A replacement costs a sync and a rename, and the old file's
// freeing, which on a file system that discards freed blocks waits on the
// disk. Only a file of one name (a hard-linked one is split from its other
// names, as any replaced file is) and of the same size is read, through the
// name itself without following a link (O_NOFOLLOW; O_NONBLOCK, should a
// pipe have taken the name meanwhile), and only when the descriptor leads to
// the file that was looked at. A file that cannot be touched (another's, with
// --force) is replaced.
bool KeepSame(int at, const char *name, const struct stat &old, std::span<const uint8_t> bytes) {
    if (old.st_nlink != 1 || old.st_size < 0 || static_cast<std::size_t>(old.st_size) != bytes.size()) return false;
    const int fd = openat(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd == -1) return false;
    struct stat opened {};
    const bool same = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == old.st_dev &&
                      opened.st_ino == old.st_ino && HoldsExactly(fd, bytes) && futimens(fd, nullptr) == 0;
    close(fd);
    return same;
}

}  // namespace

// The folder of WriteWhole's names as a descriptor to make and name files
// relative to, without walking its path again: AT_FDCWD for "" (the working
// folder), otherwise the one open already when it is the same folder as the
// last time. A folder that is a symbolic link is followed.
int ReplacingFile::Folder(std::string_view folder) {
    if (folder.empty()) return AT_FDCWD;
    if (folderFd_ != -1 && folder == folder_) return folderFd_;
    if (folderFd_ != -1) close(folderFd_);
    newMode_ = kModeUnknown;
    folder_.assign(folder);
    folderFd_ = open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ == -1) folder_.clear();
    return folderFd_ == -1 ? kNoFolder : folderFd_;
}

// Names the unnamed file fd name in folder: with AT_EMPTY_PATH, which takes
// no path walk, where the process has the privilege it needs, otherwise
// through /proc/self/fd, whose entry is a link to the file and is followed.
bool ReplacingFile::LinkNew(int fd, int folder, const char *name) {
    if (!linkThroughProc_) {
        if (linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return true;
        // Refused for want of the privilege (ENOENT, as the kernel says
        // it; EPERM or EINVAL where a system refuses the flag otherwise).
        if (errno != ENOENT && errno != EINVAL && errno != EPERM) return false;
        linkThroughProc_ = true;
    }
    return linkat(AT_FDCWD, DescriptorPath(fd).c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0;
}

ReplacingFile::Whole ReplacingFile::WriteWhole(const std::string &path, std::span<const uint8_t> bytes,
                                               std::string &error) {
    Discard();
    left_ = Left::kNothing;
    const std::size_t slash = path.rfind('/');
    const std::string_view folder = slash == std::string::npos ? std::string_view()
                                    : slash == 0               ? std::string_view("/")
                                                               : std::string_view(path).substr(0, slash);
    const char *name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    if (*name == '\0') return Whole::kOtherWay;
    const int at = Folder(folder);
    if (at == kNoFolder) {
        error = LastError();
        return Whole::kFailed;
    }
    // A run over files of its own last time finds each name taken: after one
    // taken name the next is looked at first, rather than found taken by a
    // link that fails, and one that holds the bytes already is kept before
    // any new file is made.
    struct stat old {};
    bool taken = false;
    if (expectTaken_) {
        taken = fstatat(at, name, &old, AT_SYMLINK_NOFOLLOW) == 0;
        expectTaken_ = taken;
    }
    // kWritten when the regular file there may be replaced and holds the
    // bytes already, kFailed when it may not be replaced, kOtherWay when it
    // is to be replaced.
    const auto keepOrRefuse = [&]() {
        left_ = Left::kOldFile;
        if (!MayReplaceAt(at, name, old, replaceReadOnly_, error)) {
            left_ = Left::kNothing;
            return Whole::kFailed;
        }
        return KeepSame(at, name, old, bytes) ? Whole::kWritten : Whole::kOtherWay;
    };
    if (taken && !S_ISREG(old.st_mode)) return Whole::kOtherWay;
    if (taken)
        if (const Whole kept = keepOrRefuse(); kept != Whole::kOtherWay) return kept;
    // 0666 less the umask, as fopen would make it.
    constexpr mode_t kNewFileMode = 0666;
    const int fd = openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
    if (fd == -1) return Whole::kOtherWay;
    // Until it is linked the file has no name: closing it drops it.
    if (!WriteAll(fd, bytes)) {
        close(fd);
        return Whole::kOtherWay;
    }
    if (!taken) {
        if (LinkNew(fd, at, name)) {
            if (close(fd) == 0) return Whole::kWritten;
            error = LastError();
            return Whole::kFailed;
        }
        taken = errno == EEXIST && fstatat(at, name, &old, AT_SYMLINK_NOFOLLOW) == 0;
        expectTaken_ = taken;
        if (taken && S_ISREG(old.st_mode)) {
            if (const Whole kept = keepOrRefuse(); kept != Whole::kOtherWay) {
                close(fd);
                return kept;
            }
        }
    }
    if (!taken || !S_ISREG(old.st_mode)) {
        close(fd);
        return Whole::kOtherWay;
    }
    // A regular file is there, with other bytes: the new ones, under a
    // temporary name, take its place.
    // The mode new files get in this folder (0666 less the umask, or what
    // a default ACL gives), learnt once: a file of that mode needs no fchmod.
    if (newMode_ == kModeUnknown) {
        struct stat made {};
        if (fstat(fd, &made) == 0) newMode_ = static_cast<int>(made.st_mode & kPermissionBits);
    }
    const bool sameOwner = old.st_uid == geteuid() && old.st_gid == getegid();
    if (!sameOwner || static_cast<int>(old.st_mode & kPermissionBits) != newMode_) TakeOwnerAndMode(fd, old);
    const std::string stem = TemporaryStem(name);
    std::string temporary;
    bool linked = false;
    for (int attempt = 0; attempt < kNameAttempts && !linked; ++attempt) {
        temporary = stem + std::to_string(attempt);
        linked = LinkNew(fd, at, temporary.c_str());
        if (!linked && errno != EEXIST) break;
    }
    if (!linked) {
        error = FolderRefused(errno) ? FolderNotWritable(std::string(folder), LastError()) : LastError();
        close(fd);
        return Whole::kFailed;
    }
    if (staged_ == nullptr && fsync(fd) != 0) {
        error = LastError();
        close(fd);
        unlinkat(at, temporary.c_str(), 0);
        return Whole::kFailed;
    }
    if (close(fd) != 0) {
        error = LastError();
        unlinkat(at, temporary.c_str(), 0);
        return Whole::kFailed;
    }
    if (staged_ != nullptr) {
        staged_->push_back({std::string(folder), temporary, name, 0});
        return Whole::kWritten;
    }
    if (renameat(at, temporary.c_str(), at, name) != 0) {
        error = LastError();
        unlinkat(at, temporary.c_str(), 0);
        return Whole::kFailed;
    }
    SyncFolder(FsPath(folder.empty() ? std::string(".") : std::string(folder)));
    return Whole::kWritten;
}

#endif

bool ReplacingFile::Commit(std::string &error) {
    bool ok = std::fflush(stream_) == 0;
    if (!ok) error = std::strerror(errno);
    if (ok && replacing_ && !temporary_.empty() && staged_ == nullptr) ok = ToDisk(stream_, error);
    if (ok && unnamed_) ok = LinkUnnamed(error);
    unnamed_ = false;
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (ok && closed != 0) {
        ok = false;
        error = std::strerror(errno);
    }
    if (ok && !temporary_.empty()) {
        ok = Place(temporary_, error);
        if (ok) temporary_.clear();
    }
    if (!ok) Discard();
    return ok;
}

#if defined(_WIN32)

// Nothing is staged on Windows.
std::vector<StagedFailure> CommitStaged(const std::vector<StagedFile> &, bool, std::vector<std::size_t> &) {
    return {};
}

#else

namespace {

// The folders of staged files, each opened once.
class Folders {
public:
    ~Folders() {
        for (auto &[name, fd] : open_)
            if (fd != AT_FDCWD && fd >= 0) close(fd);
    }
    // A descriptor of folder, or -1 with errno set.
    int Of(const std::string &folder) {
        if (folder.empty()) return AT_FDCWD;
        for (auto &[name, fd] : open_)
            if (name == folder) return fd;
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) open_.emplace_back(folder, fd);
        return fd;
    }
    const std::vector<std::pair<std::string, int>> &All() const { return open_; }

private:
    std::vector<std::pair<std::string, int>> open_;
};

}  // namespace

std::vector<StagedFailure> CommitStaged(const std::vector<StagedFile> &staged, bool stopAtFailure,
                                        std::vector<std::size_t> &skipped) {
    std::vector<StagedFailure> failures;
    if (staged.empty()) return failures;
    Folders folders;
    // One sync for each file system: syncfs writes every file of it to the
    // disk, the staged ones among them. A failure to sync fails them all.
    std::set<dev_t> synced;
    std::set<std::string> seen;
    std::string syncError;
    for (const StagedFile &file : staged) {
        if (!seen.insert(file.folder).second) continue;
        const int at = folders.Of(file.folder);
        struct stat folder {};
        if (at == -1 || fstatat(at, ".", &folder, 0) != 0) continue;  // the rename says why
        if (!synced.insert(folder.st_dev).second) continue;
        const int fd = openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd == -1 || syncfs(fd) != 0) syncError = LastError();
        if (fd != -1) close(fd);
    }
    bool stopped = false;
    for (const StagedFile &file : staged) {
        const int at = folders.Of(file.folder);
        if (stopped) {
            unlinkat(at, file.temporary.c_str(), 0);
            skipped.push_back(file.line);
            continue;
        }
        std::string error = syncError;
        if (error.empty() && (at == -1 || renameat(at, file.temporary.c_str(), at, file.name.c_str()) != 0))
            error = LastError();
        if (error.empty()) continue;
        if (at != -1) unlinkat(at, file.temporary.c_str(), 0);
        failures.push_back({file.line, error});
        stopped = stopAtFailure;
    }
    // The renames reach the disk with their folders' entries.
    for (const auto &[name, fd] : folders.All()) fsync(fd);
    if (std::any_of(staged.begin(), staged.end(), [](const StagedFile &f) { return f.folder.empty(); }))
        SyncFolder(".");
    return failures;
}

#endif

}  // namespace vqtool

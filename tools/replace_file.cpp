#include "replace_file.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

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

#if defined(_WIN32)

std::string LastError() { return std::system_category().message(static_cast<int>(GetLastError())); }

unsigned long ProcessId() { return GetCurrentProcessId(); }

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

// A new file of that name, opened for writing; null with error set when it
// cannot be made, and exists set when that is because the name is taken.
std::FILE *CreateNew(const fs::path &path, const fs::path &, bool &exists, std::string &error) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        exists = GetLastError() == ERROR_FILE_EXISTS;
        error = LastError();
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

bool RenameOver(const fs::path &from, const fs::path &to, bool replacing, std::string &error) {
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (replacing ? MOVEFILE_WRITE_THROUGH : 0);
    if (MoveFileExW(from.c_str(), to.c_str(), flags) != 0) return true;
    error = LastError();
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

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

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
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    error = std::strerror(ELOOP);
    return {};
}

std::FILE *CreateNew(const fs::path &path, const fs::path &target, bool &exists, std::string &error) {
    // 0666 less the umask, as fopen would make it; a file replaced keeps its
    // own mode and, where we may, its owner.
    constexpr mode_t kNewFileMode = 0666;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd == -1) {
        exists = errno == EEXIST;
        error = LastError();
        return nullptr;
    }
    struct stat old {};
    if (stat(target.c_str(), &old) == 0) {
        constexpr mode_t kPermissionBits = 07777;
        // Either may be refused (another's file, an unwilling filesystem):
        // the new file is then ours, with the mode fopen would give it.
        if (fchown(fd, old.st_uid, old.st_gid) == 0 || old.st_uid == geteuid()) fchmod(fd, old.st_mode & kPermissionBits);
    }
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
    error = LastError();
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

}  // namespace

ReplacingFile::~ReplacingFile() {
    Discard();
#if !defined(_WIN32)
    if (folderFd_ != -1) close(folderFd_);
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

namespace {

// .NAME.vq-PID-: the start of each temporary name for target.
std::string TemporaryStem(const fs::path &target) {
    std::string stem = ".";
    stem += Utf8(target.filename());
    stem += ".vq-";
    stem += std::to_string(ProcessId());
    stem += '-';
    return stem;
}

}  // namespace

bool ReplacingFile::OpenNamed(std::string &error) {
    const std::string stem = TemporaryStem(target_);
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
    // What the path leads to, through links as the system follows them: only
    // a regular file (or none yet) is replaced. /dev/stdout on a pipe leads to
    // a pipe, which has no name to rename over.
    std::error_code ec;
    const fs::file_status status = fs::status(FsPath(path), ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        stream_ = OpenFile(path, "wb");
        if (stream_ == nullptr) error = std::strerror(errno);
        return stream_ != nullptr;
    }
    target_ = ResolveLinks(FsPath(path), error);
    if (target_.empty()) return false;
    replacing_ = fs::exists(status);
    if (!replacing_) {
        stream_ = CreateUnnamed(target_.parent_path());
        unnamed_ = stream_ != nullptr;
        if (unnamed_) return true;
    }
    return OpenNamed(error);
}

// Links the unnamed file under the destination's name; when a file of that
// name has appeared meanwhile, the new one replaces it as any replacing file
// does: under a temporary name, on the disk, then renamed.
bool ReplacingFile::LinkUnnamed(std::string &error) {
    bool exists = false;
    if (LinkAt(stream_, target_, error, exists)) return true;
    if (!exists) return false;
    replacing_ = true;
    const std::string stem = TemporaryStem(target_);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const fs::path candidate = target_.parent_path() / FsPath(stem + std::to_string(attempt));
        if (LinkAt(stream_, candidate, error, exists)) {
            temporary_ = candidate;
            return ToDisk(stream_, error);
        }
        if (!exists) return false;
    }
    return false;
}

#if defined(_WIN32)

ReplacingFile::NewFile ReplacingFile::WriteNew(const std::string &, std::span<const uint8_t>, std::string &) {
    return NewFile::kNotNew;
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

}  // namespace

// The folder of WriteNew's names as a descriptor to make and name files
// relative to, without walking its path again: AT_FDCWD for "" (the working
// folder), otherwise the one open already when it is the same folder as the
// last time.
int ReplacingFile::Folder(std::string_view folder) {
    if (folder.empty()) return AT_FDCWD;
    if (folderFd_ != -1 && folder == folder_) return folderFd_;
    if (folderFd_ != -1) close(folderFd_);
    folder_.assign(folder);
    folderFd_ = open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folderFd_ == -1 ? kNoFolder : folderFd_;
}

// Names the unnamed file fd name in folder: with AT_EMPTY_PATH, which takes
// no path walk, where the process has the privilege it needs, otherwise
// through /proc/self/fd.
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

ReplacingFile::NewFile ReplacingFile::WriteNew(const std::string &path, std::span<const uint8_t> bytes,
                                               std::string &error) {
    Discard();
    const std::size_t slash = path.rfind('/');
    const std::string_view folder = slash == std::string::npos ? std::string_view()
                                    : slash == 0               ? std::string_view("/")
                                                               : std::string_view(path).substr(0, slash);
    const char *name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    if (*name == '\0') return NewFile::kNotNew;
    const int at = Folder(folder);
    if (at == kNoFolder) return NewFile::kNotNew;
    // 0666 less the umask, as fopen would make it.
    constexpr mode_t kNewFileMode = 0666;
    const int fd = openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
    if (fd == -1) return NewFile::kNotNew;
    // Until it is linked the file has no name: closing it drops it.
    if (!WriteAll(fd, bytes) || !LinkNew(fd, at, name)) {
        close(fd);
        return NewFile::kNotNew;
    }
    if (close(fd) == 0) return NewFile::kWritten;
    error = LastError();
    return NewFile::kFailed;
}

#endif

bool ReplacingFile::Commit(std::string &error) {
    bool ok = std::fflush(stream_) == 0;
    if (!ok) error = std::strerror(errno);
    if (ok && replacing_ && !temporary_.empty()) ok = ToDisk(stream_, error);
    if (ok && unnamed_) ok = LinkUnnamed(error);
    unnamed_ = false;
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (ok && closed != 0) {
        ok = false;
        error = std::strerror(errno);
    }
    if (ok && !temporary_.empty()) {
        ok = RenameOver(temporary_, target_, replacing_, error);
        if (ok) {
            temporary_.clear();
            if (replacing_) SyncFolder(target_.parent_path());
        }
    }
    if (!ok) Discard();
    return ok;
}

}  // namespace vqtool

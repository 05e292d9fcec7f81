/*
 * Gives the rest of the tool one set of functions over Windows and POSIX, the branch being picked
 * at compile time by _WIN32. OwnDescriptor and OpenDescriptor belong together: the first gets a
 * number from the path's text alone, the second makes a separate stream on that number and is
 * where a closed descriptor shows up. On Windows the first answers -1 for any path.
 */
#include "platform.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#endif

#include <bit>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <system_error>
#include <thread>

namespace vqtool {

#if defined(_WIN32)
std::wstring Widen(const std::string &utf8) {
    // MultiByteToWideChar treats a length of 0 as an error, so the empty string is answered here.
    if (utf8.empty()) return {};
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), count);
    return wide;
}

std::string Narrow(const wchar_t *wide) {
    // With length -1 the count includes the closing NUL: "ab" gives 3, and pop_back trims the
    // result to 2. A count of 1 is an empty string and 0 a failure; both return "".
    const int count = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (count <= 1) return {};
    std::string utf8(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), count, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}
#endif

std::FILE *OpenFile(const std::string &path, const char *mode) {
#if defined(_WIN32)
    return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::filesystem::path FsPath(const std::string &utf8) {
    // char8_t marks the bytes as UTF-8; from plain char, Windows would read them in its own code
    // page.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t *>(utf8.data()), utf8.size()));
}

std::string Utf8Of(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string StandardInputPath() {
#if defined(_WIN32)
    return {};
#else
    return "/dev/stdin";
#endif
}

bool IsTerminal(std::FILE *stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

unsigned UsableCores() {
    unsigned cores = 0;
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    // One bit stands for each processor, so a mask of binary 1011 gives 3. If the call fails,
    // cores stays 0 and the fallback below decides.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0)
        cores = static_cast<unsigned>(std::popcount(static_cast<uintptr_t>(process)));
#else
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
#endif
    if (cores == 0) cores = std::thread::hardware_concurrency();
    // hardware_concurrency may itself return 0 when it cannot tell.
    return cores == 0 ? 1 : cores;
}

#if defined(_WIN32)
int OwnDescriptor(const std::string &) { return -1; }

std::FILE *OpenDescriptor(int) {
    errno = EBADF;
    return nullptr;
}
#else
namespace {

// The descriptor number of digits, or -1.
int DescriptorNumber(std::string_view digits) {
    int fd = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    // The whole text must be a number: "3" gives 3, while "", "3x" and a value too large for int
    // give -1. "-1" parses but fails the fd >= 0 test.
    return ec == std::errc() && end == digits.data() + digits.size() && fd >= 0 ? fd : -1;
}

}  // namespace

int OwnDescriptor(const std::string &path) {
    static constexpr std::string_view kStandard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    // The index in kStandard is the descriptor number, so the order of the names matters.
    for (int fd = 0; fd < 3; ++fd)
        if (path == kStandard[fd]) return fd;
    const std::string_view text(path);
    constexpr std::string_view kDevFd = "/dev/fd/", kProc = "/proc/", kFd = "/fd/";
    if (text.starts_with(kDevFd)) return DescriptorNumber(text.substr(kDevFd.size()));
    if (!text.starts_with(kProc)) return -1;
    const std::string_view rest = text.substr(kProc.size());
    const std::size_t slash = rest.find('/');
    // For "/proc/self/fd/3" rest is "self/fd/3" and slash is 4; the digits then start at 4 + 4 =
    // 8.
    if (slash == std::string_view::npos || !rest.substr(slash).starts_with(kFd)) return -1;
    const std::string_view process = rest.substr(0, slash);
    // Another process's number names that process's descriptors, not ours.
    if (process != "self" && process != "thread-self" && process != std::to_string(getpid())) return -1;
    return DescriptorNumber(rest.substr(slash + kFd.size()));
}

std::FILE *OpenDescriptor(int fd) {
    // The duplicate shares fd's file offset and append mode, and is closed on exec.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy == -1) return nullptr;
    // From here fclose on the stream closes the duplicate; "wb" does not truncate under fdopen.
    std::FILE *stream = fdopen(copy, "wb");
    if (stream == nullptr) close(copy);
    return stream;
}
#endif

void SetBinary(std::FILE *stream) {
#if defined(_WIN32)
    // In text mode each byte 0x0A would go out as 0x0D 0x0A and damage a picture.
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

}  // namespace vqtool

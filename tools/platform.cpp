/*
 * Converts names between UTF-8 and UTF-16, opens files, and asks about terminals and processors,
 * with the Windows or POSIX branch chosen at compile time.
 */
#include "platform.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

#include <bit>
#include <thread>

namespace vqtool {

#if defined(_WIN32)
// The first call measures and the second fills. The length is passed, so count includes no NUL; an
// empty string returns early because the call rejects a length of 0.
std::wstring Widen(const std::string &utf8) {
    if (utf8.empty()) return {};
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), count);
    return wide;
}

std::string Narrow(const wchar_t *wide) {
    // With -1 the count includes the NUL: "ab" gives 3, and pop_back leaves 2. A count of 1 means
    // an empty string, 0 a failure.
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
    // The char8_t type makes path read the bytes as UTF-8, not in the system's narrow encoding.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t *>(utf8.data()), utf8.size()));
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
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0)
        cores = static_cast<unsigned>(std::popcount(static_cast<uintptr_t>(process)));
#else
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
#endif
    // Still 0 when the mask could not be read; hardware_concurrency may return 0 too, hence the
    // floor of 1.
    if (cores == 0) cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

void SetBinary(std::FILE *stream) {
#if defined(_WIN32)
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

}  // namespace vqtool

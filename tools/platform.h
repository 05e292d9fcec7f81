// The few places where Windows and POSIX differ for vqqrencode: file names are
// UTF-8 everywhere in the tool and UTF-16 only at the Windows calls.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace vqtool {

#if defined(_WIN32)
std::wstring Widen(const std::string &utf8);
std::string Narrow(const wchar_t *wide);
#endif

// Opens a file named in UTF-8, as std::fopen does.
std::FILE *OpenFile(const std::string &path, const char *mode);

// A file name in UTF-8 as a path, and back.
std::filesystem::path FsPath(const std::string &utf8);
std::string Utf8Of(const std::filesystem::path &path);

// A name that standard input's file is reached by ("/dev/stdin"); "" where
// there is none (Windows).
std::string StandardInputPath();

bool IsTerminal(std::FILE *stream);

// The processors this process may run on (its affinity mask), at least 1.
unsigned UsableCores();

// The descriptor a path names when it is one of the process's own:
// /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N and
// /proc/PID/fd/N with this process's PID; -1 for any other path (and on
// Windows, which has no such names). Whether N is open is not checked.
int OwnDescriptor(const std::string &path);

// A stream of its own (a duplicate) on descriptor fd, for writing; null
// with errno set when fd is not open.
std::FILE *OpenDescriptor(int fd);

// Windows: no newline translation on the stream; elsewhere nothing to do.
void SetBinary(std::FILE *stream);

}  // namespace vqtool

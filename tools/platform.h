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

// A file name in UTF-8 as a path.
std::filesystem::path FsPath(const std::string &utf8);

bool IsTerminal(std::FILE *stream);

// The processors this process may run on (its affinity mask), at least 1.
unsigned UsableCores();

// Windows: no newline translation on the stream; elsewhere nothing to do.
void SetBinary(std::FILE *stream);

}  // namespace vqtool

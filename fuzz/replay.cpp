// Replays fuzz inputs without libFuzzer: fuzz_replay encode|to_image PATH...
// Each PATH is an input file or a folder of them (taken in name order). For
// each input it prints one line:
//   name result width height digest
// or "name skipped" for an input that asks for more storage than a run may
// use. A broken promise aborts the program.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

int main(int argc, char **argv) {
    if (argc < 3 || (std::strcmp(argv[1], "encode") != 0 && std::strcmp(argv[1], "to_image") != 0)) {
        std::fprintf(stderr, "usage: fuzz_replay encode|to_image PATH...\n");
        return 2;
    }
    const bool encode = std::strcmp(argv[1], "encode") == 0;
    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) {
        const fs::path path(argv[i]);
        if (fs::is_directory(path)) {
            for (const fs::directory_entry &e : fs::directory_iterator(path)) {
                if (e.is_regular_file()) inputs.push_back(e.path());
            }
        } else if (fs::is_regular_file(path)) {
            inputs.push_back(path);
        } else {
            std::fprintf(stderr, "fuzz_replay: no input at %s\n", argv[i]);
            return 2;
        }
    }
    std::sort(inputs.begin(), inputs.end(), [](const fs::path &a, const fs::path &b) {
        return a.filename().string() < b.filename().string();
    });
    for (const fs::path &path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const CaseReport r = encode ? RunEncodeCase(bytes.data(), bytes.size()) : RunToImageCase(bytes.data(), bytes.size());
        const std::string name = path.filename().string();
        if (!r.ran) {
            std::printf("%s skipped\n", name.c_str());
            continue;
        }
        std::printf("%s %d %u %u %08x%08x\n", name.c_str(), static_cast<int>(r.result), static_cast<unsigned>(r.width),
                    static_cast<unsigned>(r.height), static_cast<unsigned>(r.digest >> 32),
                    static_cast<unsigned>(r.digest & 0xFFFFFFFFu));
    }
    return 0;
}

#!/usr/bin/env bash
# Installs what the tests need, builds the native, the portable, the 32-bit
# and the 64-bit Windows build and runs every test of each, then the native suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, both fuzz targets for a
# bounded time and the thread test under ThreadSanitizer. Exit status 0 only
# when everything passed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
cmake --preset native
cmake --build --preset native -j "$jobs"
ctest --preset native

# No vector instructions of ours: the plain path that other processors and
# compilers fall back to.
cmake --preset portable
cmake --build --preset portable -j "$jobs"
ctest --preset portable

cmake --preset mingw
cmake --build --preset mingw -j "$jobs"
ctest --preset mingw

cmake --preset mingw64
cmake --build --preset mingw64 -j "$jobs"
ctest --preset mingw64

# The Windows folder with both halves, as scripts/windows-package.sh packs it.
bash examples/check_windows_folder.sh build/windows-check build/mingw build/mingw64

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan
bash scripts/fuzz.sh

cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan

#!/usr/bin/env bash
# Installs what the tests need, builds the native and the Windows build and
# runs every test of both. Exit status 0 only when everything passed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
cmake --preset native
cmake --build --preset native -j "$jobs"
ctest --preset native

cmake --preset mingw
cmake --build --preset mingw -j "$jobs"
ctest --preset mingw

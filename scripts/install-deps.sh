#!/usr/bin/env bash
# Installs every Debian package the builds and tests need (Debian 12).
# As root it installs them; otherwise it prints the commands to run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev googletest libbenchmark-dev
  g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686
  g++-mingw-w64-x86-64 mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  wine wine32 wine64
  libzbar-dev zbar-tools libzxing-dev
  valgrind
  libpng-dev libz-mingw-w64-dev librsvg2-bin llvm groff-base
  clang libclang-rt-14-dev
)

exec bash "$(dirname "$0")/ensure-packages.sh" --i386 "${packages[@]}"

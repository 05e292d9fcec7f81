#!/usr/bin/env bash
# Installs the Debian packages (Debian 12) that the builds and tests need, by
# group:
#   install-deps.sh [--quiet] [GROUP...]
#   build       compiler, CMake, Ninja, pkg-config, zlib: the release preset
#               and the README's install commands
#   native      build, plus the readers, GoogleTest, valgrind and qemu-user of
#               the native tests, and Python and Mono for the bindings' tests
#   i686        build, plus the multilib compiler, GoogleTest's sources and
#               qemu-user: the 32-bit Linux presets and their tests
#   windows     the mingw-w64 cross builds and Wine to test them, and the
#               Python tools that build the Windows folder's wheels
#   packages    debootstrap, lintian, Mono's nuget and mcs and the Python
#               wheel tools: the .deb, wheel and NuGet packages and their
#               checks on a fresh Debian root
#   sanitizers  clang and its runtimes, for the asan, fuzz and tsan builds
#   bench       Google Benchmark, for the bench presets
# Without a group, every group. As root it installs what is missing; otherwise
# it prints the commands to run as root. --quiet prints apt-get's output only
# when it fails.
set -euo pipefail

quiet=()
if [ "${1:-}" = --quiet ]; then
  quiet=(--quiet)
  shift
fi
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(native i686 windows packages sanitizers bench)

packages=()
i386=()
for group in "${groups[@]}"; do
  case $group in
    build) packages+=(build-essential cmake ninja-build pkg-config zlib1g-dev) ;;
    native) packages+=(build-essential cmake ninja-build pkg-config zlib1g-dev libpng-dev
                       libgtest-dev googletest libzbar-dev zbar-tools libzxing-dev
                       valgrind librsvg2-bin groff-base qemu-user
                       python3 python3-venv python3-pip python3-setuptools python3-wheel python3-build
                       python3-pytest python3-hypothesis python3-zxing-cpp python3-pil mono-mcs mono-runtime) ;;
    i686) packages+=(build-essential cmake ninja-build pkg-config zlib1g-dev g++-multilib googletest qemu-user) ;;
    windows) packages+=(g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686
                        g++-mingw-w64-x86-64 mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
                        wine wine32 wine64 libz-mingw-w64-dev llvm zbar-tools
                        python3 python3-setuptools python3-wheel python3-build)
             i386=(--i386) ;;
    packages) packages+=(debootstrap debian-archive-keyring lintian dpkg-dev util-linux nuget mono-mcs mono-runtime
                         python3 python3-setuptools python3-wheel python3-build) ;;
    sanitizers) packages+=(clang libclang-rt-14-dev) ;;
    bench) packages+=(libbenchmark-dev) ;;
    *) echo "install-deps.sh: no package group '$group' (build, native, i686, windows, packages, sanitizers, bench)" >&2
       exit 2 ;;
  esac
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)

exec bash "$(dirname "$0")/ensure-packages.sh" "${i386[@]}" "${quiet[@]}" "${packages[@]}"

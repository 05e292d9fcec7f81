#!/usr/bin/env bash
# Runs one Windows program under Wine and exits with its exit status.
#   wine-run.sh [--arch=win32|win64] [--prefix=DIR] [--cpu=MODEL] PROGRAM [ARG...]
# win32 (the default) runs 32-bit programs with Wine's 32-bit loader in a
# 32-bit prefix, DIR defaulting to build/mingw/wineprefix; win64 runs 64-bit
# programs with the 64-bit loader (Debian package wine64) in a 64-bit prefix,
# DIR defaulting to build/mingw64/wineprefix. The prefix is created on first
# use. Tests that CTest runs in parallel share it: a lock makes the first one
# create it while the others wait. Nothing opens a window: there is no
# display, and the Mono and Gecko installers are switched off. With --cpu,
# Wine's loader runs under Debian's qemu-user (qemu-i386 or qemu-x86_64) on
# that processor model, so the program sees the emulated processor's
# features: under Nehalem the DLLs take their sse2 path.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
arch=win32
prefix=
cpu=
while [ $# -gt 0 ]; do
  case "$1" in
    --arch=*) arch="${1#--arch=}"; shift ;;
    --prefix=*) prefix="${1#--prefix=}"; shift ;;
    --cpu=*) cpu="${1#--cpu=}"; shift ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ]; then
  echo "usage: $0 [--arch=win32|win64] [--prefix=DIR] [--cpu=MODEL] PROGRAM [ARG...]" >&2
  exit 2
fi

case "$arch" in
  win32)
    : "${prefix:=$root/build/mingw/wineprefix}"
    wine=$(command -v wine) || { echo "wine-run.sh: wine is not installed" >&2; exit 127; }
    loader=/usr/lib/wine/wine
    qemu=qemu-i386
    ;;
  win64)
    : "${prefix:=$root/build/mingw64/wineprefix}"
    # Debian's wine64 puts its loader beside the 32-bit one, not on the PATH.
    wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
    [ -x "$wine" ] || { echo "wine-run.sh: wine64 is not installed" >&2; exit 127; }
    export WINELOADER="$wine"
    loader=$wine
    qemu=qemu-x86_64
    ;;
  *)
    echo "wine-run.sh: --arch must be win32 or win64, not $arch" >&2
    exit 2
    ;;
esac

export WINEPREFIX="$prefix"
export WINEARCH="$arch"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

ready="$prefix/.vq-ready"
if [ ! -e "$ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -e "$ready" ]; then
    # What an interrupted first start left behind is started afresh.
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
    "$wine" wineboot -i >/dev/null 2>&1 </dev/null || {
      echo "wine-run.sh: wineboot -i failed for $prefix" >&2
      exit 1
    }
    wineserver -w
    touch "$ready"
  fi
  flock -u 9
  exec 9>&-
fi

[ -n "$cpu" ] || exec "$wine" "$@"

# The loader itself, not a wrapper script, under qemu; it must not re-execute
# itself through Wine's preloader, and the emulated 32-bit process keeps the
# top gigabyte of its address space for the emulator, as Windows keeps it
# for the kernel.
command -v "$qemu" >/dev/null || { echo "wine-run.sh: $qemu is not installed (package qemu-user)" >&2; exit 127; }
[ -x "$loader" ] || { echo "wine-run.sh: no Wine loader at $loader" >&2; exit 127; }
export WINELOADERNOEXEC=1
if [ "$arch" = win32 ]; then
  exec "$qemu" -R 0xc0000000 -cpu "$cpu" "$loader" "$@"
fi
exec "$qemu" -cpu "$cpu" "$loader" "$@"

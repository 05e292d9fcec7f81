#!/usr/bin/env bash
# Runs one Windows program under Wine and exits with its exit status.
#   wine-run.sh [--prefix=DIR] PROGRAM [ARG...]
# DIR (default: build/mingw/wineprefix) is a 32-bit prefix that is created on
# first use. Tests that CTest runs in parallel share it: a lock makes the first
# one create it while the others wait. Nothing opens a window: there is no
# display, and the Mono and Gecko installers are switched off.
set -euo pipefail

prefix="$(cd "$(dirname "$0")/.." && pwd)/build/mingw/wineprefix"
case "${1:-}" in
  --prefix=*) prefix="${1#--prefix=}"; shift ;;
esac
if [ $# -lt 1 ]; then
  echo "usage: $0 [--prefix=DIR] PROGRAM [ARG...]" >&2
  exit 2
fi

wine=$(command -v wine) || { echo "wine-run.sh: wine is not installed" >&2; exit 127; }
wineboot=$(command -v wineboot) || { echo "wine-run.sh: wineboot is not installed" >&2; exit 127; }

export WINEPREFIX="$prefix"
export WINEARCH=win32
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
    "$wineboot" -i >/dev/null 2>&1 </dev/null || {
      echo "wine-run.sh: wineboot -i failed for $prefix" >&2
      exit 1
    }
    wineserver -w
    touch "$ready"
  fi
  flock -u 9
  exec 9>&-
fi

exec "$wine" "$@"

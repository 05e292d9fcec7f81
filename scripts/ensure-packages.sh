#!/usr/bin/env bash
# Makes sure the Debian packages named are installed (Debian 12).
#   ensure-packages.sh [--i386] [--quiet] PACKAGE...
# --i386 also needs the i386 architecture (for Wine's 32-bit half); --quiet
# prints one line before installing and one after instead of apt-get's output,
# which it shows only when it fails. As root it installs what is
# missing; otherwise it prints the commands to run as root and exits 1.
set -euo pipefail

i386=0
quiet=0
while [ $# -gt 0 ]; do
  case $1 in
    --i386) i386=1; shift ;;
    --quiet) quiet=1; shift ;;
    *) break ;;
  esac
done

missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
need_i386=0
if [ $i386 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=1
fi
if [ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  [ $need_i386 -eq 1 ] && echo "  dpkg --add-architecture i386" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
install() {
  [ $need_i386 -eq 1 ] && dpkg --add-architecture i386
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
}
if [ $quiet -eq 0 ]; then
  install
  exit 0
fi
echo "packages: installing ${#missing[@]} Debian packages: ${missing[*]}" >&2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! install >"$log" 2>&1; then
  cat "$log" >&2
  echo "packages: installing the packages failed" >&2
  exit 1
fi
echo "packages: installed ${#missing[@]} in ${SECONDS} s" >&2

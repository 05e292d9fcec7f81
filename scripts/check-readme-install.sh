#!/usr/bin/env bash
# Runs the README's install and link commands as a newcomer would, on a copy of
# this source tree without any build tree, into a prefix of its own:
#   check-readme-install.sh [WORKDIR]      (default build/readme-install)
# The commands are the fenced blocks that follow the README's markers
# "<!-- test: install -->" and "<!-- test: link-c -->", with the README's
# prefix /opt/vqqrencode replaced by WORKDIR/prefix; the link block builds
# examples/encode_bmp.c as the README's app.c. Each check prints one
# "PASS: ..." or "FAIL: ..." line; the exit status is 0 only when all passed.
# Needs the build packages (compiler, CMake, Ninja, zlib), pkg-config,
# readelf and zbarimg; a missing one fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$root/build/readme-install}
readme_prefix=/opt/vqqrencode
text='Built by the README'

rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
src=$work/src
prefix=$work/prefix
failures=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# check DESCRIPTION CMD...: one check, its output in WORKDIR/LABEL.log.
check() {
    local what=$1 log
    shift
    log=$work/$(tr -c 'a-z0-9\n' '-' <<<"${what,,}" | head -c 40).log
    if "$@" >"$log" 2>&1; then pass "$what"; else fail "$what (log: $log)"; sed 's/^/    /' "$log"; fi
}

# block MARKER: the fenced block after the README's line "<!-- test: MARKER -->",
# with the README's prefix replaced by this run's.
block() {
    awk -v marker="<!-- test: $1 -->" '
        $0 == marker { armed = 1; next }
        armed && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$root/README.md" | sed "s|$readme_prefix|$prefix|g"
}
install_commands=$(block install)
link_commands=$(block link-c)
for name in install link-c; do
    commands=$install_commands
    [ $name = link-c ] && commands=$link_commands
    if [ -z "$commands" ]; then
        fail "README.md has a fenced block after <!-- test: $name -->"
    elif ! grep -q "$prefix" <<<"$commands"; then
        fail "README.md's $name block uses the prefix $readme_prefix"
    fi
done
[ $failures -eq 0 ] || exit 1

# The tree as a checkout has it: everything but build trees and git's records.
mkdir -p "$src"
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$src" -xf -

check "the README's install commands run from a clean tree" bash -euo pipefail -c "cd '$src' && $install_commands"
[ $failures -eq 0 ] || exit 1

build=$src/build/release
cache=$build/CMakeCache.txt
release_build() {
    grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" || { grep '^CMAKE_BUILD_TYPE' "$cache"; return 1; }
    ! readelf -S "$prefix/lib/libVqQREncode.so.1" | grep -q '\.debug_info' || { echo "libVqQREncode.so.1 carries debug information"; return 1; }
}
check "the installed library is a Release build" release_build
# A configure that found only zlib and
# defined no test asked for none of the test packages.
build_dependencies_only() {
    local found
    found=$(grep -E '^[A-Za-z_]+:(PATH|FILEPATH)=' "$cache" | grep -vE '^(CMAKE|ZLIB)_' || true)
    [ -z "$found" ] || { echo "the configure looked for more than zlib:"; echo "$found"; return 1; }
    ! grep -q '^__pkg_config' "$cache" || { echo "the configure ran pkg-config"; return 1; }
    ctest --test-dir "$build" -N | grep -qx 'Total Tests: 0' || { echo "the release build defines tests"; return 1; }
}
check "the release configure needs only the build packages" build_dependencies_only
check "the licence is installed and named by pkg-config and CMake" bash -c "
    cmp '$root/LICENSE' '$prefix/share/doc/VqQREncode/LICENSE' &&
    grep -qx 'License: MIT' '$prefix/lib/pkgconfig/vqqrencode.pc' &&
    grep -q 'set(VqQREncode_LICENSE \"MIT\")' '$prefix/lib/cmake/VqQREncode/VqQREncodeConfig.cmake'"

# The tool as the README runs it writes the README's picture.
tool_picture() {
    local got
    got=$(zbarimg --raw -q "$src/hello.png") || { echo "zbarimg cannot read hello.png"; return 1; }
    [ "$got" = "Hello, world" ] || { echo "hello.png reads '$got'"; return 1; }
    cmp "$src/hello.png" "$root/docs/hello.png" ||
        { echo "docs/hello.png is not what the tool writes: copy $src/hello.png over it"; return 1; }
}
check "the installed tool writes docs/hello.png" tool_picture

mkdir -p "$work/host"
cp "$root/examples/encode_bmp.c" "$work/host/app.c"
c_host() {
    (cd "$work/host" && bash -euo pipefail -c "$link_commands") || return 1
    (cd "$work/host" && ./app "$text" app.bmp) || return 1
    local got
    got=$(zbarimg --raw -q "$work/host/app.bmp") || { echo "zbarimg cannot read app.bmp"; return 1; }
    [ "$got" = "$text" ] || { echo "app.bmp reads '$got'"; return 1; }
}
check "a C host built by the README's pkg-config line runs" c_host

[ $failures -eq 0 ]

#!/usr/bin/env bash
# Builds vqqrencode (the tool preset: the libraries and the tool, no tests,
# in build/tool) and runs it with this script's arguments, in the directory the
# script was started from. Its exit status is vqqrencode's.
#   bash scripts/encode.sh -o hello.png "Hello, world"
# It needs only a compiler, CMake, Ninja and zlib: as root it installs the
# missing ones with apt-get, otherwise it prints the apt-get line to run.
# The first run prints one line while it builds; the steps print their whole
# output only when they fail.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=$root/build/tool/tools/vqqrencode

bash "$root/scripts/ensure-packages.sh" --quiet g++ cmake ninja-build zlib1g-dev

build() {
    (cd "$root" &&
        { [ -f build/tool/build.ninja ] || cmake --preset tool; } &&
        cmake --build --preset tool)
}
[ -x "$tool" ] || echo "building vqqrencode, first run only …" >&2
log=$(mktemp)
if ! build >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "encode.sh: building vqqrencode failed" >&2
    exit 1
fi
rm -f "$log"
exec "$tool" "$@"

#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root), builds vqqrencode with the
# native preset and runs it with this script's arguments, in the directory the
# script was started from. Its exit status is vqqrencode's.
#   bash scripts/encode.sh -o hello.bmp "Hello"
# The steps print only on failure, and then their whole output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

step() {
    local what=$1
    shift
    if ! (cd "$root" && "$@") >"$log" 2>&1; then
        cat "$log" >&2
        echo "encode.sh: $what failed" >&2
        exit 1
    fi
}

step "installing the packages" bash scripts/install-deps.sh
step "configuring" cmake --preset native
step "building vqqrencode" cmake --build --preset native --target vqqrencode

rm -f "$log"
trap - EXIT
exec "$root/build/native/tools/vqqrencode" "$@"

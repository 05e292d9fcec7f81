#!/usr/bin/env bash
# Installs the Windows builds into one folder and zips it:
#   windows-package.sh [OUTDIR [BUILD_DIR...]]
# OUTDIR (default build/windows) receives VqQREncode-VERSION-windows/ and
# VqQREncode-VERSION-windows.zip. Each BUILD_DIR (default build/mingw and any
# other build/mingw* tree that has been built) installs its own architecture
# folder (x86/, x64/) beside the shared include/, python/, dotnet/ and
# README-Windows.txt. python/ also gets the wheel of each half, the package
# with that half's DLLs inside: vqqrencode-VERSION-py3-none-win32.whl (x86)
# and -win_amd64.whl (x64), built offline by cmake/VqPythonWheel.cmake
# (python3-build, python3-setuptools, python3-wheel).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/windows}
shift || true
builds=("$@")
if [ ${#builds[@]} -eq 0 ]; then
    for dir in "$root"/build/mingw*; do
        [ -f "$dir/CMakeCache.txt" ] && builds+=("$dir")
    done
fi
[ ${#builds[@]} -gt 0 ] || { echo "windows-package.sh: no Windows build; run cmake --preset mingw first" >&2; exit 1; }

version=$(sed -n 's/^#define VQ_QR_ENCODE_VERSION_STRING "\(.*\)"/\1/p' "$root/include/VqQREncode.h")
name=VqQREncode-$version-windows
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "${out:?}/$name" "$out/$name.zip"
for build in "${builds[@]}"; do
    cmake --install "$build" --prefix "$out/$name" >/dev/null
done
for half in x86:win32 x64:win_amd64; do
    arch=${half%%:*}
    [ -d "$out/$name/$arch/bin" ] || continue
    cmake -DVQ_PACKAGE_SOURCE="$root/bindings/python" -DVQ_WHEEL_STAGE="$out/wheel-stage-$arch" \
        -DVQ_WHEEL_OUTPUT_DIR="$out/$name/python" -DVQ_WHEEL_PLATFORM="${half#*:}" \
        "-DVQ_WHEEL_LIBRARIES=$out/$name/$arch/bin/VqQREncode.dll;$out/$name/$arch/bin/VqImageRW.dll" \
        -P "$root/cmake/VqPythonWheel.cmake" >/dev/null
    rm -rf "$out/wheel-stage-$arch"
done
(cd "$out" && cmake -E tar cf "$name.zip" --format=zip "$name")
echo "$out/$name.zip"

#!/usr/bin/env bash
# Makes every package of this version from built trees, into one folder:
#   make-packages.sh [OUTDIR [RELEASE_BUILD MINGW_BUILD MINGW64_BUILD]]
# (defaults build/packages/out, build/release, build/mingw, build/mingw64;
# each built with cmake --build --preset NAME):
#   libvqqrencode1_VERSION_ARCH.deb, libvqqrencode-dev_…deb, vqqrencode_…deb
#                      cpack -G DEB of the release build (cmake/VqPackaging.cmake)
#   vqqrencode-VERSION-py3-none-linux_x86_64.whl
#                      the release build's wheel (bindings/CMakeLists.txt)
#   vqqrencode-VERSION-py3-none-win32.whl, …-win_amd64.whl
#   VqQREncode-VERSION-windows.zip
#                      the Windows folder and its wheels (scripts/windows-package.sh)
#   VqQREncode.VERSION.nupkg
#                      the NuGet package (bindings/dotnet/make_nupkg.sh)
# Nothing is downloaded. Prints each package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/packages/out}
release=${2:-$root/build/release}
mingw=${3:-$root/build/mingw}
mingw64=${4:-$root/build/mingw64}
for build in "$release" "$mingw" "$mingw64"; do
    [ -f "$build/CMakeCache.txt" ] || { echo "make-packages.sh: $build is not a build tree" >&2; exit 1; }
done
grep -qx 'VQ_PYTHON_WHEEL:BOOL=ON' "$release/CMakeCache.txt" ||
    { echo "make-packages.sh: $release builds no wheel (apt-get install python3-build python3-setuptools python3-wheel, then configure again)" >&2; exit 1; }
rm -rf "$out" && mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$out/.work
mkdir -p "$work"

(cd "$release" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; echo "make-packages.sh: cpack -G DEB failed" >&2; exit 1; }
cp "$work"/deb/*.deb "$out"/
cp "$release"/bindings/wheel/vqqrencode-*.whl "$out"/

zip=$(bash "$root/scripts/windows-package.sh" "$work/windows" "$mingw" "$mingw64")
cp "$zip" "${zip%.zip}"/python/*.whl "$out"/

# The Linux libraries as installed (RUNPATH $ORIGIN, no build tree).
cmake --install "$release" --prefix "$work/runtime" --component runtime >/dev/null
bash "$root/bindings/dotnet/make_nupkg.sh" "$work/nuget" "$work/runtime/lib" \
    "${zip%.zip}/x86/bin" "${zip%.zip}/x64/bin" >/dev/null
cp "$work"/nuget/*.nupkg "$out"/
rm -rf "$work"
find "$out" -maxdepth 1 -type f | LC_ALL=C sort

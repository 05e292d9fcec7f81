#!/usr/bin/env bash
# Builds the benchmark presets and runs the comparison with the peer encoders:
# natively beside libqrencode and Nayuki's qrcodegen (with the call on each
# processor path forced and the avx512 path's floor), then VqQREncodeToImage
# in a host's plain loop, a new process for each case, then a native 32-bit
# build on the 32-bit DLL's instruction set (-m32 -msse2) beside Debian's
# i386 libqrencode and qrcodegen, then the Windows build
# of our encoder alone under Wine, then the batch benchmark (10,000 serials
# to PNG files with vqqrencode --batch against a loop of qrencode -o,
# bench/batch_bench.sh). Installs the bench-only Debian packages first (as
# root; otherwise it prints the apt-get line and stops).
#   bash scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/ensure-packages.sh libqrencode-dev libqrcodegencpp-dev qrencode bc
bash scripts/ensure-packages.sh --i386 libqrencode-dev:i386 libqrcodegencpp-dev:i386 zlib1g-dev:i386

cmake --preset bench >/dev/null
cmake --build --preset bench -j 6 --target vqqr_peer_bench vqqr_to_image_loop vqqr_batch_rate vqqrencode
cmake --preset bench-m32 >/dev/null
cmake --build --preset bench-m32 -j 6
cmake --preset bench-mingw >/dev/null
cmake --build --preset bench-mingw -j 6 --target vqqr_peer_bench

echo "== native (Linux x86-64) =="
build/bench/bench/vqqr_peer_bench
echo
# VqQREncodeToImage in a host's plain loop, a new process for each case.
to_image_loops() {
  echo
  echo "| symbol | bits | target | VqQREncodeToImage | memset | ratio |"
  echo "|---|---|---|---|---|---|"
  for version in 10 40; do
    for bits in 1 4 8 24; do
      "$1" "$version" "$bits"
    done
  done
}

echo "== VqQREncodeToImage at 20 px per module, 10 px margins, in a plain loop, a process a case (Linux x86-64) =="
to_image_loops build/bench/bench/vqqr_to_image_loop
echo
echo "== native 32-bit (Linux i386, -m32 -msse2) =="
build/bench-m32/bench/vqqr_peer_bench
echo
echo "== VqQREncodeToImage in a plain loop, a process a case (Linux i386) =="
to_image_loops build/bench-m32/bench/vqqr_to_image_loop
echo
echo "== Windows build (i686) under Wine =="
bash scripts/wine-run.sh --arch=win32 --prefix="$PWD/build/bench-mingw/wineprefix" build/bench-mingw/bin/vqqr_peer_bench.exe
echo
echo "== batch: 10,000 serials to PNG files (Linux x86-64) =="
bash bench/batch_bench.sh build/bench/tools/vqqrencode build/bench/bench/vqqr_batch_rate

#!/usr/bin/env bash
# Packs a 32-bit Windows build with scripts/windows-package.sh and checks the
# folder and the zip: their files, that the MSVC import libraries are COFF
# short-import libraries of the three stdcall functions, and that the example
# links against each import library (mingw's and MSVC's) and runs under Wine.
#   check_windows_folder.sh BUILD_DIR WORKDIR
# Needs the mingw-w64 i686 compiler, llvm-readobj, Wine and zbarimg; a missing
# one fails.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR WORKDIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
examples=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$examples/.." && pwd)
rm -rf "$2" && mkdir -p "$2"
work=$(cd "$2" && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

zip=$(bash "$root/scripts/windows-package.sh" "$work" "$build")
folder=${zip%.zip}
name=$(basename "$folder")

expected="README-Windows.txt
include/VqImageRW.h
include/VqImageRecord.h
include/VqQREncode.h
x86/bin/VqImageRW.dll
x86/bin/VqQREncode.dll
x86/bin/vqqrencode.exe
x86/lib/VqImageRW.def
x86/lib/VqImageRW.lib
x86/lib/VqQREncode.def
x86/lib/VqQREncode.lib
x86/lib/libVqImageRW.dll.a
x86/lib/libVqQREncode.dll.a"
actual=$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "the folder holds:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
in_zip=$(cmake -E tar tf "$zip" | grep -v '/$' | sed "s|^$name/||" | LC_ALL=C sort)
[ "$in_zip" = "$expected" ] || fail "the zip holds:"$'\n'"$in_zip"

readobj=$(command -v llvm-readobj || command -v llvm-readobj-14) || { echo "FAIL: llvm-readobj not found (package llvm)" >&2; exit 1; }
# check_msvc_lib LIB DLL "SYMBOL..."
check_msvc_lib() {
    local listing symbols
    listing=$("$readobj" "$folder/x86/lib/$1")
    symbols=$(printf '%s\n' "$listing" | sed -n 's/^Symbol: \(_[^_].*\)/\1/p' | LC_ALL=C sort | xargs)
    [ "$symbols" = "$3" ] || fail "$1 imports '$symbols', expected '$3'"
    [ "$(printf '%s\n' "$listing" | grep -c '^Format: COFF-import-file')" = "$(wc -w <<<"$3")" ] ||
        fail "$1 is not one short import member a function"
    printf '%s\n' "$listing" | grep '^Name type:' | grep -qv 'undecorate' && fail "$1 does not import undecorated names"
    printf '%s\n' "$listing" | grep -q "^File: $2\$" || fail "$1 does not name $2"
}
check_msvc_lib VqQREncode.lib VqQREncode.dll "_VqQREncode@8 _VqQREncodeInit@4 _VqQREncodeToImage@16"
check_msvc_lib VqImageRW.lib VqImageRW.dll "_ImageCreate@12 _ImageFree@4 _ImageInit@4"

wine_run=$root/scripts/wine-run.sh
prefix_arg=--prefix=$build/wineprefix
# One program per import library, beside the DLLs so that Windows finds them.
for kind in mingw msvc; do
    dir=$work/run-$kind
    mkdir -p "$dir"
    cp "$folder"/x86/bin/*.dll "$dir/"
    if [ $kind = mingw ]; then libs=("$folder/x86/lib/libVqQREncode.dll.a" "$folder/x86/lib/libVqImageRW.dll.a")
    else libs=("$folder/x86/lib/VqQREncode.lib" "$folder/x86/lib/VqImageRW.lib"); fi
    i686-w64-mingw32-gcc -std=c11 -Wall -Werror -I"$folder/include" -o "$dir/encode_bmp.exe" \
        "$examples/encode_bmp.c" "${libs[@]}"
    text="Windows folder, $kind import library"
    (cd "$dir" && bash "$wine_run" "$prefix_arg" encode_bmp.exe "$text" out.bmp >/dev/null) ||
        { fail "encode_bmp.exe linked with the $kind import library failed under Wine"; continue; }
    got=$(zbarimg --raw -q "$dir/out.bmp" 2>/dev/null) || { fail "zbarimg cannot read the $kind example's picture"; continue; }
    [ "$got" = "$text" ] || fail "the $kind example's picture reads '$got'"
done

[ $failures -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "Windows folder $name: files, zip, MSVC import libraries, example under Wine through both import libraries"

#!/usr/bin/env bash
# Packs Windows builds with scripts/windows-package.sh and checks the folder
# and the zip: their files; that every PE file in bin/ imports only what its
# row of tests/windows/pe-imports.txt lists (check_pe_tables.sh), holds no
# debug sections and names its debug file in debug/ by its .gnu_debuglink,
# with that file's CRC-32; that the MSVC import libraries are COFF
# short-import libraries of the three functions of each DLL; and that the
# example links against each import library (mingw's and MSVC's) of each
# architecture and runs under Wine.
#   check_windows_folder.sh WORKDIR BUILD_DIR...
# Each BUILD_DIR is a built mingw or mingw64 tree; together they make the
# folder's x86/ and x64/ halves. Needs the mingw-w64 compilers and binutils
# of those builds, llvm-readobj, Wine, gzip and zbarimg; a missing one fails.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 WORKDIR BUILD_DIR..." >&2; exit 2; }
rm -rf "$1" && mkdir -p "$1"
work=$(cd "$1" && pwd)
shift
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)"); done
examples=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$examples/.." && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The half a build installs, from its cache: x86 or x64.
arch_of() { sed -n 's/^VQ_WINDOWS_ARCH:[A-Z]*=//p' "$1/CMakeCache.txt"; }

zip=$(bash "$root/scripts/windows-package.sh" "$work" "${builds[@]}")
folder=${zip%.zip}
name=$(basename "$folder")

expected="README-Windows.txt
dotnet/EncodeBmp.cs
dotnet/VqQREncode.cs
include/VqImageRW.h
include/VqImageRecord.h
include/VqQREncode.h
python/pyproject.toml
python/vqqrencode/__init__.py
python/vqqrencode/_native.py"
shipped="VqImageRW.dll VqQREncode.dll vqqrencode.exe"
for build in "${builds[@]}"; do
    arch=$(arch_of "$build")
    [ -n "$arch" ] || { echo "FAIL: $build is not a configured Windows build" >&2; exit 1; }
    for file in lib/VqImageRW.def lib/VqImageRW.lib lib/VqQREncode.def lib/VqQREncode.lib lib/libVqImageRW.dll.a \
                lib/libVqQREncode.dll.a; do
        expected+=$'\n'"$arch/$file"
    done
    for file in $shipped; do
        expected+=$'\n'"$arch/bin/$file"$'\n'"$arch/debug/$file.debug"
    done
    platform=win32
    [ "$arch" = x64 ] && platform=win_amd64
    expected+=$'\n'"python/vqqrencode-$(sed -n 's/^#define VQ_QR_ENCODE_VERSION_STRING "\(.*\)"/\1/p' "$root/include/VqQREncode.h")-py3-none-$platform.whl"
done
expected=$(LC_ALL=C sort <<<"$expected")
actual=$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "the folder holds:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
in_zip=$(cmake -E tar tf "$zip" | grep -v '/$' | sed "s|^$name/||" | LC_ALL=C sort)
[ "$in_zip" = "$expected" ] || fail "the zip holds:"$'\n'"$in_zip"

readobj=$(command -v llvm-readobj || command -v llvm-readobj-14) || { echo "FAIL: llvm-readobj not found (package llvm)" >&2; exit 1; }
# check_msvc_lib ARCH LIB DLL NAME_TYPE "SYMBOL..."
check_msvc_lib() {
    local listing symbols
    listing=$("$readobj" "$folder/$1/lib/$2")
    symbols=$(printf '%s\n' "$listing" | sed -n 's/^Symbol: //p' | grep -v '^__imp_' | LC_ALL=C sort | xargs)
    [ "$symbols" = "$5" ] || fail "$1/$2 defines '$symbols', expected '$5'"
    [ "$(printf '%s\n' "$listing" | grep -c '^Format: COFF-import-file')" = "$(wc -w <<<"$5")" ] ||
        fail "$1/$2 is not one short import member a function"
    printf '%s\n' "$listing" | grep '^Name type:' | grep -qvx "Name type: $4" && fail "$1/$2 does not import by $4"
    printf '%s\n' "$listing" | grep -q "^File: $3\$" || fail "$1/$2 does not name $3"
}

# check_debug_split TRIPLET FILE: FILE holds no debug sections; its
# .gnu_debuglink names debug/FILE.debug, which holds them, with its CRC-32
# (the one gzip writes into its trailer).
check_debug_split() {
    local file=$2 name debug link
    name=${file#"$folder/"}
    debug=$(dirname "$(dirname "$file")")/debug/$(basename "$file").debug
    "$1-objdump" -h "$file" | grep -q ' \.debug_' && fail "$name holds debug sections"
    [ -f "$debug" ] || { fail "$name has no debug file ${debug#"$folder/"}"; return; }
    "$1-objdump" -h "$debug" | grep -q ' \.debug_info ' || fail "${debug#"$folder/"} holds no .debug_info"
    link=$work/debuglink
    rm -f "$link"
    "$1-objcopy" --dump-section .gnu_debuglink="$link" "$file" "$work/scratch" 2>/dev/null ||
        { fail "$name has no .gnu_debuglink"; return; }
    [ "$(tr '\0' '\n' <"$link" | head -n 1)" = "$(basename "$debug")" ] ||
        fail "$name links the debug file '$(tr '\0' '\n' <"$link" | head -n 1)'"
    [ "$(tail -c 4 "$link" | od -An -tx1)" = "$(gzip -c "$debug" | tail -c 8 | head -c 4 | od -An -tx1)" ] ||
        fail "$name links its debug file with another CRC-32"
}

wine_run=$root/scripts/wine-run.sh
for build in "${builds[@]}"; do
    arch=$(arch_of "$build")
    if [ "$arch" = x86 ]; then
        triplet=i686-w64-mingw32 wine_arch=win32 pe_format=pei-i386
        check_msvc_lib x86 VqQREncode.lib VqQREncode.dll undecorate "_VqQREncode@8 _VqQREncodeInit@4 _VqQREncodeToImage@16"
        check_msvc_lib x86 VqImageRW.lib VqImageRW.dll undecorate "_ImageCreate@12 _ImageFree@4 _ImageInit@4"
    else
        triplet=x86_64-w64-mingw32 wine_arch=win64 pe_format=pei-x86-64
        check_msvc_lib x64 VqQREncode.lib VqQREncode.dll name "VqQREncode VqQREncodeInit VqQREncodeToImage"
        check_msvc_lib x64 VqImageRW.lib VqImageRW.dll name "ImageCreate ImageFree ImageInit"
    fi
    bash "$root/tests/windows/check_pe_tables.sh" "$triplet-objdump" $pe_format "$folder/$arch"/bin/* >/dev/null ||
        fail "the $arch PE files import outside their rows of tests/windows/pe-imports.txt"
    for file in "$folder/$arch"/bin/*; do
        check_debug_split $triplet "$file"
    done
    # One program per import library, beside the DLLs so that Windows finds them.
    for kind in mingw msvc; do
        dir=$work/run-$arch-$kind
        mkdir -p "$dir"
        cp "$folder/$arch"/bin/*.dll "$dir/"
        if [ $kind = mingw ]; then libs=("$folder/$arch/lib/libVqQREncode.dll.a" "$folder/$arch/lib/libVqImageRW.dll.a")
        else libs=("$folder/$arch/lib/VqQREncode.lib" "$folder/$arch/lib/VqImageRW.lib"); fi
        "$triplet-gcc" -std=c11 -Wall -Werror -I"$folder/include" -o "$dir/encode_bmp.exe" \
            "$examples/encode_bmp.c" "${libs[@]}"
        text="Windows folder, $arch, $kind import library"
        (cd "$dir" && bash "$wine_run" --arch=$wine_arch --prefix="$build/wineprefix" encode_bmp.exe "$text" out.bmp >/dev/null) ||
            { fail "encode_bmp.exe ($arch) linked with the $kind import library failed under Wine"; continue; }
        got=$(zbarimg --raw -q "$dir/out.bmp" 2>/dev/null) || { fail "zbarimg cannot read the $arch $kind example's picture"; continue; }
        [ "$got" = "$text" ] || fail "the $arch $kind example's picture reads '$got'"
    done
done

[ $failures -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "Windows folder $name: files, zip, PE imports, debug data split off, MSVC import libraries, example under Wine" \
    "through both import libraries of each half"

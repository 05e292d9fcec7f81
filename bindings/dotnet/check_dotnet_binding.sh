#!/usr/bin/env bash
# Compiles the C# declarations with Mono's mcs, runs the example EncodeBmp and
# the binding's own checks under Mono against an installed native VqQREncode,
# loaded by its path alone (a dllmap of each library to its installed file,
# an empty LD_LIBRARY_PATH), and reads every picture back with zbarimg.
#   check_dotnet_binding.sh PREFIX WORKDIR
# Needs mcs (package mono-mcs), mono (mono-runtime) and zbarimg (zbar-tools);
# a missing one fails.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 PREFIX WORKDIR" >&2; exit 2; }
prefix=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")" && pwd)
rm -rf "$2" && mkdir -p "$2"
work=$(cd "$2" && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
for tool in mcs mono zbarimg; do
    command -v $tool >/dev/null || { echo "FAIL: $tool not found; run scripts/install-deps.sh" >&2; exit 1; }
done
encoder=$(find "$prefix" -name libVqQREncode.so.1 | head -n 1)
[ -n "$encoder" ] || { echo "FAIL: no libVqQREncode.so.1 under $prefix" >&2; exit 1; }
installed=$prefix/share/VqQREncode/dotnet
for file in VqQREncode.cs EncodeBmp.cs; do
    cmp -s "$installed/$file" "$source/$file" || fail "$installed/$file is not the source's $file"
done

# program NAME SOURCE...: NAME.exe and its dllmap.
program() {
    local name=$1
    shift
    mcs -warnaserror -out:"$work/$name.exe" "$@" >"$work/$name.mcs.log" 2>&1 ||
        { cat "$work/$name.mcs.log" >&2; echo "FAIL: mcs $name" >&2; exit 1; }
    cat >"$work/$name.exe.config" <<CONFIG
<configuration>
  <dllmap dll="VqQREncode" target="$encoder"/>
  <dllmap dll="VqImageRW" target="$(dirname "$encoder")/libVqImageRW.so.1"/>
</configuration>
CONFIG
}
program EncodeBmp "$installed/VqQREncode.cs" "$installed/EncodeBmp.cs"
program BindingTest "$installed/VqQREncode.cs" "$source/tests/BindingTest.cs"
export LD_LIBRARY_PATH=

mono "$work/BindingTest.exe" || fail "BindingTest"

# Mono hands the arguments over as UTF-16 from the locale's UTF-8.
export LC_ALL=C.UTF-8
cases=("Hello from C#" "$(printf 'Gr\xc3\xbc\xc3\x9fe aus Mono \xe4\xb8\x96\xe7\x95\x8c')" "$(printf '%0300d' 7)")
for i in "${!cases[@]}"; do
    text=${cases[$i]}
    printf '%s' "$text" >"$work/case$i.in"
    mono "$work/EncodeBmp.exe" "$text" "$work/case$i.bmp" >/dev/null || { fail "EncodeBmp case $i: exit status $?"; continue; }
    zbarimg --raw -q -Sbinary "$work/case$i.bmp" >"$work/case$i.out" 2>/dev/null || { fail "zbarimg cannot read case $i"; continue; }
    cmp -s "$work/case$i.in" "$work/case$i.out" || fail "case $i reads back as '$(cat "$work/case$i.out")'"
done
status=0
mono "$work/EncodeBmp.exe" "$(printf '%07090d' 0)" "$work/too-long.bmp" 2>"$work/too-long.err" >/dev/null || status=$?
[ $status -eq 1 ] && grep -q kResultDataTooLong "$work/too-long.err" ||
    fail "7090 digits: exit status $status, '$(cat "$work/too-long.err")'"

[ $failures -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "C# binding: compiled with mcs, EncodeBmp and BindingTest under Mono, ${#cases[@]} pictures read back"

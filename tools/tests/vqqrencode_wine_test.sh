#!/usr/bin/env bash
# Usage: vqqrencode_wine_test.sh PROGRAM WORKDIR EMULATOR...
# vqqrencode.exe under Wine: a non-ASCII argument (and a non-ASCII file name)
# arrives as Unicode and is encoded as its exact UTF-8 bytes; standard input
# and -o - stay binary; the PNG written through zlib, the BMP and the SVG read
# back; an existing file is replaced whole (MoveFileExW) with no temporary
# file left, a read-only one only with --force; a refusal keeps its exit
# status; --batch writes CRLF lines on two threads (winpthreads) to files
# named by a template, with no progress line off a terminal. Needs Wine, zbarimg and rsvg-convert.
set -uo pipefail
program=$1
workdir=$2
shift 2
emulator=("$@")
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
for tool in zbarimg rsvg-convert; do
    command -v $tool >/dev/null 2>&1 || { echo "FAIL: $tool not found; run scripts/install-deps.sh" >&2; exit 1; }
done
rm -rf "$workdir" && mkdir -p "$workdir" && cd "$workdir" || exit 1
# Wine turns the Unix arguments and file names into Unicode through the locale.
export LC_ALL=C.UTF-8

run() { "${emulator[@]}" "$program" "$@"; }

# read_back FILE EXPECTED_FILE WHAT
read_back() {
    local picture=$1
    if [ "${1##*.}" = svg ]; then
        rsvg-convert -o rendered.png "$1" 2>/dev/null || { fail "$3: rsvg-convert cannot render $1"; return; }
        picture=rendered.png
    fi
    zbarimg --raw -q -Sbinary "$picture" >decoded 2>/dev/null || { fail "$3: no symbol read from $1"; return; }
    cmp -s decoded "$2" || fail "$3: $1 reads back as '$(cat decoded)', expected '$(cat "$2")'"
}

text=$(printf 'Gr\xc3\xbc\xc3\x9fe \xe4\xb8\x96\xe7\x95\x8c')
printf '%s' "$text" >text.in
run -o out.png "$text" && read_back out.png text.in "non-ASCII argument, PNG" || fail "argument: exit status $?"
run -o "bild-$text.bmp" "$text" && read_back "bild-$text.bmp" text.in "non-ASCII file name, BMP" ||
    fail "non-ASCII file name: exit status $?"

printf '%s' 'a second picture' >second.in
run -o out.png "$(cat second.in)" && read_back out.png second.in "out.png replaced" || fail "replacing: exit status $?"
[ -z "$(find . -name '.*.vq-*')" ] || fail "replacing left $(find . -name '.*.vq-*')"
# A read-only file (Wine shows a file without write permission as one) is
# refused, and replaced with --force, staying read-only.
cp out.png ro.png && chmod 444 ro.png
run -o ro.png "$text" 2>err.txt
status=$?
[ $status -eq 5 ] && grep -qF "cannot write 'ro.png': it is read-only" err.txt || fail "read-only: exit status $status, says '$(cat err.txt)'"
read_back ro.png second.in "ro.png after the refusal"
run --force -o ro.png "$text" && read_back ro.png text.in "ro.png replaced with --force" || fail "--force: exit status $?"
[ "$(stat -c %a ro.png)" = 444 ] || fail "--force: ro.png has mode $(stat -c %a ro.png), not 444"
run -t svg -o out.png "$text" 2>err.txt
status=$?
[ $status -eq 2 ] && grep -qF 'does not match the name' err.txt || fail "-t svg -o out.png: exit status $status, says '$(cat err.txt)'"
read_back out.png second.in "out.png after the refusal"

printf 'line one\r\nline two\n\x00\x1a\xff' >bytes.in
run -o stdin.png <bytes.in && read_back stdin.png bytes.in "standard input" || fail "standard input: exit status $?"
run -t svg -o - "$text" >stdout.svg && read_back stdout.svg text.in "-o - svg" || fail "-o -: exit status $?"
run -t bmp -o - -r bytes.in >stdout.bmp && read_back stdout.bmp bytes.in "-r, -o - bmp" || fail "-r: exit status $?"

long=$(printf '%0100d' 0 | tr 0 x)
run -o long.png -v 1 -l H "$long" 2>err.txt
status=$?
[ $status -eq 3 ] || fail "input too long: exit status $status, expected 3"
grep -qF 'it has 100 bytes' err.txt || fail "input too long says '$(cat err.txt)'"
[ ! -e long.png ] || fail "input too long wrote long.png"

printf 'first line\r\nGr\xc3\xbc\xc3\x9fe\r\nthird\r\n' >batch.in
mkdir labels
run --batch batch.in -j 2 -o 'labels/tag-%02n.png' 2>err.txt || fail "--batch: exit status $?: $(cat err.txt)"
grep -qF '3 written, 0 failed, 0 skipped' err.txt || fail "--batch says '$(cat err.txt)'"
# Standard error is in text mode there, so every line ends in CR LF: the
# progress line shows by its count.
grep -qaF 'of 3 (' err.txt && fail "--batch drew a progress line off a terminal"
for n in 1 2 3; do
    sed -n "${n}p" batch.in | tr -d '\r\n' >line.in
    read_back "labels/tag-0$n.png" line.in "--batch line $n"
done
[ -z "$(find labels -name '.*.vq-*')" ] || fail "--batch left $(find labels -name '.*.vq-*')"

[ $failures -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "vqqrencode.exe under Wine passed"

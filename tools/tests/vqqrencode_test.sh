#!/usr/bin/env bash
# Usage: vqqrencode_test.sh PROGRAM WORKDIR CASE
# CASE read_arg:   the text given as an argument reads back from the BMP.
# CASE read_stdin: the same text, and bytes ending in a newline, through
#                  standard input read back byte for byte.
# CASE errors:     refused requests exit with their documented status, print a
#                  message and leave no output file.
# zbarimg (Debian package zbar-tools) must be installed: without it the test fails.
set -uo pipefail

program=$1
workdir=$2
case_name=$3
text='Hello, VqQREncode 2026'
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$workdir" && mkdir -p "$workdir" || exit 1
cd "$workdir" || exit 1

require_zbarimg() {
    if ! command -v zbarimg >/dev/null 2>&1; then
        echo "FAIL: zbarimg not found; install the Debian package zbar-tools" >&2
        exit 1
    fi
}

# le32 OFFSET: the little-endian 32-bit number at OFFSET of the header bytes h.
le32() { echo $(( h[$1] | h[$1 + 1] << 8 | h[$1 + 2] << 16 | h[$1 + 3] << 24 )); }

# check_bmp FILE: the headers describe a bottom-up 1-bit BMP of the file's size.
check_bmp() {
    local file=$1 size
    size=$(wc -c <"$file")
    # shellcheck disable=SC2207
    h=($(od -An -tu1 -N62 -v "$file"))
    [ ${#h[@]} -eq 62 ] || { fail "$file is shorter than its headers"; return; }
    [ "${h[0]}.${h[1]}" = "66.77" ] || fail "$file does not start with BM"
    [ "$(le32 2)" = "$size" ] || fail "$file: bfSize $(le32 2), file size $size"
    [ "$(le32 10)" = 62 ] || fail "$file: pixel offset $(le32 10)"
    [ "$(le32 14)" = 40 ] || fail "$file: info header size $(le32 14)"
    local width height rowbytes
    width=$(le32 18)
    height=$(le32 22)
    rowbytes=$(( ((width + 31) / 32) * 4 ))
    if [ "$height" -le 0 ] || [ "$height" -ge 2147483648 ]; then fail "$file: height $height is not bottom-up"; fi
    [ "${h[26]}.${h[28]}" = "1.1" ] || fail "$file: planes ${h[26]}, bit count ${h[28]}"
    [ "$(le32 30)" = 0 ] || fail "$file: compression $(le32 30)"
    [ "$(le32 34)" = $(( rowbytes * height )) ] || fail "$file: biSizeImage $(le32 34)"
    [ "$size" = $(( 62 + rowbytes * height )) ] || fail "$file: size $size for $width x $height"
    [ "${h[*]:54:8}" = "0 0 0 0 255 255 255 0" ] || fail "$file: palette ${h[*]:54:8}"
}

# read_back FILE EXPECTED_FILE: zbarimg reads the bytes of EXPECTED_FILE from
# FILE (it prints them followed by one newline).
read_back() {
    local file=$1 expected=$2
    zbarimg --raw -q "$file" >decoded 2>zbarimg.err
    local status=$?
    [ $status -eq 0 ] || { cat zbarimg.err >&2; fail "zbarimg exit status $status on $file"; return; }
    { cat "$expected"; printf '\n'; } >expected.out
    cmp -s decoded expected.out || fail "$file reads back as '$(cat decoded)', expected '$(cat "$expected")'"
}

case $case_name in
read_arg)
    require_zbarimg
    printf '%s' "$text" >text.in
    # options: one set per line; each must still read back.
    while IFS= read -r options; do
        rm -f out.bmp
        # shellcheck disable=SC2086
        "$program" $options -o out.bmp "$text" || { fail "exit status $? for [$options]"; continue; }
        check_bmp out.bmp
        read_back out.bmp text.in
    done <<'OPTIONS'

-l H -v 5 -m 3 -s 2 --margin 8
--level=L --mask=auto --module-size=7 --margin-left 40 --margin-top 1
OPTIONS
    ;;
read_stdin)
    require_zbarimg
    printf '%s' "$text" >text.in
    printf 'line one\nline two\n' >newline.in
    for input in text.in newline.in; do
        rm -f out.bmp
        "$program" -o out.bmp <"$input" || { fail "exit status $? for $input"; continue; }
        check_bmp out.bmp
        read_back out.bmp "$input"
    done
    ;;
errors)
    long=$(printf '%0300d' 0 | tr 0 x)
    # expected status | standard input | arguments
    while IFS='|' read -r expected input args; do
        rm -f out.bmp
        # shellcheck disable=SC2086
        printf '%s' "$input" | "$program" -o out.bmp $args >out.txt 2>err.txt
        status=$?
        [ $status -eq "$expected" ] || fail "[$args] exit status $status, expected $expected"
        [ -s err.txt ] || fail "[$args] printed no message"
        [ ! -e out.bmp ] || fail "[$args] wrote out.bmp"
    done <<CASES
2||-l X hello
2||-l MQ hello
2||-v 41 hello
2||-v -1 hello
2||-m 9 hello
2||-s 101 hello
2||--margin 65536 hello
2||--append-count 3 hello
2||--bogus hello
2||
2||-l H
3||-v 1 $long
3|$long|-v 1 -l H
CASES
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 1
    ;;
esac

[ $failures -eq 0 ] || { echo "$failures failure(s) in $case_name" >&2; exit 1; }
echo "$case_name passed"

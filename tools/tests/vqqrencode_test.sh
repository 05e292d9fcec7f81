#!/usr/bin/env bash
# Usage: vqqrencode_test.sh PROGRAM TEXT_READER WORKDIR CASE
# CASE formats: every output type, by extension, by -t and through -o -, with
#               margins in modules and in pixels and with colours, reads back:
#               PNG and BMP with zbarimg, SVG rendered by rsvg-convert and then
#               read by zbarimg, the text forms drawn back by TEXT_READER
#               (zbar and zxing-cpp).
# CASE inputs:  the text argument, standard input and -r FILE read back byte
#               for byte, a trailing newline and non-ASCII bytes included.
# CASE errors:  each refusal exits with its documented status, says what to do
#               in words (no result numbers) and writes no file; the help lists
#               exactly the statuses seen here.
# zbarimg (zbar-tools) and rsvg-convert (librsvg2-bin) must be installed.
set -uo pipefail

program=$1
text_reader=$2
workdir=$3
case_name=$4
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for tool in zbarimg rsvg-convert; do
    command -v $tool >/dev/null 2>&1 || { echo "FAIL: $tool not found; run scripts/install-deps.sh" >&2; exit 1; }
done
rm -rf "$workdir" && mkdir -p "$workdir" || exit 1
cd "$workdir" || exit 1

# decode FILE TYPE: the bytes a real reader finds in FILE, on standard output.
decode() {
    case $2 in
    png | bmp) zbarimg --raw -q -Sbinary "$1" 2>zbarimg.err ;;
    svg) rsvg-convert -o rendered.png "$1" && zbarimg --raw -q -Sbinary rendered.png 2>zbarimg.err ;;
    utf8 | ansi) "$text_reader" "$1" ;;
    esac
}

# read_back FILE TYPE EXPECTED_FILE WHAT: FILE of type TYPE holds the bytes of
# EXPECTED_FILE.
read_back() {
    local file=$1 type=$2 expected=$3 what=$4
    decode "$file" "$type" >decoded || { cat zbarimg.err >&2 2>/dev/null; fail "$what: no symbol read from $file"; return; }
    cmp -s decoded "$expected" || fail "$what: $file reads back as '$(cat decoded)', expected '$(cat "$expected")'"
}

# le32 OFFSET of the header bytes h.
le32() { echo $(( h[$1] | h[$1 + 1] << 8 | h[$1 + 2] << 16 | h[$1 + 3] << 24 )); }

case $case_name in
formats)
    text='Hello, VqQREncode 2026'
    printf '%s' "$text" >text.in
    # type | options (-o FILE or -t TYPE -o - is added) | expected width and
    # height in pixels, or lines of text
    while IFS='|' read -r type options size; do
        for how in extension dash; do
            what="$type [$options] by $how"
            rm -f out.* stdout.out
            if [ $how = extension ]; then
                file=out.$type
                [ "$type" = utf8 ] && file=out.txt
                [ "$type" = ansi ] && continue
                # shellcheck disable=SC2086
                "$program" $options -o "$file" "$text" || { fail "$what: exit status $?"; continue; }
            else
                file=stdout.out
                # shellcheck disable=SC2086
                "$program" $options -t "$type" -o - "$text" >"$file" || { fail "$what: exit status $?"; continue; }
            fi
            read_back "$file" "$type" text.in "$what"
            case $type in
            bmp)
                # shellcheck disable=SC2207
                h=($(od -An -tu1 -N62 -v "$file"))
                [ "$(le32 18) $(le32 22)" = "$size" ] || fail "$what: $(le32 18) x $(le32 22) pixels, expected $size" ;;
            svg)
                grep -q "width=\"${size% *}\" height=\"${size#* }\"" "$file" || fail "$what: not $size pixels"
                [ "$(grep -c '<path' "$file")" = 1 ] || fail "$what: not one path" ;;
            utf8 | ansi)
                [ "$(wc -l <"$file")" = "$size" ] || fail "$what: $(wc -l <"$file") lines, expected $size" ;;
            esac
        done
    done <<'FORMATS'
png||132 132
png|-l H -v 5 -m 3 -s 2 --margin 8px --foreground 20305a --background fff8e0 -d 300|90 90
bmp||132 132
bmp|-s 8 --margin 2 --margin-left 40px|256 232
svg||132 132
svg|-s 3 --margin-top 10px --foreground=#102030|99 97
utf8||17
utf8|--margin 6 -l Q|21
ansi||17
FORMATS
    # Without -o on a terminal the text form is printed; on a pipe it is refused.
    if command -v script >/dev/null 2>&1; then
        script -qec "$program 'Hello, terminal'" /dev/null | tr -d '\r' >terminal.out
        printf '%s' 'Hello, terminal' >terminal.in
        read_back terminal.out utf8 terminal.in "no -o on a terminal"
    else
        fail "script (bsdutils) not found"
    fi
    ;;
inputs)
    printf '%s' 'Hello from an argument' >arg.in
    printf 'line one\nline two\n' >newline.in
    printf 'Gr\xc3\xbc\xc3\x9fe \xe4\xb8\x96\xe7\x95\x8c \x00\x01\xfe\xff end' >bytes.in
    "$program" -o arg.png "$(cat arg.in)" && read_back arg.png png arg.in "argument" || fail "argument: exit status"
    for input in newline.in bytes.in; do
        "$program" -o stdin.png <"$input" && read_back stdin.png png "$input" "standard input $input" ||
            fail "standard input $input: exit status"
        "$program" -o dash.png - <"$input" && read_back dash.png png "$input" "TEXT - $input" ||
            fail "TEXT - $input: exit status"
        "$program" -r "$input" -o file.bmp && read_back file.bmp bmp "$input" "-r $input" || fail "-r $input: exit status"
        "$program" -r - -t svg -o - <"$input" >r-stdin.svg && read_back r-stdin.svg svg "$input" "-r - $input" ||
            fail "-r - $input: exit status"
    done
    printf '%s' '-starts-with-a-dash' >dash.in
    "$program" -o dashtext.png -- "$(cat dash.in)" && read_back dashtext.png png dash.in "after --" || fail "after --: exit status"
    version=$(sed -n 's/^#define VQ_QR_ENCODE_VERSION_STRING "\(.*\)"/\1/p' "$(dirname "$0")/../../include/VqQREncode.h")
    [ "$("$program" --version)" = "vqqrencode $version" ] || fail "--version prints '$("$program" --version)'"
    [ "$("$program" -V)" = "vqqrencode $version" ] || fail "-V prints '$("$program" -V)'"
    ;;
errors)
    long=$(printf '%0100d' 0 | tr 0 x)
    printf '%s' "$long" >long.in
    seen=" 0 "
    # expected status | message fragment | arguments (with -o out.png unless
    # they name -o or start with "stdout;"); standard input is empty. A leading
    # "ulimit N;" runs the program with N KiB of address space (under
    # AddressSanitizer, which reserves far more, with allocations of N KiB at
    # most and null returned for larger ones).
    while IFS='|' read -r expected message args; do
        rm -f out.* big.*
        limit=
        case $args in "ulimit "*) limit=${args#ulimit }; limit=${limit%%;*}; args=${args#*;} ;; esac
        case "$args" in
        "stdout;"*) args=${args#stdout;} ;;
        *) case " $args " in *" -o "*) ;; *) args="-o out.png $args" ;; esac ;;
        esac
        # shellcheck disable=SC2086
        if [ -n "$limit" ] && [ "${VQ_SANITIZE:-}" = address ]; then
            ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1:max_allocation_size_mb=$((limit / 1024))" \
                "$program" $args </dev/null >out.txt 2>err.txt
        elif [ -n "$limit" ]; then
            (ulimit -v "$limit" && exec "$program" $args) </dev/null >out.txt 2>err.txt
        else
            "$program" $args </dev/null >out.txt 2>err.txt
        fi
        status=$?
        seen="$seen$status "
        [ $status -eq "$expected" ] || fail "[$args] exit status $status, expected $expected: $(cat err.txt)"
        grep -qF -- "$message" err.txt || fail "[$args] says '$(cat err.txt)', expected '$message'"
        grep -qiE 'result|[0-9]{3} ?\)' err.txt && fail "[$args] shows an internal result: $(cat err.txt)"
        ls out.* big.* 2>/dev/null | grep -qv out.txt && fail "[$args] wrote a picture"
    done <<CASES
2|bad level 'X': use L, M, Q or H|-l X hello
2|bad symbol version '41'|-v 41 hello
2|bad symbol version '-1'|-v -1 hello
2|bad mask '9'|-m 9 hello
2|bad module size '101'|-s 101 hello
2|bad margin '65536'|--margin 65536 hello
2|bad margin '3mm'|--margin 3mm hello
2|is 80000 pixels; the most is 65535|--margin 20000 hello
2|bad colour 'red'|--foreground red hello
2|apply to png and svg only|--foreground 102030 -o out.bmp hello
2|--dpi applies to png and bmp only|-d 300 -o out.svg hello
2|--append-count and --append-index go together|--append-count 3 hello
2|is beyond the append count 3|--append-count 3 --append-index 4 hello
2|unknown option '--bogus'|--bogus hello
2|unknown option '-x'|-x hello
2|option '--level' needs a value|--level
2|unknown type 'jpeg'|-t jpeg hello
2|cannot tell the type from 'out.jpg'|-o out.jpg hello
2|more than one TEXT argument|hello world
2|give either TEXT or -r FILE, not both|-r long.in hello
2|no data to encode: the input is empty|
2|standard output is not a terminal|stdout;hello
3|it has 100 bytes, and a version 1 symbol at level H holds at most the first 7|-v 1 -l H $long
3|it has 100 bytes, and a version 1 symbol at level L holds at most the first 17|-v 1 -l L -r long.in
4|more than the bound of 256 MiB|--margin 16383 -v 40 hello
4|more than the bound of 1 MiB|--max-size 1 -s 20 -v 40 hello
5|cannot open 'missing.in'|-r missing.in
5|cannot open 'no/such/dir/out.png' for writing|-o no/such/dir/out.png hello
1|could not make the picture|ulimit 300000;--max-size 4096 -s 100 --margin 327 -o big.png hello
CASES
    # The help lists one line per exit status, the statuses seen above.
    listed=" $("$program" --help | sed -n '/^Exit status:/,$p' | sed -n 's/^  \([0-9]\)  .*/\1/p' | xargs) "
    for s in $listed; do
        case "$seen" in *" $s "*) ;; *) fail "the help lists exit status $s, which no case reached" ;; esac
    done
    for s in $seen; do
        case "$listed" in *" $s "*) ;; *) fail "exit status $s is not in the help" ;; esac
    done
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 1
    ;;
esac

[ $failures -eq 0 ] || { echo "$failures failure(s) in $case_name" >&2; exit 1; }
echo "$case_name passed"

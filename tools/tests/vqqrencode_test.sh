#!/usr/bin/env bash
# Usage: vqqrencode_test.sh PROGRAM SYMBOL_READER WORKDIR CASE [BUILD_DIR]
# CASE formats:   every output type, by extension, by -t (in any case) and
#                 through -o -, with margins in modules and in pixels and with
#                 colours (opacities included), read back by SYMBOL_READER with
#                 zbar and zxing-cpp, SVG after rendering by rsvg-convert; the
#                 bound of --max-size exact for each form; SVG no larger than
#                 segno's for the README's main command; the PNG bytes of a
#                 table pinned, each no larger than libpng's for the picture.
# CASE inputs:    the text argument, standard input and -r FILE read back byte
#                 for byte, a trailing newline and non-ASCII bytes included.
# CASE errors:    each refusal exits with its documented status, says what to
#                 do in words (no result numbers) and writes no file, not even
#                 a temporary one; the help lists exactly the statuses seen.
# CASE files:     nothing lost: a write cut short by a file-size limit (with
#                 SIGXFSZ ignored, and with the tool killed by it) leaves the
#                 old file byte for byte, through a symbolic link too; a
#                 replaced file keeps its mode; a pipe (or /dev/stdout on a
#                 pipe) is written in place; a file that holds the picture
#                 already is kept (its inode) and touched, single and batch,
#                 and one of other bytes, the same size or not, replaced.
# CASE full-disk: the same on a full disk, two ways: a 64 KiB tmpfs mounted
#                 in a user and mount namespace of its own (no root needed
#                 where the system allows such namespaces; as root, a mount
#                 namespace alone), where one can be had; and always through
#                 full_disk_shim (VQ_FULL_DISK_SHIM), preloaded into a
#                 dynamically linked tool (VQ_PRELOADABLE_TOOL), which runs
#                 out of room after a number of bytes. A batch of new files
#                 writes whole files until the room runs out and says so for
#                 each line after.
# CASE batch:     --batch: name templates and their refusals, CRLF lines and
#                 NUL records, a bad line in the middle with and without
#                 --keep-going (status, message, summary, files), -j 1 and
#                 -j 4 writing the same bytes, each line's file the bytes a
#                 single run writes with the same options, a sample read
#                 back by both readers, files replaced on a second run, and
#                 the progress line on a terminal only (through script).
# CASE docs:      the manual page, the help and the bash completion name the
#                 same options, types and exit statuses; both install.
# rsvg-convert (librsvg2-bin), groff (groff-base), script (bsdutils) and
# unshare (util-linux) must be installed.
set -uo pipefail

program=$1
reader=$2
workdir=$3
case_name=$4
build_dir=${5:-}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for tool in rsvg-convert groff script unshare; do
    command -v $tool >/dev/null 2>&1 || { echo "FAIL: $tool not found; run scripts/install-deps.sh" >&2; exit 1; }
done
rm -rf "$workdir" && mkdir -p "$workdir" || exit 1
cd "$workdir" || exit 1

# decode FILE TYPE: the bytes both readers find in FILE, on standard output.
decode() {
    case ${2,,} in
    svg) rsvg-convert -o rendered.png "$1" && "$reader" rendered.png ;;
    utf8i) "$reader" "$1" inverted ;;
    *) "$reader" "$1" ;;
    esac
}

# read_back FILE TYPE EXPECTED_FILE WHAT: FILE of type TYPE holds the bytes of
# EXPECTED_FILE.
read_back() {
    local file=$1 type=$2 expected=$3 what=$4
    decode "$file" "$type" >decoded || { fail "$what: no symbol read from $file"; return; }
    cmp -s decoded "$expected" || fail "$what: $file reads back as '$(cat decoded)', expected '$(cat "$expected")'"
}

# bytes FILE OFFSET COUNT: COUNT bytes of FILE from OFFSET as one hex string.
bytes() { od -An -tx1 -v -j "$2" -N "$3" "$1" | tr -d ' \n'; }

# no_temporary DIR WHAT: no temporary file of the tool is left in DIR.
no_temporary() {
    local left
    left=$(find "$1" -maxdepth 1 -name '.*.vq-*')
    [ -z "$left" ] || fail "$2: left $left"
}

case $case_name in
formats)
    text='Hello, VqQREncode 2026'
    printf '%s' "$text" >text.in
    # type | options (-o FILE or -t TYPE -o - is added) | width and height in
    # pixels, or lines of text | checks, ';' apart: has:TEXT (in the file),
    # lacks:TEXT, trns:HEX (the PNG's tRNS data), escape (ANSI codes)
    while IFS='|' read -r type options size checks; do
        for how in extension dash; do
            what="$type [$options] by $how"
            rm -f out.* stdout.out
            if [ $how = extension ]; then
                case ${type,,} in ansi | utf8i) continue ;; utf8) file=out.txt ;; *) file=out.${type,,} ;; esac
                # shellcheck disable=SC2086
                "$program" $options -o "$file" "$text" || { fail "$what: exit status $?"; continue; }
            else
                file=stdout.out
                # shellcheck disable=SC2086
                "$program" $options -t "$type" -o - "$text" >"$file" || { fail "$what: exit status $?"; continue; }
            fi
            read_back "$file" "$type" text.in "$what"
            case ${type,,} in
            png) got="$((16#$(bytes "$file" 16 4))) $((16#$(bytes "$file" 20 4)))" ;;
            bmp) got="$((16#$(bytes "$file" 18 4 | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/'))) $((16#$(bytes "$file" 22 4 | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/')))" ;;
            svg) got=$(sed -n 's/^<svg [^>]*width="\([0-9]*\)" height="\([0-9]*\)".*/\1 \2/p' "$file") ;;
            *) got=$(wc -l <"$file") ;;
            esac
            [ "$got" = "$size" ] || fail "$what: size $got, expected $size"
            IFS=';' read -ra list <<<"$checks"
            for check in "${list[@]}"; do
                case $check in
                has:*) grep -qaF -- "${check#has:}" "$file" || fail "$what: no '${check#has:}'" ;;
                lacks:*) grep -qaF -- "${check#lacks:}" "$file" && fail "$what: holds '${check#lacks:}'" ;;
                trns:*)
                    at=$(grep -obUa tRNS "$file" | head -n 1 | cut -d: -f1)
                    [ -n "$at" ] && [ "$(bytes "$file" $((at + 4)) 2)" = "${check#trns:}" ] ||
                        fail "$what: tRNS is '${at:+$(bytes "$file" $((at + 4)) 2)}', expected ${check#trns:}" ;;
                escape) grep -qa $'\x1b\[' "$file" || fail "$what: no colour codes" ;;
                esac
            done
        done
    done <<'FORMATS'
png||132 132|lacks:tRNS;lacks:PLTE
PNG|-l H -v 5 -m 3 -s 2 --margin 8px --foreground 20305a --background fff8e0 -d 300|90 90|has:PLTE;lacks:tRNS
png|--foreground 20305a --background ffffff00|132 132|trns:ff00
Png|--foreground 000000c0|132 132|trns:c0ff
png|--compress-level 1|132 132|lacks:tRNS
bmp||132 132|
BMP|-s 8 --margin 2 --margin-left 40px|256 232|
svg||132 132|has:fill="#fff";lacks:opacity
svg|-s 3 --margin-top 10px --foreground=#102030|99 97|has:stroke="#102030";has:stroke-width="3"
SVG|--foreground 00000080 --background fff8e0c0|132 132|has:stroke-opacity=".502";has:fill-opacity=".753"
svg|--background ffffff00|132 132|lacks:<rect
utf8||17|lacks:[
utf8|--margin 6 -l Q|21|
UTF8i|--margin 3|16|lacks:[
ansi||17|escape
Ansi|--margin 1 -s 9|14|escape
FORMATS
    # Without -o on a terminal the ansi form is printed; on a pipe it is refused.
    script -qec "$program 'Hello, terminal'" /dev/null | tr -d '\r' >terminal.out
    printf '%s' 'Hello, terminal' >terminal.in
    read_back terminal.out ansi terminal.in "no -o on a terminal"
    grep -qa $'\x1b\[' terminal.out || fail "no -o on a terminal: not the ansi form"
    # --force-type writes the -t type into a file whose extension names another.
    "$program" -t svg --force-type -o forced.png "$text" && read_back forced.png svg text.in "--force-type" ||
        fail "--force-type: exit status"
    # The README's main command as SVG is no larger than segno's 1,233 bytes
    # for the same input (measured with segno's writer on this symbol: 944 at
    # this size on white, 875 at 1 pixel a module without a background).
    "$program" -o main.svg "Hello, world" || fail "main command as svg: exit status"
    [ "$(wc -c <main.svg)" -le 1233 ] || fail "main command as svg: $(wc -c <main.svg) bytes, more than segno's 1233"
    # The bound is exact: what a refusal names is what the form writes (png:
    # the picture drawn, which the file is smaller than).
    while IFS='|' read -r type options relation; do
        # shellcheck disable=SC2086
        "$program" $options -t $type -o bound.out --max-size 1 "$text" 2>bound.err
        status=$?
        named=$(sed -n 's/.* \([0-9,]*\) bytes[ ,].*/\1/p' bound.err | head -n 1 | tr -d ,)
        [ $status -eq 4 ] && [ -n "$named" ] || { fail "$type [$options]: not refused at 1 MiB: $(cat bound.err)"; continue; }
        # shellcheck disable=SC2086
        "$program" $options -t $type -o bound.out --max-size 64 "$text" || { fail "$type [$options]: exit status $?"; continue; }
        written=$(wc -c <bound.out)
        case $relation in
        exact) [ "$written" -eq "$named" ] || fail "$type [$options]: refusal named $named bytes, $written written" ;;
        smaller) [ "$written" -lt "$named" ] || fail "$type [$options]: $written bytes written, not fewer than $named" ;;
        esac
    done <<'BOUNDS'
bmp|-s 30 -v 20|exact
png|-s 30 -v 20|smaller
utf8|--margin 420|exact
utf8i|--margin 720|exact
ansi|--margin 420|exact
BOUNDS
    # Within the bound, written: options with --max-size 1 | why. A 4096 x
    # 2048 picture is 512 x 2048 = 1,048,576 bytes at 1 bit a pixel, the
    # bound exactly; a 30,000-pixel top margin over no bottom one is 30,021
    # rows of 32 bytes, 960,672 bytes (60,021 rows if it were counted twice).
    while IFS='|' read -r options why; do
        # shellcheck disable=SC2086
        "$program" $options --max-size 1 -o bound.png SN-000001 2>bound.err || fail "[$options] $why: refused: $(cat bound.err)"
    done <<'WITHIN'
-v 1 -s 1 --margin 0 --margin-left 4075px --margin-top 2027px|exactly the bound
-v 1 -s 1 --margin 0 --margin-left 235px --margin-top 30000px|a tall top margin
WITHIN
    # The PNG bytes, pinned: options | text | the bytes libpng's defaults gave
    # the same picture (the file may be no larger) | its SHA-256, first 16
    # digits. At 4 pixels a module repeated rows are Up-filtered; other sizes
    # keep libpng's bytes.
    while IFS='|' read -r options input libpng digest; do
        # shellcheck disable=SC2086
        "$program" $options -o pinned.png "$input" || { fail "pinned [$options]: exit status $?"; continue; }
        printf '%s' "$input" >pinned.in
        read_back pinned.png png pinned.in "pinned [$options]"
        [ "$(wc -c <pinned.png)" -le "$libpng" ] || fail "pinned [$options]: $(wc -c <pinned.png) bytes, more than libpng's $libpng"
        got=$(sha256sum pinned.png | cut -c1-16)
        [ "$got" = "$digest" ] || fail "pinned [$options]: digest $got, expected $digest"
    done <<'PINNED'
|SN-000001|233|e3309ebf5431ba43
-l H|https://example.com/items/12345?lot=96706|453|b7330ec992f6f2cd
-v 40 -l L|SN-000001|5758|a93a0b9a945b4a99
--margin 7px -l Q|Hello, VqQREncode 2026|355|adbb2d411026451c
--foreground 20305a --background ffffff80|SN-004242|262|eaaf113f479fb3fe
-s 2|SN-000001|205|51717382d65f194f
-s 8 -l H|Hello, VqQREncode 2026|373|ca902d988e2f0565
-s 3 -v 20|SN-000001|2037|73935a51254fa115
--compress-level 9|SN-000001|233|e3f290e349dff2f4
PINNED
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
    printf 'one\n\nthree\n' >lines.in
    mkdir -p adir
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
        rm -f batch-*
        no_temporary . "[$args]"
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
2|bad colour 'fff8e0a'|--background fff8e0a hello
2|apply to png and svg only|--foreground 102030 -o out.bmp hello
2|--dpi applies to png and bmp only|-d 300 -o out.svg hello
2|--compress-level applies to png only|--compress-level 9 -o out.svg hello
2|bad compression level '0': use 1..9|--compress-level 0 hello
2|--append-count and --append-index go together|--append-count 3 hello
2|is beyond the append count 3|--append-count 3 --append-index 4 hello
2|unknown option '--bogus'|--bogus hello
2|unknown option '-x'|-x hello
2|option '--level' needs a value|--level
2|unknown type 'jpeg'|-t jpeg hello
2|-t svg does not match the name 'out.png', which says png: rename the file, drop -t, or add --force-type|-t svg hello
2|-t bmp does not match the name 'out.TXT', which says utf8|-t bmp -o out.TXT hello
2|cannot tell the type from 'out.jpg'|-o out.jpg hello
2|more than one TEXT argument|hello world
2|give either TEXT or -r FILE, not both|-r long.in hello
2|no data to encode: the input is empty|
2|standard output is not a terminal|stdout;hello
3|it has 100 bytes, and a version 1 symbol at level H holds at most the first 7|-v 1 -l H $long
3|it has 100 bytes, and a version 1 symbol at level L holds at most the first 17|-v 1 -l L -r long.in
4|more than the bound of 256 MiB|--margin 16383 -v 40 hello
4|3700 x 3700 pixels, 1,716,800 bytes at 1 bit a pixel, more than the bound of 1 MiB (1,048,576 bytes)|--max-size 1 -s 20 -v 40 hello
4|the BMP file would be 3700 x 3700 pixels, 1,716,862 bytes, more than the bound of 1 MiB|--max-size 1 -s 20 -v 40 -o out.bmp hello
4|the text would be 40021 x 20011 characters, 2,402,|-t utf8 -s 1 --margin 20000 -o big.txt hello
5|cannot open 'missing.in'|-r missing.in
5|cannot read 'adir': Is a directory|-r adir
5|cannot read 'adir': Is a directory|--batch adir -o b%n.png
2|bad bound '0'|--max-size 0 hello
4|the picture would be 4900 x 4900 pixels|--max-size 1 -s 100 $long
2|'%0123456789012345678901234n' in the template|--batch lines.in -o %0123456789012345678901234n.png
2|'%05s' in the template|--batch lines.in -o x%05s.png
5|cannot write 'no/such/dir/out.png': No such file or directory|-o no/such/dir/out.png hello
1|could not make the picture|ulimit 300000;--max-size 4096 -s 100 --margin 327 -o big.png hello
6|line 2: no data to encode: the input is empty|--batch lines.in --keep-going -o batch-%n.png
2|line 2: no data to encode: the input is empty|--batch lines.in -o batch-%n.png
2|the template names every line the same file|--batch lines.in -o out.png
2|-j, --keep-going and --quiet apply to --batch only|-j 2 hello
CASES
    # The bare command on a terminal shows the usage rather than waiting.
    script -qec "$program; echo status \$?" /dev/null </dev/null | tr -d '\r' >bare.txt
    grep -qF 'Usage: vqqrencode [OPTIONS] [TEXT]' bare.txt && grep -qxF 'status 2' bare.txt ||
        fail "the bare command on a terminal: $(cat bare.txt)"
    # The help lists one line per exit status, the statuses seen above.
    listed=" $("$program" --help | sed -n '/^Exit status:/,$p' | sed -n 's/^  \([0-9]\)  .*/\1/p' | xargs) "
    for s in $listed; do
        case "$seen" in *" $s "*) ;; *) fail "the help lists exit status $s, which no case reached" ;; esac
    done
    for s in $seen; do
        case "$listed" in *" $s "*) ;; *) fail "exit status $s is not in the help" ;; esac
    done
    ;;
files)
    printf '%s' 'the old picture' >old.in
    printf '%s' 'the new picture, much larger' >new.in
    # A picture of about 540 KiB over a limit of 64 KiB.
    big=(-s 20 -v 20)
    limit_kib=64
    # how the new picture is written | where | exit status
    #   plain: no limit; ignored: ulimit -f with SIGXFSZ ignored, so that the
    #   write fails; killed: ulimit -f with SIGXFSZ as it is, so that the tool
    #   is killed in the middle of the write (128 + SIGXFSZ).
    #   file: sub/old.bmp itself; link: link.bmp, a symbolic link to it.
    while IFS='|' read -r how where expected; do
        what="$how write to the $where"
        rm -rf sub link.bmp && mkdir sub
        "$program" -r old.in -o sub/old.bmp || { fail "$what: the old picture: exit status $?"; continue; }
        chmod 640 sub/old.bmp && cp sub/old.bmp old.copy
        ln -s sub/old.bmp link.bmp
        destination=sub/old.bmp
        [ "$where" = link ] && destination=link.bmp
        case $how in
        plain) "$program" "${big[@]}" -r new.in -o "$destination" ;;
        ignored) (ulimit -f $limit_kib && trap '' XFSZ && exec "$program" "${big[@]}" -r new.in -o "$destination") 2>err.txt ;;
        killed) (ulimit -f $limit_kib && exec "$program" "${big[@]}" -r new.in -o "$destination") 2>err.txt ;;
        esac
        status=$?
        [ $status -eq "$expected" ] || fail "$what: exit status $status, expected $expected"
        [ "$where" = file ] || [ -L link.bmp ] || fail "$what: link.bmp is no longer a link"
        if [ "$expected" -eq 0 ]; then
            read_back sub/old.bmp bmp new.in "$what"
            [ "$(stat -c %a sub/old.bmp)" = 640 ] || fail "$what: mode $(stat -c %a sub/old.bmp), expected 640"
        else
            cmp -s sub/old.bmp old.copy || fail "$what: the old picture changed"
            read_back sub/old.bmp bmp old.in "$what, the old picture"
        fi
        [ "$how" = ignored ] && { grep -qF "cannot write '$destination': File too large; the file is as it was" err.txt ||
            fail "$what says '$(cat err.txt)'"; }
        # A killed tool leaves its temporary file; every other run removes it.
        [ "$how" = killed ] || no_temporary sub "$what"
        [ "$how" = killed ] || no_temporary . "$what"
    done <<'ROWS'
plain|file|0
plain|link|0
ignored|file|5
ignored|link|5
killed|file|153
killed|link|153
ROWS
    # A pipe is written in place, not replaced by a file.
    mkfifo pipe.bmp
    cat pipe.bmp >from-pipe.bmp &
    "$program" -r new.in -o pipe.bmp || fail "pipe: exit status $?"
    wait
    [ -p pipe.bmp ] || fail "pipe: pipe.bmp is no longer a pipe"
    read_back from-pipe.bmp bmp new.in "pipe"
    # So is /dev/stdout when it is a pipe (a link to one, with no name).
    "$program" -t png -o /dev/stdout -r new.in | cat >via-stdout.png || fail "/dev/stdout on a pipe: exit status"
    read_back via-stdout.png png new.in "/dev/stdout on a pipe"
    # What replaces what: setup (run first) | the command | its exit status
    # ("any": it depends on the user) | a check that must hold after it. Each
    # row runs in a folder of its own holding old.in, new.in and lines.in
    # (two lines), with standard error in err.txt; reads FILE INPUT checks
    # that FILE holds the symbol of INPUT's bytes.
    printf 'one\ntwo\n' >lines.in
    while IFS='|' read -r setup command expected check; do
        what="[$command]"
        rm -rf rp && mkdir rp && cp old.in new.in lines.in rp/ && cd rp || exit 1
        reads() { decode "$1" "${1##*.}" >decoded 2>/dev/null && cmp -s decoded "$2"; }
        eval "$setup" || fail "$what: the setup failed"
        eval "$command" 2>err.txt
        status=$?
        [ "$expected" = any ] || [ $status -eq "$expected" ] || fail "$what: exit status $status, expected $expected: $(cat err.txt)"
        eval "$check" || fail "$what: the check [$check] fails: $(cat err.txt)"
        no_temporary . "$what"
        cd .. && { chattr -R -i rp 2>/dev/null; chmod -R u+w rp; rm -rf rp; }
    done <<'REPLACING'
mkdir sub && "$program" -r old.in -o sub/target.bmp && ln -s target.bmp sub/link.bmp|"$program" -r new.in -o sub/link.bmp|0|[ -L sub/link.bmp ] && reads sub/target.bmp new.in && [ ! -e target.bmp ]
mkdir sub && "$program" -r old.in -o sub/target.png && ln -s target.png sub/link.png|"$program" -r new.in -o sub/link.png|0|[ -L sub/link.png ] && reads sub/target.png new.in && [ ! -e target.png ]
"$program" -r old.in -o s.bmp && chmod 6755 s.bmp|"$program" -r new.in -o s.bmp|0|[ "$(stat -c %a s.bmp)" = 6755 ] && reads s.bmp new.in
"$program" -r old.in -o s.png && chmod 1640 s.png|"$program" -r new.in -o s.png|0|[ "$(stat -c %a s.png)" = 1640 ] && reads s.png new.in
"$program" --batch lines.in -o 's%n.png' && chmod 6755 s1.png && chmod 2700 s2.png|"$program" --batch lines.in --quiet -o 's%n.png'|0|[ "$(stat -c %a s1.png) $(stat -c %a s2.png)" = "6755 2700" ]
"$program" -r old.in -o ro.bmp && chmod 444 ro.bmp && cp ro.bmp ro.copy|"$program" -r new.in -o ro.bmp|5|cmp -s ro.bmp ro.copy && grep -qxF "vqqrencode: cannot write 'ro.bmp': it is read-only (mode 0444): --force replaces it" err.txt
"$program" -r old.in -o ro.png && chmod 444 ro.png|"$program" --force -r new.in -o ro.png|0|reads ro.png new.in && [ "$(stat -c %a ro.png)" = 444 ]
"$program" --batch lines.in -o 'ro%n.png' && chmod 400 ro2.png && cp ro2.png ro2.copy|"$program" --batch lines.in --keep-going -o 'ro%n.png'|6|cmp -s ro2.png ro2.copy && grep -qF "line 2: cannot write 'ro2.png': it is read-only (mode 0400)" err.txt
mkdir ro && "$program" -r old.in -o ro/f.bmp && cp ro/f.bmp f.copy && if [ "$(id -u)" -eq 0 ]; then chattr +i ro; else chmod 555 ro; fi|"$program" -r new.in -o ro/f.bmp|5|cmp -s ro/f.bmp f.copy && grep -qE "cannot write 'ro/f.bmp': the folder 'ro' is not writable \((Permission denied|Operation not permitted)\); the file is as it was" err.txt
"$program" -r old.in -o h.bmp && ln h.bmp h2.bmp|"$program" -r new.in -o h.bmp|0|reads h.bmp new.in && reads h2.bmp old.in
"$program" -r old.in -o k.png && touch -d 2001-01-01 k.png && stat -c %i k.png >ino && touch before|"$program" -r old.in -o k.png|0|[ "$(stat -c %i k.png)" = "$(cat ino)" ] && ! [ before -nt k.png ] && reads k.png old.in
"$program" --batch lines.in -o 'k%n.svg' && touch -d 2001-01-01 k1.svg k2.svg && stat -c %i k1.svg k2.svg >ino && touch before|"$program" --batch lines.in --quiet -o 'k%n.svg'|0|[ "$(stat -c %i k1.svg k2.svg)" = "$(cat ino)" ] && ! [ before -nt k1.svg ] && ! [ before -nt k2.svg ]
"$program" --batch lines.in -o 'k%n.png' && stat -c %i k1.png k2.png >ino && "$program" -d 300 -o ref.png two|"$program" --batch lines.in --quiet -d 300 -o 'k%n.png'|0|[ "$(stat -c %i k1.png)" != "$(head -n 1 ino)" ] && [ "$(stat -c %i k2.png)" != "$(tail -n 1 ino)" ] && cmp -s k2.png ref.png
"$program" -r old.in -o k.png && cp k.png ref.png && printf X >x.bin && dd if=x.bin of=k.png bs=1 seek=16 conv=notrunc 2>/dev/null && stat -c %i k.png >ino|"$program" -r old.in -o k.png|0|[ "$(stat -c %i k.png)" != "$(cat ino)" ] && cmp -s k.png ref.png
"$program" -r old.in -o ro.png && chmod 444 ro.png && stat -c %i ro.png >ino && touch -d 2001-01-01 ro.png|"$program" -r old.in -o ro.png|5|[ "$(stat -c %i ro.png)" = "$(cat ino)" ] && [ "$(stat -c %Y ro.png)" = "$(date -d 2001-01-01 +%s)" ] && grep -qxF "vqqrencode: cannot write 'ro.png': it is read-only (mode 0444): --force replaces it" err.txt
"$program" -r old.in -o h.png && ln h.png h2.png|"$program" -r old.in -o h.png|0|[ "$(stat -c %i h.png)" != "$(stat -c %i h2.png)" ] && reads h.png old.in && cmp -s h.png h2.png
echo old >log.txt|"$program" -t utf8 -o /dev/stdout x >>log.txt|0|[ "$(head -n 1 log.txt)" = old ] && [ "$(wc -l <log.txt)" -eq 16 ]
:|{ echo header; "$program" -t utf8 -o /dev/stdout x; echo footer; } >out.txt|0|[ "$(head -n 1 out.txt) $(tail -n 1 out.txt)" = "header footer" ] && [ "$(wc -l <out.txt)" -eq 17 ]
echo old >log.txt|"$program" -t png -r new.in -o /dev/fd/3 3>>log.txt|0|[ "$(head -n 1 log.txt)" = old ] && tail -c +5 log.txt >tail.png && reads tail.png new.in
echo old >log.txt|"$program" -t utf8 -o /proc/self/fd/1 x >>log.txt|0|[ "$(head -n 1 log.txt)" = old ] && [ "$(wc -l <log.txt)" -eq 16 ]
:|"$program" -t png -o /dev/fd/9 x|5|grep -qxF "vqqrencode: cannot write '/dev/fd/9': Bad file descriptor" err.txt
:|"$program" -t png -o /dev/full x|5|grep -qxF "vqqrencode: cannot write '/dev/full': No space left on device" err.txt
printf 'in\nb\n' >in|"$program" --batch in -t utf8 -o '%s'|2|[ "$(cat in)" = "$(printf 'in\nb')" ] && [ ! -e b ] && grep -qF "line 1's file 'in' is the batch file 'in', which it would replace" err.txt
printf 'a\nb\n' >in.txt && ln -s in.txt b.txt|"$program" --batch - -t utf8 -o '%s.txt' <in.txt|2|[ "$(cat in.txt)" = "$(printf 'a\nb')" ] && [ ! -e a.txt ] && grep -qF "line 2's file 'b.txt' is the batch file (standard input)" err.txt
mkdir real && ln -s real lnk|"$program" --batch lines.in --quiet -o 'lnk/%n.png'|0|[ -L lnk ] && reads real/1.png <(printf one) && reads real/2.png <(printf two)
mkdir real && ln -s real lnk|"$program" -r new.in -o lnk/x.bmp|0|[ -L lnk ] && reads real/x.bmp new.in
:|"$program" -r new.in -o "/vq-test-$$.png"|any|[ ! -e "vq-test-$$.png" ] && { [ $status -eq 5 ] || { reads "/vq-test-$$.png" new.in && rm "/vq-test-$$.png"; }; }
REPLACING
    ;;
full-disk)
    # Two ways to a full disk, the same checks for each: a 64 KiB tmpfs in a
    # mount namespace of the test's own (a user namespace's root may mount
    # one; as root, a mount namespace alone does), where the system allows
    # one; and, always, full_disk_shim preloaded into a dynamically linked
    # tool, which runs out of room after VQ_FULL_DISK_BYTES.
    ways=(shim)
    if unshare --user --map-root-user --mount true 2>/dev/null; then
        namespace=(unshare --user --map-root-user --mount)
        ways+=(namespace)
    elif [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
        namespace=(unshare --mount)
        ways+=(namespace)
    fi
    [ -f "${VQ_FULL_DISK_SHIM:-}" ] && [ -x "${VQ_PRELOADABLE_TOOL:-}" ] ||
        { echo "FAIL: VQ_FULL_DISK_SHIM and VQ_PRELOADABLE_TOOL must name the shim and a dynamic tool" >&2; exit 1; }
    printf '%s' 'the old picture' >old.in
    printf '%s' 'the new picture, much larger' >new.in
    seq -f 'SN-%06g' 1 40 >serials.in
    # The runs, in the folder small: the old picture fills part of the
    # room; the new one (about 540 KiB) cannot fit beside it; a batch of new
    # files into what room is left writes the first ones, and the others fail.
    # shellcheck disable=SC2016
    runs='
        program=$1 shim=$2
        room() { if [ -n "$shim" ]; then LD_PRELOAD=$shim VQ_FULL_DISK_BYTES=$1 "${@:2}"; else "${@:2}"; fi; }
        "$program" -r old.in -s 10 -o small/old.bmp || { echo "FAIL: the old picture: exit status $?" >&2; exit 1; }
        cp small/old.bmp old.copy
        room 65536 "$program" -r new.in -s 20 -v 20 -o small/old.bmp 2>err.txt
        echo $? >status.txt
        cp small/old.bmp after.bmp
        mkdir small/batch
        room 4000 "$program" --batch serials.in --keep-going -o "small/batch/%n.png" 2>batch-err.txt
        echo $? >batch-status.txt
        cp -r small/batch batch-out
        find small -name ".*.vq-*" >left.txt'
    for way in "${ways[@]}"; do
        rm -rf small batch-out ./*.txt ./*.bmp && mkdir small
        if [ "$way" = namespace ]; then
            "${namespace[@]}" bash -c 'mount -t tmpfs -o size=64k vq-full small || { echo "FAIL: cannot mount a tmpfs" >&2; exit 1; }
                '"$runs" vq-full-disk "$program" "" || fail "$way: the run failed"
        else
            # The sanitizer's runtime would have to come first among the
            # preloaded libraries; the shim comes before it.
            ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
                bash -c "$runs" vq-full-disk "$VQ_PRELOADABLE_TOOL" "$VQ_FULL_DISK_SHIM" || fail "$way: the run failed"
        fi
        [ "$(cat status.txt 2>/dev/null)" = 5 ] || fail "$way: exit status $(cat status.txt 2>/dev/null), expected 5"
        grep -qF "No space left on device; the file is as it was" err.txt || fail "$way: says '$(cat err.txt)'"
        cmp -s after.bmp old.copy || fail "$way: the old picture changed"
        read_back after.bmp bmp old.in "$way, the old picture"
        [ ! -s left.txt ] || fail "$way: left $(cat left.txt)"
        # Each file the batch wrote is whole; each other line says why it is not.
        [ "$(cat batch-status.txt 2>/dev/null)" = 6 ] ||
            fail "$way batch: exit status $(cat batch-status.txt 2>/dev/null), expected 6: $(cat batch-err.txt)"
        rm -rf reference && mkdir reference
        "$program" --batch serials.in --quiet -o "reference/%n.png" || fail "$way batch: the reference run failed"
        written=0
        for n in $(seq 1 40); do
            if [ -e "batch-out/$n.png" ]; then
                written=$((written + 1))
                cmp -s "batch-out/$n.png" "reference/$n.png" || fail "$way batch: line $n's file is not whole"
            else
                grep -qxF "vqqrencode: line $n: cannot write 'small/batch/$n.png': No space left on device" batch-err.txt ||
                    fail "$way batch: line $n has no file and no message: $(cat batch-err.txt)"
            fi
        done
        [ "$written" -gt 0 ] && [ "$written" -lt 40 ] || fail "$way batch: $written of 40 files, expected some but not all"
        [ "$(ls -A batch-out | wc -l)" -eq "$written" ] || fail "$way batch: left $(ls -A batch-out | xargs)"
        echo "full-disk: checked with the $way" >&2
    done
    ;;
batch)
    long=$(printf '%0100d' 0 | tr 0 x)
    # status | the batch file's bytes (printf format) | options | the files
    # written, NAME=BYTES with BYTES a printf format, ';' apart (no other file
    # may appear) | what standard error holds. Each row runs in a folder of its
    # own with standard error not a terminal: no progress line, the summary.
    while IFS='|' read -r expected input options files message; do
        what="[$options]"
        rm -rf row && mkdir row && cd row || exit 1
        # shellcheck disable=SC2059
        printf "$input" >lines.in
        # shellcheck disable=SC2086
        eval "\"\$program\" $options" 2>err.txt
        status=$?
        [ $status -eq "$expected" ] || fail "$what exit status $status, expected $expected: $(cat err.txt)"
        grep -qF -- "$message" err.txt || fail "$what says '$(cat err.txt)', expected '$message'"
        grep -qa $'\r' err.txt && fail "$what drew a progress line off a terminal"
        listed="lines.in err.txt"
        IFS=';' read -ra list <<<"$files"
        for entry in "${list[@]}"; do
            name=${entry%%=*}
            listed="$listed $name"
            # shellcheck disable=SC2059
            printf "${entry#*=}" >expected.in
            [ -f "$name" ] && read_back "$name" "${name##*.}" expected.in "$what $name" || fail "$what wrote no $name"
        done
        left=$(ls -A | grep -vxF -e expected.in -e decoded -e rendered.png $(printf -- '-e %s ' $listed) | xargs)
        [ -z "$left" ] || fail "$what left $left"
        cd .. || exit 1
    done <<ROWS
0|SN-1\\nSN-2\\nSN-3\\n|--batch lines.in -o 'tag-%05n.png'|tag-00001.png=SN-1;tag-00002.png=SN-2;tag-00003.png=SN-3|3 written, 0 failed, 0 skipped in
0|a b/c\\n.hidden\\nok-1.x|--batch lines.in -o 'x-%s.svg'|x-a_b_c.svg=a b/c;x-_hidden.svg=.hidden;x-ok-1.x.svg=ok-1.x|3 written
0|first\\nsecond|--batch - -o '%%%n-%%3s.bmp' <lines.in|%1-%3s.bmp=first;%2-%3s.bmp=second|2 written
0|one\\r\\ntwo\\r\\n|--batch lines.in -o 'c%n.txt' -j 2|c1.txt=one;c2.txt=two|2 written
0|a\\nb\\0c\\r\\n\\0last|--batch-nul lines.in -o 'z%n.png'|z1.png=a\\nb;z2.png=c\\r\\n;z3.png=last|3 written
3|one\\n$long\\nthree\\n|--batch lines.in -v 1 -l H -o 'l%n.png'||line 2: the input is too long: it has 100 bytes, and a version 1 symbol at level H holds at most the first 7
3|one\\n$long\\nthree\\n|--batch lines.in -v 1 -l H -o 'l%n.png'||0 written, 1 failed, 2 skipped
6|one\\n$long\\nthree\\n|--batch lines.in -v 1 -l H --keep-going -o 'l%n.png'|l1.png=one;l3.png=three|2 written, 1 failed, 0 skipped
6|one\\n\\nthree|--batch lines.in --keep-going --quiet -o 'e%n.png'|e1.png=one;e3.png=three|line 2: no data to encode: the input is empty
0|a\\nb\\n\\n|--batch lines.in -o 'f%n.png'|f1.png=a;f2.png=b|2 written, 0 failed
0|a\\r\\nb\\r\\n\\r\\n|--batch lines.in -o 'f%n.png'|f1.png=a;f2.png=b|2 written, 0 failed
2|a\\n\\n\\n|--batch lines.in -o 'f%n.png'||line 2: no data to encode: the input is empty
0|a\\r\\nb\\r|--batch lines.in -o 'r%n.png'|r1.png=a;r2.png=b|2 written
0|yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\\n|--batch lines.in -o '%s.png'|yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy.png=yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy|1 written
6|x\\n\\ny\\n\\nz|--batch lines.in --keep-going -o '%s.png'|x.png=x;y.png=y;z.png=z|2 failed
4|a\\nb|--batch lines.in --max-size 1 -s 100 -v 40 -o 'm%n.png'||line 1: the picture would be 18500 x 18500 pixels
2|x\\ny\\nx\\n|--batch lines.in -o '%s.png'||the template '%s.png' names lines 1 and 3 both 'x.png': put %n
2|x\\n|--batch lines.in -o 'n%5n.png'||'%5n' in the template: use %n, %05n
2|x\\n|--batch lines.in -o 'n%n%.png'||'%.' in the template
2|x\\n|--batch lines.in -t png -o 'n%n%'||the template ends in '%'
2|x\\n|--batch lines.in -o -||name them with a template
2|x\\n|--batch lines.in -o 'n%n.png' hello||give no TEXT and no -r
2|x\\n|--batch lines.in -j 0 -o 'n%n.png'||bad job count '0'
2||--batch lines.in -o 'n%n.png'||no lines to encode: 'lines.in' is empty
5|x\\n|--batch missing.in -o 'n%n.png'||cannot open 'missing.in'
ROWS
    # -j 1 and -j 4 write the same bytes; a sample reads back by both readers.
    for i in $(seq 1 240); do
        case $((i % 3)) in
        0) printf 'SN-%06d\n' "$i" ;;
        1) printf 'https://example.com/items/%d?lot=%d\n' "$i" $((i * 7919)) ;;
        2) printf 'Lot %d \xc3\xa9t\xc3\xa9 %s\n' "$i" "$(printf '%*s' $((i % 40)) '' | tr ' ' z)" ;;
        esac
    done >many.in
    for jobs in 1 4; do
        rm -rf "j$jobs" && mkdir "j$jobs"
        "$program" --batch many.in -j $jobs -s 3 -o "j$jobs/%03n.png" 2>err.txt || fail "-j $jobs: exit status $?: $(cat err.txt)"
        grep -qF '240 written, 0 failed, 0 skipped' err.txt || fail "-j $jobs says '$(cat err.txt)'"
    done
    diff -r j1 j4 >/dev/null || fail "-j 1 and -j 4 differ: $(diff -rq j1 j4 | head -n 3 | xargs)"
    [ "$(ls j4 | wc -l)" -eq 240 ] || fail "-j 4 wrote $(ls j4 | wc -l) files, not 240"
    for n in 1 2 3 77 118 239 240; do
        sed -n "${n}p" many.in | tr -d '\n' >line.in
        read_back "j4/$(printf '%03d' $n).png" png line.in "-j 4 line $n"
    done
    # Each line's file is what a single run writes with the same options.
    while IFS='|' read -r options extension; do
        rm -rf same && mkdir same
        # shellcheck disable=SC2086
        "$program" --batch many.in --quiet $options -o "same/%n.$extension" || { fail "[$options] batch: exit status $?"; continue; }
        for n in 1 2 3 100 240; do
            # shellcheck disable=SC2086
            "$program" $options -o "single.$extension" -- "$(sed -n "${n}p" many.in)"
            cmp -s "same/$n.$extension" "single.$extension" || fail "[$options] line $n: batch and single files differ"
        done
    done <<'SAME'
|png
-l H -s 7 --margin 2 --foreground 20305a --background ffffff80 -d 300|png
-v 12 -m 5 --margin-left 9px|bmp
-s 5 --foreground 102030|svg
-t utf8i --margin 1|txt
SAME
    # A second run replaces the files whole and leaves no temporary file.
    rm -rf again && mkdir again && printf 'old one\nold two\n' >old.in && printf 'new one\nnew two\n' >new.in
    "$program" --batch old.in --quiet -o 'again/%n.png' && "$program" --batch new.in --quiet -o 'again/%n.png' ||
        fail "replacing: exit status $?"
    printf 'new two' >line.in
    read_back again/2.png png line.in "replaced by a second run"
    no_temporary again "replacing"
    # The progress line is drawn on a terminal only, and --quiet keeps it and
    # the summary away.
    script -qec "$program --batch many.in -j 2 -o 'j4/%03n.png'" /dev/null >terminal.txt
    grep -qaF 'of 240 (' terminal.txt && grep -qa $'\r' terminal.txt || fail "no progress line on a terminal: $(cat -v terminal.txt)"
    grep -qaF '240 written, 0 failed, 0 skipped' terminal.txt || fail "no summary on a terminal: $(cat -v terminal.txt)"
    script -qec "$program --batch many.in --quiet -o 'j4/%03n.png'" /dev/null >quiet.txt
    [ ! -s quiet.txt ] || fail "--quiet on a terminal printed $(cat -v quiet.txt)"
    ;;
docs)
    help=$("$program" --help)
    man=$source_dir/vqqrencode.1
    # Every option the help lists, long and short, in the manual page and the
    # completion, and nothing more.
    help_long=$(sed -n 's/^  \(-[A-Za-z], \|    \)\(--[a-z-]*\).*/\2/p' <<<"$help" | sort)
    man_long=$(grep -o '\\-\\-[a-z][a-z]*\(\\-[a-z][a-z]*\)*' "$man" | sed 's/\\-/-/g' | sort -u)
    [ "$help_long" = "$(sort -u <<<"$help_long")" ] || fail "the help lists an option twice"
    [ "$help_long" = "$man_long" ] ||
        fail "help and manual page differ: $(diff <(echo "$help_long") <(echo "$man_long") | grep '^[<>]' | xargs)"
    while read -r short long; do
        # The page writes -o, --output as \-o ", " \-\-output.
        paired="\\-${short:1:1} \", \" ${long//-/\\-}"
        grep -qF -- "$paired" "$man" || fail "the manual page does not pair ${short%,} with $long"
    done < <(sed -n 's/^  \(-[A-Za-z],\) \(--[a-z-]*\).*/\1 \2/p' <<<"$help")
    # The exit statuses.
    help_status=$(sed -n '/^Exit status:/,$p' <<<"$help" | sed -n 's/^  \([0-9]\)  .*/\1/p' | xargs)
    man_status=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH [^E]/p' "$man" | sed -n 's/^\.B \([0-9]\)$/\1/p' | xargs)
    [ "$help_status" = "$man_status" ] || fail "exit statuses: help '$help_status', manual page '$man_status'"
    # The types: each one the help names is accepted, and the manual page
    # and the completion offer the same.
    help_types=$(sed -n 's/^  -t, --type TYPE *\(.*\), in any case$/\1/p' <<<"$help" | sed 's/,//g; s/ or / /' | xargs -n1 | sort | xargs)
    for type in $help_types; do
        "$program" -t "$type" -o - hello >/dev/null || fail "-t $type, which the help names, is refused"
    done
    man_types=$(sed -n '/-t ", " /,/^\.TP/p' "$man" | grep -o '\\fB[a-z0-9]*\\fR' | sed 's/\\fB//; s/\\fR//' | sort | xargs)
    [ "$help_types" = "$man_types" ] || fail "types: help '$help_types', manual page '$man_types'"
    # The structured-append note, in both.
    for where in help man; do
        note=$([ $where = help ] && echo "$help" | tr '\n' ' ' || tr '\n' ' ' <"$man")
        grep -qF "parity byte covers that symbol's own bytes" <<<"$note" || fail "$where: no structured-append note"
        grep -qE "zbar,? which checks the parity" <<<"$note" || fail "$where: the note does not name zbar"
    done
    # The manual page renders without a warning.
    warnings=$(groff -man -Tutf8 -ww -z "$man" 2>&1)
    [ -z "$warnings" ] || fail "groff warns: $warnings"
    # The completion: every option for "--", the types for -t.
    completed=$(PATH=$(dirname "$program"):$PATH bash -c '
        source "$1"
        COMP_WORDS=(vqqrencode --); COMP_CWORD=1; _vqqrencode; printf "%s\n" "${COMPREPLY[@]}" | sort | xargs
        COMP_WORDS=(vqqrencode -t ""); COMP_CWORD=2; _vqqrencode; printf "%s\n" "${COMPREPLY[@]}" | sort | xargs
        COMP_WORDS=(vqqrencode --ma); COMP_CWORD=1; _vqqrencode; printf "%s\n" "${COMPREPLY[@]}" | sort | xargs' \
        completion "$source_dir/vqqrencode.bash")
    [ "$(sed -n 1p <<<"$completed")" = "$(xargs <<<"$help_long")" ] || fail "completion of --: $(sed -n 1p <<<"$completed")"
    [ "$(sed -n 2p <<<"$completed")" = "$help_types" ] || fail "completion of -t: $(sed -n 2p <<<"$completed")"
    [ "$(sed -n 3p <<<"$completed")" = "--margin --margin-bottom --margin-left --margin-right --margin-top --mask --max-size" ] ||
        fail "completion of --ma: $(sed -n 3p <<<"$completed")"
    # Both are installed with the tool.
    if [ -n "$build_dir" ]; then
        cmake --install "$build_dir" --prefix "$PWD/prefix" >install.log || fail "cmake --install failed"
        cmp -s prefix/share/man/man1/vqqrencode.1 "$man" || fail "the manual page is not installed in share/man/man1"
        cmp -s prefix/share/bash-completion/completions/vqqrencode "$source_dir/vqqrencode.bash" ||
            fail "the completion is not installed in share/bash-completion/completions"
    else
        fail "docs needs BUILD_DIR"
    fi
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 1
    ;;
esac

[ $failures -eq 0 ] || { echo "$failures failure(s) in $case_name" >&2; exit 1; }
echo "$case_name passed"


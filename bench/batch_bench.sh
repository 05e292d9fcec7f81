#!/usr/bin/env bash
# The batch benchmark: SN-000001..SN-010000 to PNG files, one file a serial,
# on each file system of $BATCH_BENCH_FOLDERS (default: build/, an ext4
# here, and /dev/shm, a tmpfs, when it is there):
#   - a shell loop that starts Debian's qrencode -o once a serial;
#   - vqqrencode --batch with -j 1 and with -j 2, each into a new folder;
#   - vqqrencode --batch -j 1 again over the -j 1 run's files, after a sync
#     (the old files are then on the disk, as when a run is repeated later):
#     every file holds its picture already and is kept;
#   - then -j 1 with -d 96 over the same files: every picture differs (its
#     resolution), and every file is replaced;
# and the library's own rate on the same serials (vqqr_batch_rate), so that
# what the PNG files cost on top shows. Prints the median of ROUNDS rounds
# (default 3), the runs of a round interleaved, and the ratios:
#   bash bench/batch_bench.sh TOOL RATE_PROGRAM [ROUNDS]
# scripts/bench.sh builds both and installs qrencode (a bench-only package).
#
# No run is timed right after files were deleted: on ext4, the inodes of
# 10,000 files just deleted are scanned past by the next run's creations (one
# such run took 5 times as long). Every run writes into a folder of its own
# that stays until all are timed; the folders are deleted at the end, and
# what a previous bench left is deleted at the start, followed by a sync and
# a run that is not timed.
set -euo pipefail
tool=$1
rate=$2
rounds=${3:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
folders=${BATCH_BENCH_FOLDERS:-"$root/build $( [ -d /dev/shm ] && echo /dev/shm)"}
command -v qrencode >/dev/null || { echo "batch_bench: qrencode not found (apt-get install qrencode)" >&2; exit 1; }
for folder in $folders; do
    [ -d "$folder" ] || { echo "batch_bench: no folder $folder" >&2; exit 1; }
done

# seconds COMMAND...: the wall time of COMMAND, in seconds.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# count FOLDER WHAT: FOLDER holds the 10,000 files.
count() {
    local files
    files=$(find "$1" -maxdepth 1 -name 'SN-*.png' | wc -l)
    [ "$files" -eq 10000 ] || { echo "batch_bench: $2 wrote $files files" >&2; exit 1; }
}

library=$("$rate")
lib1=$(sed -n 's/^library, 1 thread: \([0-9]*\) .*/\1/p' <<<"$library")
lib2=$(sed -n 's/^library, 2 threads: \([0-9]*\) .*/\1/p' <<<"$library")

for folder in $folders; do
    work=$folder/batch-bench
    rm -rf "$work" && mkdir -p "$work" && sync
    serials=$work/serials.txt
    seq -f 'SN-%06g' 1 10000 >"$serials"
    qrencode_loop() {
        local serial
        while read -r serial; do qrencode -o "$1/$serial.png" "$serial"; done <"$serials"
    }
    batch() { "$tool" --batch "$serials" --quiet -j "$2" -o "$1/%s.png" "${@:3}"; }
    # fresh: out is a new folder of its own.
    run=0
    fresh() { run=$((run + 1)) && out=$work/run-$run && mkdir "$out"; }
    fresh && batch "$out" 1
    : >"$work/loop" && : >"$work/j1" && : >"$work/j2" && : >"$work/again" && : >"$work/replace"
    for _ in $(seq "$rounds"); do
        fresh && seconds qrencode_loop "$out" >>"$work/loop" && count "$out" "the qrencode loop"
        fresh && seconds batch "$out" 1 >>"$work/j1" && count "$out" "-j 1"
        first=$out
        fresh && seconds batch "$out" 2 >>"$work/j2" && count "$out" "-j 2"
        sync
        seconds batch "$first" 1 >>"$work/again" && count "$first" "the second -j 1 run"
        seconds batch "$first" 1 -d 96 >>"$work/replace" && count "$first" "the -d 96 run"
    done
    loop=$(median <"$work/loop")
    j1=$(median <"$work/j1")
    j2=$(median <"$work/j2")
    again=$(median <"$work/again")
    replace=$(median <"$work/replace")
    printf '10,000 serials to PNG files in %s (%s), median of %d rounds:\n' "$work" "$(stat -f -c %T "$work")" "$rounds"
    printf '  qrencode -o, a process a serial:  %8.3f s  %8.0f files a second\n' "$loop" "$(bc -l <<<"10000 / $loop")"
    printf '  vqqrencode --batch -j 1:          %8.3f s  %8.0f files a second\n' "$j1" "$(bc -l <<<"10000 / $j1")"
    printf '  vqqrencode --batch -j 2:          %8.3f s  %8.0f files a second\n' "$j2" "$(bc -l <<<"10000 / $j2")"
    printf '  -j 1 again, keeping every file:   %8.3f s  %8.0f files a second\n' "$again" "$(bc -l <<<"10000 / $again")"
    printf '  -j 1 -d 96, replacing every file: %8.3f s  %8.0f files a second\n' "$replace" "$(bc -l <<<"10000 / $replace")"
    printf '  -j 1 against the qrencode loop: %.1f times as fast (goal: 50 on tmpfs, 40 on ext4)\n' "$(bc -l <<<"$loop / $j1")"
    printf '  -j 2 against -j 1:              %.2f times as fast (goal: 1.8)\n' "$(bc -l <<<"$j1 / $j2")"
    printf '  the second run against the first: %.2f times the time (goal: at most 1.5)\n' "$(bc -l <<<"$again / $j1")"
    printf '  a run replacing every file:       %.2f times the first run'"'"'s time\n' "$(bc -l <<<"$replace / $j1")"
    printf '  --batch against the library: -j 1 %.1f%%, -j 2 %.1f%% of its rate (the rest is the PNG and the file)\n' \
        "$(bc -l <<<"10000 / $j1 / $lib1 * 100")" "$(bc -l <<<"10000 / $j2 / $lib2 * 100")"
    rm -rf "$work"
done
echo "$library" | sed 's/^/  /'

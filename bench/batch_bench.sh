#!/usr/bin/env bash
# The batch benchmark: SN-000001..SN-010000 to PNG files, one file a serial,
# each run into a new empty folder under FOLDER/batch-bench, the same file
# system for all; FOLDER is $BATCH_BENCH_FOLDER, build/ by default (an ext4
# here; BATCH_BENCH_FOLDER=/dev/shm for a tmpfs):
#   - a shell loop that starts Debian's qrencode -o once a serial;
#   - vqqrencode --batch with -j 1 and with -j 2;
# and the library's own rate on the same serials (vqqr_batch_rate), so that
# what the PNG files cost on top shows. Prints the median of ROUNDS rounds
# (default 3), the runs of a round interleaved, and the ratios:
#   bash bench/batch_bench.sh TOOL RATE_PROGRAM [ROUNDS]
# scripts/bench.sh builds both and installs qrencode (a bench-only package).
set -euo pipefail
tool=$1
rate=$2
rounds=${3:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
work=${BATCH_BENCH_FOLDER:-$root/build}/batch-bench
[ -z "${BATCH_BENCH_FOLDER:-}" ] || [ -d "$BATCH_BENCH_FOLDER" ] ||
    { echo "batch_bench: BATCH_BENCH_FOLDER: no folder $BATCH_BENCH_FOLDER" >&2; exit 1; }
command -v qrencode >/dev/null || { echo "batch_bench: qrencode not found (apt-get install qrencode)" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work"
seq -f 'SN-%06g' 1 10000 >"$work/serials.txt"

# seconds COMMAND...: the wall time of COMMAND, in seconds.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
qrencode_loop() {
    local serial
    while read -r serial; do qrencode -o "$1/$serial.png" "$serial"; done <"$work/serials.txt"
}
batch() { "$tool" --batch "$work/serials.txt" --quiet -j "$2" -o "$1/%s.png"; }
fresh() { rm -rf "$work/out" && mkdir "$work/out" && echo "$work/out"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/loop" && : >"$work/j1" && : >"$work/j2"
for _ in $(seq "$rounds"); do
    out=$(fresh) && seconds qrencode_loop "$out" >>"$work/loop"
    [ "$(ls "$out" | wc -l)" -eq 10000 ] || { echo "batch_bench: the qrencode loop wrote $(ls "$out" | wc -l) files" >&2; exit 1; }
    for jobs in 1 2; do
        out=$(fresh) && seconds batch "$out" $jobs >>"$work/j$jobs"
        [ "$(ls "$out" | wc -l)" -eq 10000 ] || { echo "batch_bench: -j $jobs wrote $(ls "$out" | wc -l) files" >&2; exit 1; }
    done
done
rm -rf "$work/out"
loop=$(median <"$work/loop")
j1=$(median <"$work/j1")
j2=$(median <"$work/j2")
library=$("$rate")
lib1=$(sed -n 's/^library, 1 thread: \([0-9]*\) .*/\1/p' <<<"$library")
lib2=$(sed -n 's/^library, 2 threads: \([0-9]*\) .*/\1/p' <<<"$library")
printf '10,000 serials to PNG files in %s (%s), median of %d rounds:\n' "$work" "$(stat -f -c %T "$work")" "$rounds"
printf '  qrencode -o, a process a serial: %8.3f s  %8.0f files a second\n' "$loop" "$(bc -l <<<"10000 / $loop")"
printf '  vqqrencode --batch -j 1:          %8.3f s  %8.0f files a second\n' "$j1" "$(bc -l <<<"10000 / $j1")"
printf '  vqqrencode --batch -j 2:          %8.3f s  %8.0f files a second\n' "$j2" "$(bc -l <<<"10000 / $j2")"
printf '  -j 1 against the qrencode loop: %.1f times as fast (goal: 50)\n' "$(bc -l <<<"$loop / $j1")"
printf '  -j 2 against -j 1:              %.2f times as fast (goal: 1.8)\n' "$(bc -l <<<"$j1 / $j2")"
echo "$library" | sed 's/^/  /'
printf '  --batch against the library: -j 1 %.1f%%, -j 2 %.1f%% of its rate (the rest is the PNG and the file)\n' \
    "$(bc -l <<<"10000 / $j1 / $lib1 * 100")" "$(bc -l <<<"10000 / $j2 / $lib2 * 100")"

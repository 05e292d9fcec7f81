#!/usr/bin/env bash
# Runs both libFuzzer targets of the asan build (build/asan/fuzz) at once, each
# for FUZZ_SECONDS seconds (default 60), starting from the seed corpus and the
# regression inputs in fuzz/. Any finding fails: a crash, a broken promise of
# the header, a sanitizer report, a leak, a run over 10 s or an allocation over
# 2 GB. The input that found it is left in build/asan/fuzz/runs/TARGET/; copy
# it into fuzz/regressions/TARGET/ once it is mended. One line a target:
#   fuzz_encode: 1234567 runs, no finding
# fuzz.sh --list prints the targets' names, one a line, and runs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
runs=build/asan/fuzz/runs
targets=(encode to_image)
if [ "${1:-}" = --list ]; then
  printf 'fuzz_%s\n' "${targets[@]}"
  exit 0
fi
pids=()
for t in "${targets[@]}"; do
  program=build/asan/fuzz/fuzz_$t
  [ -x "$program" ] || { echo "fuzz.sh: $program is missing: build the asan preset first" >&2; exit 1; }
  rm -rf "${runs:?}/$t"
  mkdir -p "$runs/$t/corpus"
  "$program" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$runs/$t/" \
    "$runs/$t/corpus" "fuzz/corpus/$t" "fuzz/regressions/$t" >"$runs/$t/log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$runs/$t/log" | grep -o '[0-9]*$') runs, no finding"
  else
    echo "fuzz_$t: FINDING (log: $runs/$t/log)" >&2
    tail -n 40 "$runs/$t/log" >&2
    status=1
  fi
done
exit $status

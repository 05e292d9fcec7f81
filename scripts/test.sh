#!/usr/bin/env bash
# Every test of every build, a stage at a time:
#   bash scripts/test.sh            every stage, in order
#   bash scripts/test.sh --native   the quick loop: the native build and its tests
#   bash scripts/test.sh STAGE...   the stages named, in the same order
# It first makes sure the Debian packages the stages need are installed
# (scripts/install-deps.sh, whose apt output shows only when it fails). Each
# stage prints one line as it starts and one as it ends, with its counts and
# time; its whole output goes to build/logs/STAGE.log, and when it fails the
# output of the step that failed is printed before its last line. The last
# line is the total over every stage run,
#   N passed, N failed
# and the exit status is 0 only when nothing failed. VQ_JOBS (default: nproc)
# is the number of jobs of every build and CTest run; FUZZ_SECONDS (default
# 60) is the time of each fuzz target.
#
# A stage is a function stage_NAME, listed in `stages` with the package groups
# of scripts/install-deps.sh it needs. It first calls `begin WHAT` and runs its
# commands through `step`; run_ctest and count_lines count its checks. A stage
# that fails without having counted a failure counts as one failure.
set -uo pipefail
cd "$(dirname "$0")/.."

# NAME  PACKAGE GROUPS
stages=(
  "native   native"
  "portable native"
  "debug    native"
  "i686      build i686"
  "i686-sse2 build i686"
  "install  native"
  "mingw    native windows"
  "mingw64  native windows"
  "windows  native windows"
  "packages native windows packages"
  "asan     native sanitizers"
  "fuzz     native sanitizers"
  "tsan     native sanitizers"
)

jobs=${VQ_JOBS:-$(nproc)}
# The README's commands that the install stage runs build with cmake --build
# alone, without -j.
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
logs=build/logs

stage=""
log=""
step_start=0
stage_passed=0
stage_failed=0

say() { printf '%s: %s\n' "$stage" "$*"; }
begin() { say "$*"; }

# step CMD...: runs CMD with its output appended to the stage's log; its status
# is CMD's.
step() {
    step_start=$(stat -c %s "$log")
    printf '$ %s\n' "$*" >>"$log"
    "$@" >>"$log" 2>&1
}

# The output of the last step.
step_output() { tail -c +$((step_start + 1)) "$log"; }

counted() {
    stage_passed=$((stage_passed + $1))
    stage_failed=$((stage_failed + $2))
}

# count_lines PASSED_RE FAILED_RE: counts the lines of the last step's output
# that match each.
count_lines() {
    counted "$(step_output | grep -cE "$1")" "$(step_output | grep -cE "$2")"
}

configure_and_build() {
    step cmake --preset "$1" && step cmake --build --preset "$1" -j "$jobs"
}

# Builds a preset that an earlier stage configured, configuring it only if
# none did (a stage run alone).
build_existing() {
    if [ ! -f "build/$1/build.ninja" ]; then
        step cmake --preset "$1" || return
    fi
    step cmake --build --preset "$1" -j "$jobs"
}

# run_ctest PRESET: the preset's tests, counted from CTest's summary line
# ("96% tests passed, 1 tests failed out of 23").
run_ctest() {
    local status failed total
    step ctest --preset "$1" -j "$jobs" --no-tests=error
    status=$?
    read -r failed total < <(step_output |
        sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' | tail -n 1)
    [ -n "${total:-}" ] && counted $((total - failed)) "$failed"
    return $status
}

# The native tests include the suite on emulated older processors, where
# cpu_path requires each model's path (tests/cpu); the paths are printed.
stage_native() {
    begin "building the native preset and running its tests, natively and on emulated Haswell, SandyBridge, Nehalem and core2duo"
    configure_and_build native && run_ctest native || return
    local model
    say "processor paths here: $(build/native/tests/cpu/cpu_path)"
    for model in Haswell SandyBridge Nehalem core2duo; do
        say "processor paths on $model: $(qemu-x86_64 -cpu $model build/native/tests/cpu/cpu_path 2>/dev/null)"
    done
}

# No vector instructions of ours: the plain path that other processors and
# compilers fall back to.
stage_portable() {
    begin "building the portable preset (no vector instructions) and running its unit and pinned-picture tests"
    configure_and_build portable && run_ctest portable
}

# The 32-bit Linux builds, without SSE2 as Debian's i386 port and with it as
# the 32-bit DLL: their unit, pinned-picture, stack and path tests natively,
# on an emulated Nehalem and on the oldest model that runs each build.
stage_i686() {
    begin "building the 32-bit Linux preset i686 (no SSE2) and running its tests, natively and on emulated Nehalem and pentium3"
    configure_and_build i686 && run_ctest i686 || return
    say "processor paths here: $(build/i686/tests/cpu/cpu_path)"
}

stage_i686-sse2() {
    begin "building the 32-bit Linux preset i686-sse2 and running its tests, natively and on emulated Nehalem and coreduo"
    configure_and_build i686-sse2 && run_ctest i686-sse2 || return
    say "processor paths here: $(build/i686-sse2/tests/cpu/cpu_path)"
}

stage_install() {
    begin "the README's install and link commands on a clean copy of the tree"
    local status
    step bash scripts/check-readme-install.sh build/readme-install
    status=$?
    count_lines '^PASS: ' '^FAIL: '
    return $status
}

# The Windows stages run some of their tests under Wine on an emulated
# Nehalem too, where the DLL must choose its sse2 path (tests/cpu).
# Unoptimised, every path's bodies against their plain twins and the pinned
# pictures: a vector handed between functions built for different
# instruction sets, which the optimiser hides by inlining, shows here.
stage_debug() {
    begin "building the debug preset (-O0) and running the processor paths' unit and pinned-picture tests"
    configure_and_build debug && run_ctest debug
}

stage_mingw() {
    begin "building the 32-bit Windows preset and running its tests under Wine, natively and on an emulated Nehalem"
    configure_and_build mingw && run_ctest mingw
}

stage_mingw64() {
    begin "building the 64-bit Windows preset and running its tests under Wine, natively and on an emulated Nehalem"
    configure_and_build mingw64 && run_ctest mingw64
}

# The Windows folder with both halves, as scripts/windows-package.sh packs it.
stage_windows() {
    begin "checking the Windows folder with both halves"
    build_existing mingw && build_existing mingw64 || return
    if step bash examples/check_windows_folder.sh build/windows-check build/mingw build/mingw64; then
        counted 1 0
    else
        counted 0 1
        return 1
    fi
}

# The .deb, wheel and NuGet packages, made from the release and both Windows
# builds and checked on a fresh Debian 12 root (scripts/check-packages.sh).
stage_packages() {
    local status
    begin "making the .deb, wheel and NuGet packages and checking them on a fresh Debian 12 root"
    build_existing release && build_existing mingw && build_existing mingw64 || return
    step bash scripts/make-packages.sh build/packages/out || return
    step bash scripts/check-packages.sh build/packages/out build/packages
    status=$?
    count_lines '^PASS: ' '^FAIL: '
    return $status
}

stage_asan() {
    begin "building the native suite with AddressSanitizer and UndefinedBehaviorSanitizer and running it"
    configure_and_build asan && run_ctest asan
}

stage_fuzz() {
    local targets status
    targets=$(bash scripts/fuzz.sh --list | wc -l)
    begin "fuzzing $targets targets for ${FUZZ_SECONDS:-60} s"
    build_existing asan || return
    step bash scripts/fuzz.sh
    status=$?
    count_lines ': [0-9]+ runs, no finding$' ': FINDING'
    return $status
}

stage_tsan() {
    begin "building the thread test with ThreadSanitizer and running it"
    configure_and_build tsan && run_ctest tsan
}

usage() {
    sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'
    echo "stages: ${names[*]}"
}

names=()
for entry in "${stages[@]}"; do
    read -r name _ <<<"$entry"
    names+=("$name")
done
selected=()
for arg in "$@"; do
    case $arg in
        --native) selected+=(native) ;;
        -h | --help) usage; exit 0 ;;
        *)
            if [[ " ${names[*]} " != *" $arg "* ]]; then
                echo "test.sh: no stage '$arg' (stages: ${names[*]})" >&2
                usage >&2
                exit 2
            fi
            selected+=("$arg") ;;
    esac
done

run=()
groups=()
for entry in "${stages[@]}"; do
    read -r name stage_groups <<<"$entry"
    if [ ${#selected[@]} -eq 0 ] || [[ " ${selected[*]} " == *" $name "* ]]; then
        run+=("$name")
        read -r -a stage_groups_list <<<"$stage_groups"
        groups+=("${stage_groups_list[@]}")
    fi
done
# Every stage: every package group, as CI has always installed.
[ ${#selected[@]} -eq 0 ] && groups=()

if ! bash scripts/install-deps.sh --quiet "${groups[@]}" 2>&1; then
    echo "0 passed, 1 failed"
    exit 1
fi

mkdir -p "$logs"
total_passed=0
total_failed=0
for stage in "${run[@]}"; do
    log=$logs/$stage.log
    : >"$log"
    step_start=0
    stage_passed=0
    stage_failed=0
    start=$SECONDS
    "stage_$stage"
    status=$?
    if [ $status -ne 0 ]; then
        [ $stage_failed -eq 0 ] && stage_failed=1
        step_output
        say "$stage_passed passed, $stage_failed failed in $((SECONDS - start)) s (log: $log)"
    else
        say "$stage_passed passed, $stage_failed failed in $((SECONDS - start)) s"
    fi
    total_passed=$((total_passed + stage_passed))
    total_failed=$((total_failed + stage_failed))
done

echo "$total_passed passed, $total_failed failed"
[ $total_failed -eq 0 ]

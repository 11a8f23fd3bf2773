#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan) and runs one.
# Usage: tools/fuzz.sh <target> [seconds]   (tools/fuzz.sh list names them)
# It builds with half the cores, or ORVANE_JOBS jobs.
. "$(dirname "$0")/common.sh"
top=$ORVANE_TOP
if [ "${1:-list}" = list ]; then
    ls "$top/fuzz"/*.cpp | xargs -n1 basename | sed 's/\.cpp$//' | grep -v replay_main
    exit 0
fi
if [ ! -f "$top/fuzz/$1.cpp" ]; then
    echo "There is no fuzz target \"$1\"; tools/fuzz.sh list names them." >&2
    exit 1
fi
. "$top/tools/packages.sh"
build=$top/build/fuzz
step "waiting for another build in $build"
lock_build "$build"
step "installing the Debian packages the fuzz build needs"
need_packages build fuzz
step "configuring the fuzz build in $build" "cmake's messages above say what is missing."
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
    -DORVANE_FUZZ=ON -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF >/dev/null
step "building the fuzz target $1" "The compiler's messages above say what went wrong."
jobs=$(bounded_jobs)
cmake --build "$build" -j "$jobs" --target "fuzz_$1"
unlock_build
work=$build/corpus/$1
mkdir -p "$work"
# Undefined behaviour is a finding, as a crash is.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
step "fuzzing $1" "A finding is saved as a crash-* file in the current folder; run it again with $build/fuzz/fuzz_$1 <file>."
"$build/fuzz/fuzz_$1" -max_total_time="${2:-600}" -timeout=10 "$work" "$top/fuzz/corpus/$1"

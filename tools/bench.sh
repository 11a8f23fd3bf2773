#!/usr/bin/env bash
# Builds the release build and runs every benchmark (or those named).
# Usage: tools/bench.sh [name...]   e.g. tools/bench.sh router
# It builds with half the cores, or ORVANE_JOBS jobs.
. "$(dirname "$0")/common.sh"
top=$ORVANE_TOP
. "$top/tools/packages.sh"
build=$top/build/release
step "waiting for another build in $build"
lock_build "$build"
step "installing the Debian packages the build needs"
need_packages build
step "configuring the release build in $build" "cmake's messages above say what is missing."
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF
step "building the release build and its benchmarks in $build" "The compiler's messages above say what went wrong."
jobs=$(bounded_jobs)
cmake --build "$build" -j "$jobs"
unlock_build
if [ $# -eq 0 ]; then set -- $(cd "$build/bench" && ls bench_* | sed 's/^bench_//'); fi
for name in "$@"; do
    step "running the benchmark $name" "tools/bench.sh with no arguments runs every benchmark; their names are those of bench/*.cpp."
    echo "== $name"
    "$build/bench/bench_$name"
done

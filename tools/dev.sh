#!/usr/bin/env bash
# The developer build (no sanitizers) and its unit tests: quick turnaround.
# Usage: tools/dev.sh [ctest arguments...]
. "$(dirname "$0")/common.sh"
top=$ORVANE_TOP
. "$top/tools/packages.sh"
build=$top/build/dev
step "waiting for another build in $build"
lock_build "$build"
step "installing the Debian packages the build needs"
need_packages build
step "configuring the developer build in $build" "cmake's messages above say what is missing."
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_BENCH=OFF >/dev/null
step "building the developer build in $build" "The compiler's messages above say what went wrong."
cmake --build "$build" -j "$(nproc)"
unlock_build
cd "$build"
step "running the tests" "ctest names the tests that failed above; the output of each is in $build/Testing/Temporary/LastTest.log."
ctest --output-on-failure -j "$(nproc)" "$@"

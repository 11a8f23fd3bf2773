#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan) and runs one.
# Usage: tools/fuzz.sh <target> [seconds]   (tools/fuzz.sh list names them)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/packages.sh"
need_packages build fuzz
build=$top/build/fuzz
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
    -DORVANE_FUZZ=ON -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF
if [ "${1:-list}" = list ]; then
    ls "$top/fuzz"/*.cpp | xargs -n1 basename | sed 's/\.cpp$//' | grep -v replay_main
    exit 0
fi
cmake --build "$build" -j "$(nproc)" --target "fuzz_$1"
work=$build/corpus/$1
mkdir -p "$work"
"$build/fuzz/fuzz_$1" -max_total_time="${2:-600}" -timeout=10 "$work" "$top/fuzz/corpus/$1"

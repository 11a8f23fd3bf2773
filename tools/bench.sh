#!/usr/bin/env bash
# Builds the release build and runs every benchmark (or those named).
# Usage: tools/bench.sh [name...]   e.g. tools/bench.sh router
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/packages.sh"
need_packages build
build=$top/build/release
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
if [ $# -eq 0 ]; then set -- $(cd "$build/bench" && ls bench_* | sed 's/^bench_//'); fi
for name in "$@"; do
    echo "== $name"
    "$build/bench/bench_$name"
done

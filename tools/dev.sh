#!/usr/bin/env bash
# The developer build (no sanitizers) and its unit tests: quick turnaround.
# Usage: tools/dev.sh [ctest arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/dev
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@"

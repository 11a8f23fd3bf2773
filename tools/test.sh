#!/usr/bin/env bash
# The test command: installs what the tests need, builds the sanitizer build
# (AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/packages.sh"
. "$top/tools/services.sh"
need_packages build test app apptest
want_npm

build=${ORVANE_BUILD_DIR:-$top/build/test}
jobs=$(nproc)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DORVANE_SANITIZE=ON -DORVANE_BENCH=OFF
cmake --build "$build" -j "$jobs"

trap 'stop_xvfb "$build/run"; stop_services' EXIT
start_services "$build/run"
start_xvfb "$build/run"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
timeout 1500 ctest --output-on-failure -j "$jobs" --timeout 600

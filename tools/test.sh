#!/usr/bin/env bash
# The test command: installs what the tests need, builds the sanitizer build
# (AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
. "$(dirname "$0")/common.sh"
top=$ORVANE_TOP
. "$top/tools/packages.sh"
. "$top/tools/services.sh"
build=${ORVANE_BUILD_DIR:-$top/build/test}
step "waiting for another build in $build"
lock_build "$build"
step "installing the Debian packages the build and the tests need"
need_packages build test app apptest
want_npm

jobs=$(nproc)
# Many tests wait on processes, sockets and timers rather than compute: four
# tests run at once per core up to eight, two per core beyond.
test_jobs=$((4 * jobs < 8 ? 4 * jobs : 2 * jobs > 8 ? 2 * jobs : 8))
test_jobs=${ORVANE_TEST_JOBS:-$test_jobs}
step "configuring the sanitizer build in $build" "cmake's messages above say what is missing."
# Unity files and lld: the libraries, the test programs and the seed replay
# compile in about half the time, and the sanitizer programs link several
# times faster.
# On one or two cores the build is bound by the work, not by its longest
# file: one unity file a folder makes each template once, about a tenth less
# to compile. On more, smaller ones keep every core busy.
batch=$((jobs <= 2 ? 0 : 8))
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DORVANE_SANITIZE=ON -DORVANE_BENCH=OFF \
    -DORVANE_UNITY=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=$batch -DORVANE_LINKER=lld
step "building the sanitizer build in $build" "The compiler's messages above say what went wrong."
cmake --build "$build" -j "$jobs"
unlock_build

# Last of all, whether the tests passed or not: the services that were not there.
trap 'stop_xvfb "$build/run"; stop_services; say_services_down' EXIT
step "starting the test services"
start_services "$build/run"
start_xvfb "$build/run"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
step "running the tests" "ctest names the tests that failed above; the output of each is in $build/Testing/Temporary/LastTest.log."
timeout 1500 ctest --output-on-failure -j "$test_jobs" --timeout 600

# The build that the run commands use. Sourced.
# run_build <top> <first argument>: configures the release build
# (build/release) or, when the first argument is --dev, the developer build
# (build/dev), and sets build to its folder. The caller drops --dev itself.
run_build() {
    if [ "${2:-}" = "--dev" ]; then
        build=$1/build/dev
        cmake -S "$1" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_BENCH=OFF >/dev/null
    else
        build=$1/build/release
        cmake -S "$1" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF >/dev/null
    fi
}

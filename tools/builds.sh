# The build that the run commands use. Sourced.
# build_folder <top> <first argument>: sets build to the release build's
# folder (build/release) or, when the first argument is --dev, the developer
# build's (build/dev). The caller drops --dev itself.
# run_build <top> <first argument>: configures that build.
build_folder() {
    if [ "${2:-}" = "--dev" ]; then build=$1/build/dev; else build=$1/build/release; fi
}

run_build() {
    build_folder "$1" "${2:-}"
    if [ "${2:-}" = "--dev" ]; then
        cmake -S "$1" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_BENCH=OFF >/dev/null
    else
        cmake -S "$1" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF >/dev/null
    fi
}

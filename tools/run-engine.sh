#!/usr/bin/env bash
# Builds the engine and runs it in the foreground with its defaults.
# Usage: tools/run-engine.sh [--dev] [engine options...]
#   --dev   the developer build (build/dev) instead of the release build
# Every other argument goes to orvane-engine (for example --pipe NAME,
# --data FOLDER, --port 5008, --name "Stage left"); with --help or --version
# it builds and prints the engine's help or version only.
. "$(dirname "$0")/common.sh"
top=$ORVANE_TOP
. "$top/tools/packages.sh"
. "$top/tools/builds.sh"
build_folder "$top" "${1:-}"
step "waiting for another build in $build"
lock_build "$build"
step "installing the Debian packages the build needs"
need_packages build

step "configuring the build" "cmake's messages above say what is missing."
run_build "$top" "${1:-}"
if [ "${1:-}" = "--dev" ]; then shift; fi
step "building the engine in $build" "The compiler's messages above say what went wrong."
cmake --build "$build" -j "$(nproc)" --target orvane-engine orvane-cli
unlock_build

# Where the engine will listen: the socket name (--pipe, else ORVANE_PIPE,
# else "engine") in the support folder, or the name itself when it holds "/".
pipe=engine
asks=
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    case "${args[i]}" in
        --pipe) pipe=${args[i + 1]:-}; i=$((i + 1)) ;;
        --help | -h | --version) asks=yes ;;
    esac
done
# Its help or version is all it prints then; it starts nothing.
if [ -n "$asks" ]; then exec "$build/bin/orvane-engine" "$@"; fi
if [ -n "${ORVANE_PIPE+set}" ]; then pipe=$ORVANE_PIPE; fi
case "${XDG_DATA_HOME:-}" in
    /*) support=$XDG_DATA_HOME/Orvane ;;
    *) support=${HOME:-}/.local/share/Orvane ;;
esac
case "$pipe" in
    */*) socket=$pipe ;;
    *) socket=$support/$pipe.sock ;;
esac

echo "Orvane engine: socket $socket"
echo "Ask it with: $build/tools/orvane-cli --pipe '$socket' '{\"cmd\":\"state\"}'   (stop: '{\"cmd\":\"quit\"}')"
echo "Its options, files and exit codes: $build/bin/orvane-engine --help"
step "starting the engine"
exec "$build/bin/orvane-engine" "$@"

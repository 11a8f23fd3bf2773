#!/usr/bin/env bash
# Builds the engine and the desktop app and starts the app, which starts the
# engine when none answers on its socket.
# Usage: tools/run-app.sh [--dev] [app options...]
#   --dev   the developer build (build/dev) instead of the release build
# Other arguments go to orvane (for example --tray); the environment chooses
# the rest (ORVANE_PIPE, ORVANE_HOME, ORVANE_ENGINE_ARGS, ...; see README).
. "$(dirname "$0")/common.sh"
top=$ORVANE_TOP
. "$top/tools/packages.sh"
. "$top/tools/builds.sh"
build_folder "$top" "${1:-}"
step "waiting for another build in $build"
lock_build "$build"
step "installing the Debian packages the build and the desktop app need"
need_packages build app

step "configuring the build" "cmake's messages above say what is missing."
run_build "$top" "${1:-}"
if [ "${1:-}" = "--dev" ]; then shift; fi
step "building the engine and the desktop app in $build" "The compiler's messages above say what went wrong."
cmake --build "$build" -j "$(nproc)" --target orvane orvane-engine
unlock_build

echo "Orvane: $build/bin/orvane (its log: app-log.txt in ${ORVANE_HOME:-the support folder})"
step "starting the desktop app"
exec "$build/bin/orvane" "$@"

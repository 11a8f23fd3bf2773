#!/usr/bin/env bash
# Builds the engine and the desktop app and starts the app, which starts the
# engine when none answers on its socket.
# Usage: tools/run-app.sh [--dev] [app options...]
#   --dev   the developer build (build/dev) instead of the release build
# Other arguments go to orvane (for example --tray); the environment chooses
# the rest (ORVANE_PIPE, ORVANE_HOME, ORVANE_ENGINE_ARGS, ...; see README).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/packages.sh"
need_packages build app

if [ "${1:-}" = "--dev" ]; then
    shift
    build=$top/build/dev
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_BENCH=OFF >/dev/null
else
    build=$top/build/release
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target orvane orvane-engine

echo "Orvane: $build/bin/orvane (its log: app-log.txt in ${ORVANE_HOME:-the support folder})"
exec "$build/bin/orvane" "$@"

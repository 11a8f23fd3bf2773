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
. "$top/tools/builds.sh"
need_packages build app

run_build "$top" "${1:-}"
if [ "${1:-}" = "--dev" ]; then shift; fi
cmake --build "$build" -j "$(nproc)" --target orvane orvane-engine

echo "Orvane: $build/bin/orvane (its log: app-log.txt in ${ORVANE_HOME:-the support folder})"
exec "$build/bin/orvane" "$@"

# Sourced first by every script in tools/. A command that fails ends the
# script (set -e), and never without words: the trap below names the step
# the script was in, the command, where it stands and what to do.
# step <what the script does now> [<what to do when it fails>]

set -Eeuo pipefail
ORVANE_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ORVANE_STEP=""
ORVANE_STEP_HELP=""

step() {
    ORVANE_STEP=$1
    ORVANE_STEP_HELP=${2:-}
}

_orvane_failed() { # <status> <line> <file> <command>
    # Only a failure that ends the script: code that runs with set +e
    # (the services) handles its own.
    [[ $- == *e* ]] || return 0
    local script=${0#"$ORVANE_TOP/"} where=${3#"$ORVANE_TOP/"}
    echo "$script stopped: ${ORVANE_STEP:-a command} failed." >&2
    # A function that returns a failure has said why itself.
    case "$4" in
        return*) ;;
        *) echo "  \`$4\` ended with status $1 ($where, line $2)." >&2 ;;
    esac
    if [ -n "$ORVANE_STEP_HELP" ]; then echo "  $ORVANE_STEP_HELP" >&2; fi
}
trap '_orvane_failed $? $LINENO "${BASH_SOURCE[0]}" "$BASH_COMMAND"' ERR

# lock_build <build folder>: one script builds a folder at a time. Two
# builds in one folder at once compile the same objects twice over and can
# leave ninja's log damaged, so the second waits for the first and says so.
# The lock goes with unlock_build, or when the script ends.
lock_build() {
    mkdir -p "$1"
    exec {ORVANE_BUILD_LOCK}>>"$1/.build.lock"
    if ! flock -n "$ORVANE_BUILD_LOCK"; then
        echo "Another script is building in $1: this one waits until it is done."
        flock "$ORVANE_BUILD_LOCK"
        echo "The other build in $1 is done; going on."
    fi
}

unlock_build() {
    if [ -n "${ORVANE_BUILD_LOCK:-}" ]; then
        exec {ORVANE_BUILD_LOCK}>&-
        ORVANE_BUILD_LOCK=
    fi
}

# bounded_jobs: how many build jobs a side build (fuzzing, benchmarks) runs:
# ORVANE_JOBS when set, else half the cores this script may use, so that the
# machine stays usable while it builds.
bounded_jobs() {
    local jobs=${ORVANE_JOBS:-$((($(nproc) + 1) / 2))}
    if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
        echo "ORVANE_JOBS=\"$jobs\" is not a number of build jobs: set it to a whole number from 1 up, or unset it." >&2
        return 1
    fi
    echo "$jobs"
}

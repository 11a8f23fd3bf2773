#!/usr/bin/env bash
# The package step of the README's two commands on machines that lack some
# or all of the packages, and two of them building at once. dpkg-query, apt-get, id and cmake are stand-ins
# first on PATH: each case says what dpkg knows, whether apt works and
# whether the user is root. A command that gets past the package step meets
# the stand-in cmake, which only says so, so nothing is built or installed.
# Usage: packages_test.sh <source folder>
set -uo pipefail
top=$1
. "$top/tools/packages.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir "$bin"
export STUB=$work

# dpkg-query -W -f=<format> <package>...: the packages of $STUB/status
# ("<name> <status>" lines); one that is not there was never heard of, which
# fails the whole call as the real one does.
cat >"$bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
format='${Package}\n'
names=()
for a in "$@"; do
    case "$a" in
        -W) ;;
        -f=*) format=${a#-f=} ;;
        *) names+=("$a") ;;
    esac
done
awk -v format="$format" -v names="${names[*]}" '
    { status[$1] = $2 }
    END {
        n = split(names, list, " ")
        for (i = 1; i <= n; i++) {
            if (!(list[i] in status)) {
                print "dpkg-query: no packages found matching " list[i] > "/dev/stderr"
                failed = 1
                continue
            }
            out = format
            gsub(/\$\{Package\}/, list[i], out)
            gsub(/\$\{db:Status-Status\}/, status[list[i]], out)
            gsub(/\\n/, "\n", out)
            printf "%s", out
        }
        exit failed
    }' "$STUB/status"
STUB

# apt-get [-o option]... update|install [-y -qq ...] <package>...: written to
# $STUB/apt; $STUB/apt-fails names the step that fails ("update" or
# "install"); an install that works marks its packages installed.
cat >"$bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$STUB/apt"
action=
packages=()
while [ $# -gt 0 ]; do
    case "$1" in
        -o) shift ;;
        -*) ;;
        update | install) [ -n "$action" ] || action=$1 ;;
        *) packages+=("$1") ;;
    esac
    shift
done
if [ "$(cat "$STUB/apt-fails" 2>/dev/null)" = "$action" ]; then
    echo "E: stand-in apt-get: $action failed" >&2
    exit 100
fi
if [ ${#packages[@]} -gt 0 ]; then
    { cat "$STUB/status"; printf '%s installed\n' "${packages[@]}"; } >"$STUB/status.new"
    mv "$STUB/status.new" "$STUB/status"
fi
STUB

cat >"$bin/id" <<'STUB'
#!/usr/bin/env bash
cat "$STUB/uid"
STUB

cat >"$bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "stand-in cmake reached" >&2
exit 97
STUB

# npm is there, so the npm step asks apt for nothing.
printf '#!/bin/sh\nexit 0\n' >"$bin/npm"
chmod +x "$bin"/*

failures=0
fail() {
    echo "FAIL $1: $2" >&2
    echo "  apt: $(cat "$work/apt" 2>/dev/null | tr '\n' '|')" >&2
    echo "  stdout: $(tr '\n' '|' <"$work/out")" >&2
    echo "  stderr: $(tr '\n' '|' <"$work/err")" >&2
    failures=$((failures + 1))
}

# run_case <name> <script> <wanted packages> <uid> <failing apt step or ->
#          <expected: installs|goes-on|refuses> <packages apt must install>
#          <status lines...>
# Every wanted package not among the status lines is installed.
run_case() {
    local name=$1 script=$2 wanted=$3 uid=$4 aptFails=$5 expect=$6 missing=$7
    shift 7
    local label="$name ($script)"
    rm -f "$work/apt"
    # A package given the state "unknown" is one dpkg never heard of.
    printf '%s\n' "$@" | awk -v wanted="$wanted" '
        NF == 2 { given[$1] = $2 }
        END {
            n = split(wanted, list, " ")
            for (i = 1; i <= n; i++) if (!(list[i] in given)) print list[i], "installed"
            for (p in given) if (given[p] != "unknown") print p, given[p]
        }' >"$work/status"
    echo "$uid" >"$work/uid"
    if [ "$aptFails" = - ]; then rm -f "$work/apt-fails"; else echo "$aptFails" >"$work/apt-fails"; fi

    PATH="$bin:$PATH" timeout 30 "$top/tools/$script" >"$work/out" 2>"$work/err" </dev/null
    local status=$?

    local installs=""
    if [ -f "$work/apt" ]; then
        installs=$(grep -E '(^| )install ' "$work/apt" | tr ' ' '\n' | grep -v -e '^-' -e '^install$' -e '^DPkg::' | xargs)
    fi
    if [ "$status" = 0 ]; then fail "$label" "exited 0: no script may stop at the stand-in cmake with success"; return; fi
    case "$expect" in
        goes-on | installs)
            grep -q "stand-in cmake reached" "$work/err" || { fail "$label" "did not go on to the build (status $status)"; return; }
            grep -q "configuring" "$work/err" || fail "$label" "the stop at cmake has no words naming the step"
            grep -q '`cmake ' "$work/err" || fail "$label" "the stop at cmake does not name the command"
            ;;
        refuses)
            grep -q "stand-in cmake reached" "$work/err" && { fail "$label" "went on to the build after a failed package step"; return; }
            for p in $missing; do
                grep -qw -- "$p" "$work/err" || fail "$label" "the failure does not name $p"
            done
            ;;
    esac
    if [ "$expect" = installs ]; then
        [ "$installs" = "$missing" ] || fail "$label" "apt was asked to install \"$installs\", not \"$missing\""
        head -n1 "$work/apt" | grep -qE '(^| )update( |$)' || fail "$label" "apt-get update did not come first"
        for p in $missing; do grep -qw -- "$p" "$work/out" || fail "$label" "does not say that it installs $p"; done
    fi
    if [ "$expect" = goes-on ] && [ -f "$work/apt" ]; then fail "$label" "asked apt although nothing was missing"; fi
    if [ "$uid" != 0 ]; then
        [ ! -f "$work/apt" ] || fail "$label" "ran apt-get without root"
        grep -q "apt-get install -y --no-install-recommends $missing" "$work/err" ||
            fail "$label" "does not give the command that installs the packages"
    fi
    if [ "$aptFails" != - ]; then
        grep -q "apt-get" "$work/err" || fail "$label" "does not say that apt-get failed"
    fi
}

# Both README commands, and the desktop app's, on a fresh machine, where
# dpkg has heard of none of the packages, and where apt cannot install one.
for script in run-engine.sh test.sh run-app.sh; do
    case $script in
        test.sh) wanted="$ORVANE_PKG_BUILD $ORVANE_PKG_TEST $ORVANE_PKG_APP $ORVANE_PKG_APPTEST" ;;
        run-app.sh) wanted="$ORVANE_PKG_BUILD $ORVANE_PKG_APP" ;;
        *) wanted=$ORVANE_PKG_BUILD ;;
    esac
    unknown=()
    for p in $wanted; do unknown+=("$p unknown"); done
    run_case "none known" $script "$wanted" 0 - installs "$(echo $wanted)" "${unknown[@]}"
    run_case "apt fails at install" $script "$wanted" 0 install refuses "cmake" "cmake unknown"
done

# The states a package can be in, and the other ways to fail, through one.
wanted=$ORVANE_PKG_BUILD
run_case "all installed" run-engine.sh "$wanted" 0 - goes-on ""
run_case "one unknown, one removed but not purged" run-engine.sh "$wanted" 0 - installs "cmake libopus-dev" \
    "libopus-dev config-files" "cmake unknown"
run_case "half installed" run-engine.sh "$wanted" 0 - installs "libssl-dev" "libssl-dev half-configured"
run_case "apt fails at update" run-engine.sh "$wanted" 0 update refuses "cmake libopus-dev" "cmake unknown" \
    "libopus-dev config-files"
run_case "not root" run-engine.sh "$wanted" 1000 - refuses "cmake libopus-dev" "cmake unknown" \
    "libopus-dev config-files"

# Two runs at once on a fresh clone, as the README's first run may start
# them: the second waits for the first's build instead of building the same
# objects at the same time. The stand-in cmake configures at once, builds
# until the second has said that it waits (so a slow start of the second
# cannot find the lock already free), and then fails, so nothing is started.
slow=$work/slow
mkdir "$slow"
cat >"$slow/cmake" <<'STUB'
#!/usr/bin/env bash
if [ "$1" = --build ]; then
    echo "start $$" >>"$STUB/builds"
    for _ in $(seq 300); do [ -e "$STUB/release" ] && break; sleep 0.1; done
    echo "end $$" >>"$STUB/builds"
    exit 97
fi
STUB
chmod +x "$slow/cmake"
printf '%s installed\n' $ORVANE_PKG_BUILD >"$work/status"
echo 0 >"$work/uid"
rm -f "$work/apt-fails" "$work/builds" "$work/release"
PATH="$slow:$bin:$PATH" timeout 60 "$top/tools/run-engine.sh" >"$work/first" 2>&1 </dev/null &
first=$!
for _ in $(seq 300); do [ -s "$work/builds" ] && break; sleep 0.1; done
PATH="$slow:$bin:$PATH" timeout 60 "$top/tools/run-engine.sh" >"$work/second" 2>&1 </dev/null &
second=$!
for _ in $(seq 300); do grep -q "this one waits" "$work/second" 2>/dev/null && break; sleep 0.1; done
touch "$work/release"
wait $second
wait $first
order=$(cut -d' ' -f1 "$work/builds" 2>/dev/null | xargs)
if [ "$order" != "start end start end" ]; then
    echo "FAIL two builds at once: the builds ran as \"$order\", not one after the other" >&2
    failures=$((failures + 1))
fi
if ! grep -q "Another script is building in $top/build/release: this one waits until it is done." "$work/second"; then
    echo "FAIL two builds at once: the second does not say that it waits: $(tr '\n' '|' <"$work/second")" >&2
    failures=$((failures + 1))
fi

if [ $failures -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "every case passed"

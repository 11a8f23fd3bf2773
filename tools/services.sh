# Starts and stops the services that the integration tests use. Sourced.
# start_services <run dir>: D-Bus, avahi-daemon (in its own network namespace,
# so mDNS never leaves the machine) and a JACK server with the dummy backend.
# Each start has a deadline; a service that does not come up is reported and
# the tests that need it skip. stop_services stops them by PID;
# say_services_down says again, at the end of a run, which did not come up.

ORVANE_NETNS=orvane-mdns
ORVANE_JACK_SERVER=orvane-test
ORVANE_SERVICES_DOWN=()

# _service_down <why> <the tests that need it>: said as it happens, and again
# by say_services_down, so that a run whose tests of a service all skipped
# is seen as such after the tests' own summary.
_service_down() {
    echo "services: $1, so $2 will skip." >&2
    ORVANE_SERVICES_DOWN+=("$2 skipped: $1.")
}

say_services_down() {
    local line
    for line in "${ORVANE_SERVICES_DOWN[@]}"; do echo "services: $line" >&2; done
}

_wait_for() { # <seconds> <command...>
    local deadline=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
}

# A bus that ran before avahi-daemon was installed does not yet know the
# policy that lets the daemon own its name ("not allowed to own the service
# org.freedesktop.Avahi"): it reads its configuration again, and answers once
# it has.
_reload_bus() {
    if command -v dbus-send >/dev/null 2>&1; then
        timeout 5 dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.ReloadConfig >/dev/null 2>&1 && return 0
    fi
    kill -HUP "$(cat /run/dbus/pid)" 2>/dev/null
}

start_services() {
    local -
    set +e
    local started_avahi=""
    ORVANE_RUN_DIR=$1
    mkdir -p "$ORVANE_RUN_DIR"
    export ORVANE_RUN_DIR
    if [ "$(id -u)" != 0 ]; then
        _service_down "D-Bus, avahi-daemon and network namespaces start only as root" "the DNS-SD tests"
    else
        mkdir -p /run/dbus /run/avahi-daemon
        # A socket file left by an earlier bus that is gone would fool every client.
        if ! { [ -f /run/dbus/pid ] && kill -0 "$(cat /run/dbus/pid)" 2>/dev/null; }; then
            rm -f /run/dbus/system_bus_socket /run/dbus/pid
            dbus-daemon --system --fork --print-pid > "$ORVANE_RUN_DIR/dbus.pid" 2>"$ORVANE_RUN_DIR/dbus.log" || echo "services: D-Bus did not start" >&2
        elif ! _reload_bus; then
            echo "services: the running D-Bus did not reload its configuration; avahi-daemon may not be allowed on it" >&2
        fi
        if _wait_for 5 test -S /run/dbus/system_bus_socket; then
            ip netns del $ORVANE_NETNS 2>/dev/null
            if ! { ip netns add $ORVANE_NETNS && ip -n $ORVANE_NETNS link set lo up; }; then
                _service_down "no network namespace could be made for avahi-daemon" "the DNS-SD tests"
            else
                echo $ORVANE_NETNS > "$ORVANE_RUN_DIR/netns"
                if ! avahi-daemon -c 2>/dev/null; then
                    ip netns exec $ORVANE_NETNS avahi-daemon -D 2>"$ORVANE_RUN_DIR/avahi.log" && started_avahi=1
                fi
                if _wait_for 10 avahi-daemon -c; then
                    # Only a daemon started here is stopped again.
                    if [ -n "$started_avahi" ]; then cat /run/avahi-daemon/pid > "$ORVANE_RUN_DIR/avahi.pid" 2>/dev/null; fi
                    export ORVANE_TEST_AVAHI=1
                else
                    _service_down "avahi-daemon did not come up within 10 s" "the DNS-SD tests"
                    if [ -s "$ORVANE_RUN_DIR/avahi.log" ]; then
                        echo "services: avahi-daemon said: $(tail -n 3 "$ORVANE_RUN_DIR/avahi.log" | tr '\n' ' ')" >&2
                    fi
                fi
            fi
        else
            _service_down "no system D-Bus answered within 5 s" "the DNS-SD tests"
        fi
    fi
    JACK_NO_AUDIO_RESERVATION=1 setsid jackd -n $ORVANE_JACK_SERVER -R -P 70 -d dummy -r 48000 -p 240 \
        >"$ORVANE_RUN_DIR/jackd.log" 2>&1 </dev/null &
    echo $! > "$ORVANE_RUN_DIR/jackd.pid"
    if _wait_for 10 env JACK_DEFAULT_SERVER=$ORVANE_JACK_SERVER JACK_NO_START_SERVER=1 jack_lsp; then
        export ORVANE_TEST_JACK=$ORVANE_JACK_SERVER
    else
        _service_down "jackd did not answer within 10 s" "the JACK tests"
    fi
}

_stop_pid() { # <pid file>
    [ -f "$1" ] || return 0
    local pid; pid=$(cat "$1")
    rm -f "$1"
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    local deadline=$((SECONDS + 5))
    while kill -0 "$pid" 2>/dev/null; do
        if [ $SECONDS -ge $deadline ]; then kill -9 "$pid" 2>/dev/null; break; fi
        sleep 0.1
    done
}

stop_services() {
    local -
    set +e
    [ -n "${ORVANE_RUN_DIR:-}" ] || return 0
    _stop_pid "$ORVANE_RUN_DIR/jackd.pid"
    _stop_pid "$ORVANE_RUN_DIR/avahi.pid"
    _stop_pid "$ORVANE_RUN_DIR/dbus.pid"
    if [ -f "$ORVANE_RUN_DIR/netns" ]; then
        ip netns del "$(cat "$ORVANE_RUN_DIR/netns")" 2>/dev/null
        rm -f "$ORVANE_RUN_DIR/netns"
    fi
}

# start_xvfb <run dir>: an X server (1280 x 800) for the desktop app's tests,
# on a display number it chooses itself, so that it never meets another
# server; ORVANE_TEST_DISPLAY names it. Without one the app's tests skip.
# stop_xvfb <run dir> stops it by PID.
start_xvfb() {
    local -
    set +e
    mkdir -p "$1"
    local number=$1/xvfb.display
    rm -f "$number"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$number" >"$1/xvfb.log" 2>&1 </dev/null &
    echo $! > "$1/xvfb.pid"
    if _wait_for 10 test -s "$number" && _wait_for 10 xdpyinfo -display ":$(head -n1 "$number")"; then
        export ORVANE_TEST_DISPLAY=":$(head -n1 "$number")"
    else
        _service_down "Xvfb did not answer within 10 s" "the desktop app's tests"
    fi
}

stop_xvfb() {
    local -
    set +e
    _stop_pid "$1/xvfb.pid"
}

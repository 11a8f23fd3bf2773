# Debian packages for each kind of work. Sourced by the other tools.
# need_packages <set>...: installs the packages of those sets that are missing.

ORVANE_PKG_BUILD="g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev juce-modules-source-data zlib1g-dev libcurl4-openssl-dev libssl-dev libopus-dev libavahi-client-dev libasound2-dev libjack-jackd2-dev libdbus-1-dev libsamplerate0-dev"
ORVANE_PKG_TEST="dbus avahi-daemon avahi-utils jackd2 iproute2 tshark liblo-tools qmidinet ola util-linux procps golang-github-flynn-noise-dev python3-cryptography-vectors python3-dissononce jq nftables"
ORVANE_PKG_FUZZ="clang libclang-rt-dev"
ORVANE_PKG_APP="libgtk-3-dev libwebkit2gtk-4.1-dev"
ORVANE_PKG_APPTEST="xvfb xauth x11-utils imagemagick xdotool"

need_packages() {
    local wanted="" set missing
    for set in "$@"; do
        case "$set" in
            build) wanted="$wanted $ORVANE_PKG_BUILD" ;;
            test) wanted="$wanted $ORVANE_PKG_TEST" ;;
            fuzz) wanted="$wanted $ORVANE_PKG_FUZZ" ;;
            app) wanted="$wanted $ORVANE_PKG_APP" ;;
            apptest) wanted="$wanted $ORVANE_PKG_APPTEST" ;;
            *) echo "unknown package set: $set" >&2; return 1 ;;
        esac
    done
    missing=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' $wanted 2>/dev/null | awk '$2 != "installed" {print $1}')
    # Packages dpkg has never heard of are not listed by dpkg-query at all.
    for p in $wanted; do
        dpkg-query -W -f='${db:Status-Status}' "$p" >/dev/null 2>&1 || missing="$missing $p"
    done
    missing=$(echo $missing | tr ' ' '\n' | sort -u | tr '\n' ' ')
    [ -z "${missing// /}" ] && return 0
    if [ "$(id -u)" != 0 ]; then
        echo "These Debian packages are missing and installing them needs root: $missing" >&2
        return 1
    fi
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || return 1
    apt-get install -y -qq --no-install-recommends $missing >/dev/null || return 1
}

# want_npm: npm for the tests that drive an independent AppleMIDI peer. Best
# effort: a machine whose Node.js already brings npm keeps it, and when apt
# cannot add it those tests skip.
want_npm() {
    command -v npm >/dev/null 2>&1 && return 0
    [ "$(id -u)" = 0 ] || return 0
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null 2>&1 ||
        echo "npm could not be installed: the tests against an independent AppleMIDI peer will skip." >&2
    return 0
}

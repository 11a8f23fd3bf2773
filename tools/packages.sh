# Debian packages for each kind of work. Sourced by the other tools.
# need_packages <set>...: installs the packages of those sets that are missing.

ORVANE_PKG_BUILD="g++ lld cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev juce-modules-source-data zlib1g-dev libcurl4-openssl-dev libssl-dev libopus-dev libavahi-client-dev libasound2-dev libjack-jackd2-dev libdbus-1-dev libsamplerate0-dev libarchive-dev"
ORVANE_PKG_TEST="dbus avahi-daemon avahi-utils jackd2 iproute2 tshark liblo-tools qmidinet ola util-linux procps golang-github-flynn-noise-dev python3-cryptography-vectors python3-dissononce jq nftables openssl python3-cryptography"
ORVANE_PKG_FUZZ="clang libclang-rt-dev"
ORVANE_PKG_APP="libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev"
ORVANE_PKG_APPTEST="xvfb xauth x11-utils imagemagick xdotool desktop-file-utils python3-gi"

# Waits this long for another apt or dpkg run (another user, an unattended
# upgrade) to let go of the package database.
ORVANE_APT_LOCK_WAIT=300

# missing_packages <package>...: those of the packages that are not installed,
# in the order given, each once. dpkg-query fails for a package it has never
# heard of and lists one that was removed but not purged: only "installed"
# counts.
missing_packages() {
    { dpkg-query -W -f='${Package} ${db:Status-Status}\n' "$@" 2>/dev/null || true; } |
        awk -v wanted="$*" '
            $2 == "installed" { installed[$1] = 1 }
            END {
                n = split(wanted, list, " ")
                for (i = 1; i <= n; i++)
                    if (!(list[i] in installed) && !(list[i] in said)) { said[list[i]] = 1; out = out " " list[i] }
                print substr(out, 2)
            }'
}

need_packages() {
    local wanted="" set missing install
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
    # shellcheck disable=SC2086 # one word per package
    missing=$(missing_packages $wanted)
    [ -n "$missing" ] || return 0
    install="apt-get update && apt-get install -y --no-install-recommends $missing"
    if [ "$(id -u)" != 0 ]; then
        echo "These Debian packages are missing: $missing" >&2
        echo "Installing them needs root. Run this script as root, or install them first with:" >&2
        echo "  sudo sh -c '$install'" >&2
        return 1
    fi
    echo "Installing the missing Debian packages: $missing"
    export DEBIAN_FRONTEND=noninteractive
    if ! apt-get -o DPkg::Lock::Timeout=$ORVANE_APT_LOCK_WAIT update -qq; then
        echo "apt-get update failed (its messages are above), so these packages were not installed: $missing" >&2
        echo "Check the network and the package sources (/etc/apt/sources.list), then run this again." >&2
        return 1
    fi
    # shellcheck disable=SC2086
    if ! apt-get -o DPkg::Lock::Timeout=$ORVANE_APT_LOCK_WAIT install -y -qq --no-install-recommends $missing >/dev/null; then
        echo "apt-get could not install these Debian packages: $missing (its messages are above)." >&2
        echo "Mend what apt reports, or install them by hand with: $install" >&2
        return 1
    fi
}

# want_npm: npm for the tests that drive an independent AppleMIDI peer. Best
# effort, and those tests skip without it. A Node.js from outside Debian
# brings its own npm; Debian's npm cannot join such a Node.js, so apt is only
# asked when there is no Node.js at all.
want_npm() {
    command -v npm >/dev/null 2>&1 && return 0
    local why=""
    if command -v node >/dev/null 2>&1; then
        why="this Node.js ($(command -v node)) came without npm"
    elif [ "$(id -u)" != 0 ]; then
        why="installing it needs root"
    else
        echo "Installing npm (for the tests against an independent AppleMIDI peer)"
        local apt=(apt-get -o DPkg::Lock::Timeout=$ORVANE_APT_LOCK_WAIT)
        DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends nodejs npm >/dev/null 2>&1 ||
            { DEBIAN_FRONTEND=noninteractive "${apt[@]}" update -qq >/dev/null 2>&1 &&
                DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends nodejs npm >/dev/null 2>&1; } ||
            why="apt-get could not install nodejs and npm"
    fi
    [ -z "$why" ] || echo "No npm: $why, so the tests against an independent AppleMIDI peer will skip." >&2
    return 0
}

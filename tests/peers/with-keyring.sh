#!/bin/sh
# Runs a command inside a private D-Bus session with a real gnome-keyring-daemon whose login
# keyring lives in a fresh temporary HOME and is unlocked with a known test password.
# Usage: with-keyring.sh command [args...]
set -eu

# The daemon ends with the bus but may still be writing its keyring as the command returns, so the
# folder is removed with a few bounded retries, and its removal never changes the command's status.
remove_home() {
    tries=0
    until rm -rf "$home" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -lt 20 ] || { echo "with-keyring.sh: could not remove $home" >&2; return 0; }
        sleep 0.1
    done
}

if [ "${PALOMIR_KEYRING_INNER:-}" != 1 ]; then
    home=$(mktemp -d "${TMPDIR:-/tmp}/palomir-keyring-XXXXXX")
    trap 'remove_home' EXIT
    trap 'remove_home; exit 130' INT
    trap 'remove_home; exit 143' TERM
    mkdir -m 0700 "$home/runtime"
    export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
           XDG_STATE_HOME="$home/state" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime"
    unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
    status=0
    PALOMIR_KEYRING_INNER=1 dbus-run-session -- "$0" "$@" || status=$?
    exit "$status"
fi

# Inside the session: start the daemon with only the secrets component; --unlock reads the login
# keyring's password from standard input and creates that keyring on first use.
# It forks, and its parent returns once the secrets service is on the bus; it ends with the bus.
printf '%s' "${PALOMIR_KEYRING_PASSWORD:-palomir-test}" |
    gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$@"

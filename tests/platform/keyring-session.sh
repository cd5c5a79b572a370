#!/bin/sh
# keyring-session.sh [--no-keyring] COMMAND...
# Runs COMMAND on a private D-Bus session bus (no service activation) with fresh HOME
# and XDG folders and an unlocked GNOME Keyring on it; with --no-keyring nothing owns
# the Secret Service name. TELLWICK_KEYRING tells the test which it got.
set -eu
. "$(dirname "$0")/../lib/session.sh"

if [ "${1:-}" = --inside ]; then
    shift
    if [ "$TELLWICK_KEYRING" = gnome-keyring ]; then
        printf 'tellwick-test-password' |
            gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
        gdbus wait --session --timeout 10 org.freedesktop.secrets
        # The reply reads "(uint32 1234,)": only that number, never the type's digits.
        pid=$(gdbus call --session --dest org.freedesktop.DBus \
            --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets |
            sed -n 's/^(uint32 \([0-9]*\),)$/\1/p')
        status=0
        "$@" || status=$?
        [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
        exit "$status"
    fi
    exec "$@"
fi

TELLWICK_KEYRING=gnome-keyring
if [ "${1:-}" = --no-keyring ]; then
    TELLWICK_KEYRING=none
    shift
fi
export TELLWICK_KEYRING

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fresh_session_dirs "$root"
export GSETTINGS_BACKEND=memory
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP

# Without service directories nothing is started behind the test's back.
write_quiet_bus_conf "$root/bus.conf" "$root/runtime"

status=0
dbus-run-session --config-file="$root/bus.conf" -- "$0" --inside "$@" || status=$?
exit "$status"

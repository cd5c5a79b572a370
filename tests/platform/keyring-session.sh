#!/bin/sh
# keyring-session.sh [--no-keyring] COMMAND...
# Runs COMMAND on a private D-Bus session bus (no service activation) with fresh HOME
# and XDG folders and an unlocked GNOME Keyring on it; with --no-keyring nothing owns
# the Secret Service name. TELLWICK_KEYRING tells the test which it got.
set -eu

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
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export GSETTINGS_BACKEND=memory
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP

# Without service directories nothing is started behind the test's back.
cat >"$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

status=0
dbus-run-session --config-file="$root/bus.conf" -- "$0" --inside "$@" || status=$?
exit "$status"

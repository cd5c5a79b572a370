#!/bin/sh
# Runs a test on a private session bus, with fresh home and XDG folders, so that the
# calendar service it starts (by D-Bus activation) sees nothing of the user's.
#   with-eds.sh [--no-eds | --no-bus] test-binary [args...]
#   --no-eds: the bus offers no services at all; --no-bus: there is no session bus.
set -eu
mode=eds
case "${1:-}" in
--no-eds) mode=no-eds; shift ;;
--no-bus) mode=no-bus; shift ;;
esac

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tellwick-eds.XXXXXX")
cleanup() { rm -rf "$tmp" 2>/dev/null || true; }
trap cleanup EXIT INT TERM

export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
export XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
export GSETTINGS_BACKEND=memory
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP

status=0
case "$mode" in
eds)
    dbus-run-session -- "$@" || status=$?
    ;;
no-eds)
    cat >"$tmp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-run-session --config-file="$tmp/bus.conf" -- "$@" || status=$?
    ;;
no-bus)
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-such-bus"
    "$@" || status=$?
    ;;
esac
exit $status

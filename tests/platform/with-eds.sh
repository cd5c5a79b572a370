#!/bin/sh
# Runs a test on a private session bus, with fresh home and XDG folders, so that the
# calendar service it starts (by D-Bus activation) sees nothing of the user's.
#   with-eds.sh [--no-eds | --no-bus] test-binary [args...]
#   --no-eds: the bus offers no services at all; --no-bus: there is no session bus.
set -eu
. "$(dirname "$0")/../lib/session.sh"
mode=eds
case "${1:-}" in
--no-eds) mode=no-eds; shift ;;
--no-bus) mode=no-bus; shift ;;
esac

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tellwick-eds.XXXXXX")
cleanup() { rm -rf "$tmp" 2>/dev/null || true; }
trap cleanup EXIT INT TERM

fresh_session_dirs "$tmp"
export GSETTINGS_BACKEND=memory
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP

status=0
case "$mode" in
eds)
    dbus-run-session -- "$@" || status=$?
    ;;
no-eds)
    write_quiet_bus_conf "$tmp/bus.conf" "$tmp"
    dbus-run-session --config-file="$tmp/bus.conf" -- "$@" || status=$?
    ;;
no-bus)
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-such-bus"
    "$@" || status=$?
    ;;
esac
exit $status

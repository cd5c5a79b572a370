#!/bin/sh
# Runs a command inside a private headless GNOME Shell (Wayland, with Xwayland):
# private session bus, a stand-in system bus, fresh home, XDG folders and runtime folder.
#   with-gnome.sh [--outputs N] [--appindicator] command [args...]
# The command sees WAYLAND_DISPLAY, DISPLAY, XAUTHORITY and TELLWICK_TEST_DESKTOP=gnome;
# org.gnome.Shell.Eval answers (a test extension turns on unsafe mode), the overview is
# hidden, and global._tellwickKeyboard is a virtual keyboard for typing.
# Exits 77 (skipped) only when GNOME Shell is not installed.
set -u
. "$(dirname "$0")/../lib/session.sh"
command -v gnome-shell >/dev/null 2>&1 || { echo "SKIP: gnome-shell not installed"; exit 77; }
outputs=1
appindicator=0
while :; do
    case "${1:-}" in
    --outputs) outputs=$2; shift 2 ;;
    --appindicator) appindicator=1; shift ;;
    *) break ;;
    esac
done

if [ -z "${TELLWICK_IN_SESSION:-}" ]; then
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/tellwick-gnome.XXXXXX")
    fresh_session_dirs "$tmp"
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP XAUTHORITY
    unset QT_QPA_PLATFORMTHEME
    # GNOME Shell's login-manager code needs a system bus: a private stand-in.
    sys_pid=$(dbus-daemon --config-file=/usr/share/dbus-1/session.conf \
        --address="unix:path=$tmp/sysbus" --fork --print-pid) || exit 1
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$tmp/sysbus"
    write_quiet_bus_conf "$tmp/bus.conf" "$tmp"
    # Settings in a key file, so no dconf service is needed.
    export GSETTINGS_BACKEND=keyfile
    status=0
    TELLWICK_IN_SESSION=$tmp dbus-run-session --config-file="$tmp/bus.conf" -- "$0" --outputs "$outputs" \
        $([ $appindicator = 1 ] && echo --appindicator) "$@" || status=$?
    kill "$sys_pid" 2>/dev/null
    # On failure the compositor's log stays behind for a look.
    if [ $status != 0 ] && [ $status != 77 ]; then
        for log in "$tmp"/*.log; do
            kept="$tmp.$(basename "$log")"
            cp "$log" "$kept" 2>/dev/null && echo "compositor log: $kept"
        done
    fi
    rm -rf "$tmp" 2>/dev/null
    exit $status
fi

# Inside the private session bus from here.
tmp=$TELLWICK_IN_SESSION
unset TELLWICK_IN_SESSION
uuid=tellwick-test-eval@tellwick.test
ext="$XDG_DATA_HOME/gnome-shell/extensions/$uuid"
mkdir -p "$ext"
cat >"$ext/metadata.json" <<JSON
{"uuid": "$uuid", "name": "Tellwick test", "description": "Eval for tests",
 "shell-version": ["43"]}
JSON
cat >"$ext/extension.js" <<'JS'
function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() {}
JS
enabled="'$uuid'"
[ $appindicator = 1 ] && enabled="$enabled, 'ubuntu-appindicators@ubuntu.com'"
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
cat >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<INI
[org/gnome/shell]
enabled-extensions=[$enabled]
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/interface]
enable-animations=false
INI

monitors=""
i=0
while [ $i -lt "$outputs" ]; do
    monitors="$monitors --virtual-monitor 1280x800"
    i=$((i + 1))
done
display_name="tellwick-wayland-$$"
gnome-shell --headless --wayland --wayland-display "$display_name" $monitors \
    >"$tmp/shell.log" 2>&1 &
shell_pid=$!
cleanup() {
    kill "$shell_pid" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT INT TERM

evaljs() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval "$1" 2>/dev/null
}
tries=0
until evaljs 'Main.layoutManager._startingUp' | grep -q "(true, 'false')"; do
    tries=$((tries + 1))
    if [ $tries -ge 600 ] || ! kill -0 "$shell_pid" 2>/dev/null; then
        echo "GNOME Shell did not start" >&2
        sed 's/^/  shell: /' "$tmp/shell.log" >&2
        exit 1
    fi
    sleep 0.05
done
# The shell opens in the overview, where new windows get no focus.
tries=0
until evaljs 'Main.overview.hide(); Main.overview.visible' | grep -q "(true, 'false')"; do
    tries=$((tries + 1))
    [ $tries -ge 600 ] && { echo "the overview does not close" >&2; exit 1; }
    sleep 0.05
done
evaljs 'global._tellwickKeyboard = imports.gi.Clutter.get_default_backend().get_default_seat().create_virtual_device(imports.gi.Clutter.InputDeviceType.KEYBOARD_DEVICE); true' >/dev/null
getenv() { evaljs "imports.gi.GLib.getenv('$1')" | sed -n "s/^(true, '\"\(.*\)\"')$/\1/p"; }
export WAYLAND_DISPLAY="$display_name"
export DISPLAY="$(getenv DISPLAY)"
xauth="$(getenv XAUTHORITY)"
[ -n "$xauth" ] && export XAUTHORITY="$xauth"
export TELLWICK_TEST_DESKTOP=gnome XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
"$@"

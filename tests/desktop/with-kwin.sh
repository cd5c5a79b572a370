#!/bin/sh
# Runs a command inside a private headless KWin (Wayland, with Xwayland): private session
# bus, fresh home, XDG folders and runtime folder.
#   with-kwin.sh [--outputs N] command [args...]
# The command sees WAYLAND_DISPLAY, DISPLAY, TELLWICK_TEST_DESKTOP=kwin and
# TELLWICK_KWIN_LOG, the file where the lines that KWin scripts print() arrive.
# Exits 77 (skipped) only when KWin is not installed.
set -u
. "$(dirname "$0")/../lib/session.sh"
command -v kwin_wayland >/dev/null 2>&1 || { echo "SKIP: kwin_wayland not installed"; exit 77; }
outputs=1
case "${1:-}" in
--outputs) outputs=$2; shift 2 ;;
esac

if [ -z "${TELLWICK_IN_SESSION:-}" ]; then
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/tellwick-kwin.XXXXXX")
    fresh_session_dirs "$tmp"
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP XAUTHORITY
    unset QT_QPA_PLATFORMTHEME
    write_quiet_bus_conf "$tmp/bus.conf" "$tmp"
    status=0
    TELLWICK_IN_SESSION=$tmp dbus-run-session --config-file="$tmp/bus.conf" -- \
        "$0" --outputs "$outputs" "$@" || status=$?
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

tmp=$TELLWICK_IN_SESSION
unset TELLWICK_IN_SESSION
# The installed binary carries a file capability that a container may refuse to exec.
cp "$(command -v kwin_wayland)" "$tmp/kwin_wayland"
# No animations: windows are where they will stay as soon as they map.
cat >"$XDG_CONFIG_HOME/kwinrc" <<INI
[Compositing]
AnimationSpeed=0
[Plugins]
blurEnabled=false
INI
cat >"$XDG_CONFIG_HOME/kdeglobals" <<INI
[KDE]
AnimationDurationFactor=0
INI
display_name="tellwick-wayland-$$"
export TELLWICK_KWIN_LOG="$tmp/kwin.log"
QT_LOGGING_RULES="kwin_scripting.debug=true" KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 \
    KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 QT_QPA_PLATFORM= \
    "$tmp/kwin_wayland" --virtual --width 1280 --height 800 --output-count "$outputs" \
    --xwayland --socket "$display_name" >"$TELLWICK_KWIN_LOG" 2>&1 &
kwin_pid=$!
cleanup() {
    kill "$kwin_pid" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT INT TERM

xwayland_display() {
    for p in $(pgrep -P "$kwin_pid" Xwayland); do
        tr '\0' '\n' <"/proc/$p/cmdline" | grep -m1 '^:[0-9]'
    done
}
tries=0
until gdbus introspect --session --dest org.kde.KWin --object-path /Scripting >/dev/null 2>&1 &&
    [ -n "$(xwayland_display)" ] && [ -S "$XDG_RUNTIME_DIR/$display_name" ]; do
    tries=$((tries + 1))
    if [ $tries -ge 600 ] || ! kill -0 "$kwin_pid" 2>/dev/null; then
        echo "KWin did not start" >&2
        sed 's/^/  kwin: /' "$TELLWICK_KWIN_LOG" >&2
        exit 1
    fi
    sleep 0.05
done
export WAYLAND_DISPLAY="$display_name" DISPLAY="$(xwayland_display)"
unset XAUTHORITY
export TELLWICK_TEST_DESKTOP=kwin XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland
"$@"

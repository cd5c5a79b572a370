#!/bin/sh
# Runs a command on a private X desktop: Xvfb on a free display, openbox and xcompmgr.
# Exits 77 (skipped) only when no X server can be started here.
set -u
command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: Xvfb not installed"; exit 77; }

display=""
xvfb_pid=""
for n in $(seq 90 190); do
    [ -e "/tmp/.X$n-lock" ] && continue
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    # The server is up once it answers; it exits at once when the display is taken.
    tries=0
    while [ $tries -lt 100 ]; do
        if xdpyinfo -display ":$n" >/dev/null 2>&1; then
            display=":$n"
            break
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        tries=$((tries + 1))
        sleep 0.05
    done
    [ -n "$display" ] && break
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
done
if [ -z "$display" ]; then
    echo "SKIP: could not start Xvfb"
    exit 77
fi

wm_pid=""
comp_pid=""
cleanup() {
    [ -n "$comp_pid" ] && kill "$comp_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT INT TERM

export DISPLAY="$display"
unset WAYLAND_DISPLAY
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    tries=$((tries + 1))
    if [ $tries -ge 200 ] || ! kill -0 "$wm_pid" 2>/dev/null; then
        echo "openbox did not start on $display" >&2
        exit 1
    fi
    sleep 0.05
done
xcompmgr >/dev/null 2>&1 &
comp_pid=$!

QT_QPA_PLATFORM=xcb "$@"

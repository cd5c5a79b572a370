#!/bin/sh
# Runs a command on a private X desktop: Xvfb on a free display, openbox and xcompmgr.
# Exits 77 (skipped) only when no X server can be started here.
set -u
command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: Xvfb not installed"; exit 77; }

display=""
xvfb_pid=""
# Xvfb picks a free display itself and reports it: no race between parallel tests.
# -noreset: by default the server resets when its last client leaves, and a client
# connecting during the reset (openbox right after xdpyinfo) fails to open the display.
fifo_dir=$(mktemp -d)
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fifo_dir/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r number <"$fifo_dir/display" || number=""
rm -rf "$fifo_dir"
if [ -z "$number" ]; then
    echo "SKIP: could not start Xvfb"
    exit 77
fi
display=":$number"
tries=0
until xdpyinfo -display "$display" >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -ge 600 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "SKIP: Xvfb did not answer on $display"
        exit 77
    fi
    sleep 0.05
done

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
    if [ $tries -ge 600 ] || ! kill -0 "$wm_pid" 2>/dev/null; then
        echo "openbox did not start on $display" >&2
        exit 1
    fi
    sleep 0.05
done
xcompmgr >/dev/null 2>&1 &
comp_pid=$!

QT_QPA_PLATFORM=xcb "$@"

#!/bin/sh
# Runs a command on a private X desktop: Xvfb on a free display, openbox and xcompmgr.
# With --two-screens the X screen is split into two RandR monitors, 1280x800 and 1024x768
# side by side, which Qt lists as two screens and openbox as two heads.
# Exits 77 (skipped) only when no X server can be started here.
set -u
command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: Xvfb not installed"; exit 77; }
# With --no-compositor no compositing manager runs (the command may start one itself).
size=1280x800
two_screens=""
compositor=1
while :; do
    case "${1:-}" in
    --two-screens)
        two_screens=1
        size=2304x800
        ;;
    --no-compositor) compositor="" ;;
    *) break ;;
    esac
    shift
done

display=""
xvfb_pid=""
# An explicit display number, from 100 up: Xvfb then takes the display's lock file, which
# the Xwayland of a compositor started by another test respects (with -displayfd Xvfb
# takes no lock, and an Xwayland could end up on the same number). Two tests that try the
# same number at once: Xvfb refuses the second, which tries the next.
number=$((100 + $$ % 400))
attempts=0
while :; do
    attempts=$((attempts + 1))
    if [ $attempts -gt 50 ]; then
        echo "SKIP: could not start Xvfb"
        exit 77
    fi
    if [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; then
        number=$((number + 1))
        continue
    fi
    # -noreset: by default the server resets when its last client leaves, and a client
    # connecting during the reset (openbox right after xdpyinfo) fails to open the display.
    Xvfb ":$number" -screen 0 ${size}x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    display=":$number"
    tries=0
    until xdpyinfo -display "$display" >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ $tries -ge 600 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            break
        fi
        sleep 0.05
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && xdpyinfo -display "$display" >/dev/null 2>&1; then
        break
    fi
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    number=$((number + 1))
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
# Before the window manager starts, so it reads the heads once, as they stay.
if [ -n "$two_screens" ]; then
    xrandr --setmonitor left 1280/339x800/212+0+0 screen >/dev/null &&
        xrandr --setmonitor right 1024/271x768/203+1280+0 none >/dev/null || {
        echo "could not split the X screen into two monitors" >&2
        exit 1
    }
fi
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
if [ -n "$compositor" ]; then
    xcompmgr >/dev/null 2>&1 &
    comp_pid=$!
fi

# Without a session bus of its own, D-Bus would autolaunch one bound to this display, which
# outlives the display and can hang the next client that finds it.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null 2>&1; then
    QT_QPA_PLATFORM=xcb dbus-run-session -- "$@"
else
    QT_QPA_PLATFORM=xcb "$@"
fi

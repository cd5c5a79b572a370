#!/bin/sh
# The installed program on an X desktop with a tray: the icon docks, a click opens the
# panel, the first start opens Settings, the meeting's alert covers the screen on time
# and sounds, a second start hands over to the first and exits, and the command line's
# questions are answered by the running instance.
# Usage: smoke-tray.sh <build dir | installed binary>   (run under with-x-desktop.sh, and
# with-pulse.sh for the sound). A build directory is installed into a scratch prefix first.
# With TELLWICK_SMOKE_MAPS set, the running program's memory map is copied there at the end:
# every library and plugin it loaded.
set -u
. "$(dirname "$0")/../lib/session.sh"
target=$1
work=$(mktemp -d)
app_pid=""
tray_pid=""
events_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$tray_pid" ] && kill "$tray_pid" 2>/dev/null
    [ -n "$events_pid" ] && kill "$events_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() { echo "FAIL: $*"; [ -f "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log"; exit 1; }

if [ -d "$target" ]; then
    cmake --install "$target" --prefix "$work/prefix" >/dev/null || fail "install"
    exe="$work/prefix/bin/tellwick"
else
    exe=$target
fi
[ -x "$exe" ] || fail "no installed binary"

fresh_session_dirs "$work"
mkdir -p "$XDG_DATA_HOME/tellwick/calendars"
unset DBUS_SESSION_BUS_ADDRESS

# Lead time 3 minutes: the alert is due 5 seconds after the start.
write_meeting_in "$XDG_DATA_HOME/tellwick/calendars/work.ics" smoke-1 "Smoke test meeting" 185 Work

trayer --edge top --align right --widthtype request --SetDockType true >/dev/null 2>&1 &
tray_pid=$!
wait_for 300 xdotool search --class trayer || fail "trayer did not start"

if [ "${TELLWICK_AUDIO:-}" = pulse ]; then
    # Every stream the program opens on the sound server shows up here.
    pactl subscribe >"$work/sound.log" 2>&1 &
    events_pid=$!
fi

"$exe" >"$work/app.log" 2>&1 &
app_pid=$!

tray_icons() {
    # Windows of the program at icon size: the docked tray icon.
    for w in $(xdotool search --class tellwick 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | awk '/Width:/{w=$2} /Height:/{h=$2} END{exit !(w<=64 && h<=64 && w>2)}' && echo "$w"
    done
}
wait_for 300 sh -c "$(command -v xdotool) search --name 'Tellwick Settings' | grep -q ." || fail "Settings did not open at the first start"
icon_count() { tray_icons | wc -l; }
wait_for 300 sh -c "[ \$(xdotool search --class tellwick 2>/dev/null | while read w; do xwininfo -id \$w | awk '/Width:/{w=\$2} /Height:/{h=\$2} END{if (w<=64 && h<=64 && w>2) print}'; done | wc -l) -ge 1 ]" \
    || fail "the tray icon did not dock"
icon=$(tray_icons | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
wait_for 300 sh -c "for w in \$(xdotool search --onlyvisible --class tellwick); do xwininfo -id \$w | grep -q 'Width: 280' && exit 0; done; exit 1" \
    || fail "a click on the tray icon did not open the panel"

# The alert: a window of the program covering the whole screen, topmost. Kept from the
# search that found it: on a loaded machine a second search has come back empty while the
# program's other windows changed.
alert=""
find_alert() { alert=$(covering_window); }
wait_for 600 find_alert || fail "no alert covered the screen"
top=$(xprop -root _NET_CLIENT_LIST_STACKING | awk -F', ' '{print $NF}' | sed 's/.*# //')
frame_of_alert=$(printf '0x%x' "$alert")
xprop -root _NET_ACTIVE_WINDOW >/dev/null
[ "$(printf '%d' "$top")" = "$alert" ] || [ "$top" = "$frame_of_alert" ] \
    || fail "the alert is not the topmost window (top $top, alert $frame_of_alert)"

if [ -n "$events_pid" ]; then
    wait_for 300 grep -q "'new' on sink-input" "$work/sound.log" || fail "the alert played no sound"
fi

# A second start reaches the first and ends; no second icon appears.
timeout 10 "$exe" >"$work/second.log" 2>&1 || fail "the second start did not exit cleanly"
kill -0 "$app_pid" 2>/dev/null || fail "the first instance went away"
sleep 1
[ "$(icon_count)" -eq 1 ] || fail "a second tray icon appeared"

# The command line asks the running instance: with a calendar folder of its own that is
# empty, only the instance knows the meeting.
mkdir -p "$work/empty"
next=$(XDG_DATA_HOME="$work/empty" timeout 60 "$exe" --next) || fail "--next with the instance running"
case "$next" in *"Smoke test meeting"*) ;; *) fail "--next printed '$next'" ;; esac
XDG_DATA_HOME="$work/empty" timeout 60 "$exe" --next --json >"$work/next.json" || fail "--next --json"
python3 -c 'import json, sys; o = json.load(open(sys.argv[1])); sys.exit(o["title"] != "Smoke test meeting" or o["in_progress"])' \
    "$work/next.json" || fail "--next --json printed $(cat "$work/next.json")"
XDG_DATA_HOME="$work/empty" timeout 60 "$exe" --join-next 2>/dev/null
[ $? -eq 1 ] || fail "--join-next of a meeting without a link did not exit 1"

if [ -n "${TELLWICK_SMOKE_MAPS:-}" ]; then
    cp "/proc/$app_pid/maps" "$TELLWICK_SMOKE_MAPS" || fail "could not read the program's memory map"
fi

sound=""
[ -n "$events_pid" ] && sound=", its sound"
echo "smoke: tray icon, panel, Settings, alert over the screen$sound, single instance, command line: ok"
echo "1 passed, 0 failed"

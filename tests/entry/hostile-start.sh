#!/bin/sh
# The program under hostile conditions at start and while it runs; in each case the
# meeting's alert still covers the screen.
#   flood:    1,100 idle connections to the single-instance socket, with at most 1,024
#             descriptors; the connections are refused and said, the program lives,
#             and a second start still reaches it.
#   runtime:  a runtime folder that cannot be written; the program says so and runs.
# Usage: hostile-start.sh <flood|runtime> <build dir>   (run under with-x-desktop.sh)
set -u
. "$(dirname "$0")/../lib/session.sh"
case=$1
build=$2
work=$(mktemp -d)
app_pid=""
flood_pid=""
cleanup() {
    [ -n "$flood_pid" ] && kill "$flood_pid" 2>/dev/null
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    wait 2>/dev/null
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() { echo "FAIL: $*"; [ -f "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log"; exit 1; }

exe="$build/src/entry/tellwick"
[ -x "$exe" ] || fail "no binary at $exe"
python=$(command -v python3) || fail "python3 is not installed"
if [ "$case" = runtime ] && [ "$(id -u)" -eq 0 ] && ! command -v setpriv >/dev/null 2>&1; then
    echo "SKIP: as root, setpriv is needed to make a folder unwritable"
    exit 77
fi

fresh_session_dirs "$work"
mkdir -p "$XDG_DATA_HOME/tellwick/calendars"
unset DBUS_SESSION_BUS_ADDRESS

# Lead time 3 minutes: the alert is due 20 seconds after the start, after the flood.
write_meeting_in "$XDG_DATA_HOME/tellwick/calendars/work.ics" hostile-1 Planning 200

run_app() {
    if [ "$case" = runtime ]; then
        chmod 500 "$XDG_RUNTIME_DIR"
        if [ "$(id -u)" -eq 0 ]; then
            # Root writes anywhere: without the capability that lets it, as a user would.
            exec setpriv --bounding-set -dac_override,-dac_read_search --inh-caps=-all "$exe"
        fi
        exec "$exe"
    fi
    # A hard limit of 1,024, and a soft one below it that the program raises.
    ulimit -Sn 256 && ulimit -Hn 1024 || exit 1
    exec "$exe"
}
run_app >"$work/app.log" 2>&1 &
app_pid=$!

if [ "$case" = flood ]; then
    socket="$XDG_RUNTIME_DIR/tellwick.socket"
    listening_or_end() { test -S "$socket" || ! kill -0 "$app_pid" 2>/dev/null; }
    wait_for 600 listening_or_end && kill -0 "$app_pid" 2>/dev/null \
        || fail "the program did not listen on $socket"
    grep -Eq '^Max open files +1024 +1024 ' "/proc/$app_pid/limits" \
        || fail "the descriptor limit was not raised: $(grep 'open files' "/proc/$app_pid/limits")"
    # 1,100 clients that connect and send nothing, held open until the test ends.
    "$python" - "$socket" >"$work/flood.log" 2>&1 <<'PY' &
import socket, sys, time
held, failed = [], 0
for _ in range(1100):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(sys.argv[1])  # blocking: waits while the listen queue is full
        held.append(s)
    except OSError as e:
        failed += 1
        s.close()
print("done: %d connected, %d failed" % (len(held), failed), flush=True)
time.sleep(3600)
PY
    flood_pid=$!
    wait_for 600 grep -q "^done" "$work/flood.log" || fail "the flood did not end: $(cat "$work/flood.log")"
fi

# The alert: a window of the program covering the whole screen.
# Also done when the program has ended: that fails at once.
alert_or_end() { covering_window || ! kill -0 "$app_pid" 2>/dev/null; }
wait_for 900 alert_or_end || fail "no alert covered the screen"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"

case $case in
flood)
    grep -q "^Refusing connections to $XDG_RUNTIME_DIR/tellwick.socket: 4 are open already$" "$work/app.log" \
        || fail "no line said what was refused"
    # The idle connections it kept were closed: a second start reaches it again.
    timeout 20 "$exe" >"$work/second.log" 2>&1 || fail "a second start did not reach the first: $(cat "$work/second.log")"
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
    ;;
runtime)
    grep -q "^Runtime folder $XDG_RUNTIME_DIR cannot be written (Permission denied); running without the single-instance check$" "$work/app.log" \
        || fail "no line said what is wrong with the runtime folder"
    ;;
esac
[ -f "$work/flood.log" ] && sed 's/^/flood client: /' "$work/flood.log"
echo "hostile start ($case): the alert covered the screen: ok"

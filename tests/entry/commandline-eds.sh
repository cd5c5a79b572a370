#!/bin/sh
# Without an instance, --next reads the desktop's calendar service as the application
# does: one meeting in a local calendar of Evolution Data Server on a private bus.
# Usage: commandline-eds.sh <build dir>   (run under with-eds.sh)
set -u
build=$1
exe="$build/src/entry/tellwick"
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$exe" ] || fail "no binary at $exe"

# A calendar of the service's own local backend, found by its registry at start.
mkdir -p "$XDG_CONFIG_HOME/evolution/sources" "$XDG_DATA_HOME/evolution/calendar/cli-team"
printf '[Data Source]\nDisplayName=Team\nEnabled=true\nParent=local-stub\n\n[Calendar]\nBackendName=local\n' \
    >"$XDG_CONFIG_HOME/evolution/sources/cli-team.source"
start=$(date -u -d "+900 seconds" +%Y%m%dT%H%M%SZ)
end=$(date -u -d "+2700 seconds" +%Y%m%dT%H%M%SZ)
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tellwick tests//EN\r\nBEGIN:VEVENT\r\nUID:team-1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:%s\r\nDTEND:%s\r\nSUMMARY:Team sync\r\nLOCATION:https://meet.google.com/abc-defg-hij\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
    "$start" "$end" >"$XDG_DATA_HOME/evolution/calendar/cli-team/calendar.ics"

# Bounds for a hang, not figures for speed.
next=$(timeout 120 "$exe" --next) || fail "--next exited $?"
case "$next" in *"  Team sync  Google Meet") ;; *) fail "--next printed '$next'" ;; esac
timeout 120 "$exe" --next --json >"$XDG_RUNTIME_DIR/next.json" || fail "--next --json exited $?"
python3 - "$XDG_RUNTIME_DIR/next.json" <<'PY' || fail "--next --json printed $(cat "$XDG_RUNTIME_DIR/next.json")"
import json, sys
o = json.load(open(sys.argv[1]))
assert o["calendar"] == "Team" and o["join_url"] == "https://meet.google.com/abc-defg-hij", o
PY
[ ! -e "$XDG_RUNTIME_DIR/tellwick.socket" ] || fail "a question started the single-instance server"
echo "1 passed, 0 failed"

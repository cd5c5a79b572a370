# Pieces the test scripts share; sourced, not run:
#   . "$(dirname "$0")/../lib/session.sh"

# Points HOME, the XDG folders and the runtime folder into $1, so nothing of the user's
# is seen or touched.
fresh_session_dirs() {
    export HOME="$1/home" XDG_CONFIG_HOME="$1/config" XDG_DATA_HOME="$1/data"
    export XDG_CACHE_HOME="$1/cache" XDG_RUNTIME_DIR="$1/runtime"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 0700 "$XDG_RUNTIME_DIR"
}

# Writes to $1 a session bus configuration that listens in folder $2 and starts no
# services: only what the test starts runs.
write_quiet_bus_conf() {
    cat >"$1" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$2</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}

# Waits up to $1 tenths of a second for the command that follows to succeed: a bound for
# a failure, not a figure for speed.
wait_for() {
    limit=$1
    shift
    i=0
    until "$@" >/dev/null 2>&1; do
        i=$((i + 1))
        [ $i -ge "$limit" ] && return 1
        sleep 0.1
    done
}

# Writes calendar file $1 holding one meeting: UID $2, title $3, starting $4 seconds from
# now and lasting 30 minutes; $5, when given, is the calendar's name.
write_meeting_in() {
    start=$(date -u -d "+$4 seconds" +%Y%m%dT%H%M%SZ)
    end=$(date -u -d "+$(($4 + 1800)) seconds" +%Y%m%dT%H%M%SZ)
    {
        printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tellwick tests//EN\r\n'
        [ -n "${5:-}" ] && printf 'X-WR-CALNAME:%s\r\n' "$5"
        printf 'BEGIN:VEVENT\r\nUID:%s\r\nDTSTAMP:20260101T000000Z\r\n' "$2"
        printf 'DTSTART:%s\r\nDTEND:%s\r\nSUMMARY:%s\r\n' "$start" "$end" "$3"
        printf 'END:VEVENT\r\nEND:VCALENDAR\r\n'
    } >"$1"
}

# Prints the first of the program's windows that covers the whole X screen; fails when
# none does.
covering_window() {
    screen=$(xdpyinfo | awk '/dimensions:/{print $2}')
    for w in $(xdotool search --onlyvisible --class tellwick 2>/dev/null); do
        geo=$(xwininfo -id "$w" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
        [ "$geo" = "$screen" ] && echo "$w" && return 0
    done
    return 1
}

#!/bin/sh
# with-pulse.sh COMMAND...
# Runs COMMAND beside a private PulseAudio server whose only output is a null sink, so
# sound really plays (into nothing) without touching the machine's audio.
# TELLWICK_AUDIO=pulse tells the test it has an output.
set -u
command -v pulseaudio >/dev/null 2>&1 || { echo "SKIP: pulseaudio not installed"; exit 77; }
root=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT INT TERM
export XDG_RUNTIME_DIR="$root/run" HOME="$root/home" PULSE_RUNTIME_PATH="$root/run/pulse"
export PULSE_SERVER="unix:$root/run/pulse/native" TELLWICK_AUDIO=pulse
mkdir -p "$PULSE_RUNTIME_PATH" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    -L "module-native-protocol-unix socket=$root/run/pulse/native" \
    -L "module-null-sink sink_name=tellwick_test" >"$root/pulse.log" 2>&1 &
pid=$!
tries=0
until pactl info >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -ge 600 ] || ! kill -0 "$pid" 2>/dev/null; then
        cat "$root/pulse.log"
        echo "pulseaudio did not start"
        exit 1
    fi
    sleep 0.05
done
"$@"

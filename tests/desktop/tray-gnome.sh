#!/bin/sh
# The installed program under GNOME Shell (run inside with-gnome.sh), with the platform it
# picks itself: with the AppIndicator extension its icon registers with the
# StatusNotifierWatcher; without it there is no tray, and the panel opens as a window,
# an X11 one: the program runs through Xwayland unless told otherwise.
#   tray-gnome.sh <build dir> icon|panel
set -u
. "$(dirname "$0")/../lib/session.sh"
build=$1
expect=$2
work=$(mktemp -d)
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() { echo "FAIL: $*"; [ -f "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log"; exit 1; }
evaljs() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval "$1"
}
registered_items() {
    gdbus call --session --dest org.kde.StatusNotifierWatcher \
        --object-path /StatusNotifierWatcher --method org.freedesktop.DBus.Properties.Get \
        org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems
}
has_item() { registered_items | grep -q "'[^']"; }
panel_window() {
    evaljs "global.get_window_actors().some(a => a.meta_window.get_title() == 'Tellwick')" |
        grep -q "'true'"
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "install"
mkdir -p "$XDG_DATA_HOME/tellwick/calendars"
unset QT_QPA_PLATFORM
"$work/prefix/bin/tellwick" >"$work/app.log" 2>&1 &
app_pid=$!
case "$expect" in
icon)
    wait_for 600 has_item || fail "no StatusNotifierItem registered: $(registered_items 2>&1)"
    grep -q "No system tray found" "$work/app.log" && fail "the program saw no tray"
    ;;
panel)
    gdbus introspect --session --dest org.kde.StatusNotifierWatcher \
        --object-path /StatusNotifierWatcher >/dev/null 2>&1 && fail "a watcher exists"
    wait_for 600 grep -q "No system tray found" "$work/app.log" || fail "no word of the missing tray"
    wait_for 600 panel_window || fail "the panel did not open as a window"
    # In a Wayland session the program runs through Xwayland (an X11 client: type 1).
    evaljs "global.get_window_actors().map(a => a.meta_window).find(w => w.get_title() == 'Tellwick').get_client_type()" |
        grep -q "'1'" || fail "the program does not run through Xwayland"
    ;;
esac
kill -0 "$app_pid" 2>/dev/null || fail "the program exited"
echo "tray under GNOME Shell ($expect): ok"

#!/usr/bin/env bash
# The Debian package on this machine: its contents, an install with dpkg, the installed
# program's smoke test (tray icon, panel, Settings, the alert and its sound, one instance),
# every library and plugin the running program loaded coming from a package it depends on
# or recommends, and a purge that leaves nothing of the package behind.
# Usage: install-run-remove.sh <tellwick_*.deb>
# Installs onto the machine, so it needs root and a machine where the package is not
# installed yet (CI's throwaway one); anything else skips (exit 77).
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
installed_here=""
# The package's dpkg status, empty when dpkg has never heard of it.
status_of() { dpkg-query -W -f='${Status}' tellwick 2>/dev/null || true; }
cleanup() {
    # A failure half-way still leaves the machine as it was.
    if [ -n "$installed_here" ] && [ -n "$(status_of)" ]; then
        dpkg --purge tellwick >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing the package onto this machine needs root (run as root on a throwaway machine)"
    exit 77
fi
if [ "$(status_of)" = "install ok installed" ]; then
    echo "SKIP: tellwick is installed on this machine already; the test would remove it"
    exit 77
fi
[ -f "$deb" ] || fail "no package at $deb"

# Contents: everything under /usr, the binary stripped, the documentation Debian wants.
dpkg-deb --contents "$deb" | awk '{print $6}' >"$work/contents"
outside=$(grep -v -e '^\./$' -e '^\./usr/' "$work/contents" || true)
[ -z "$outside" ] || fail "paths outside /usr: $outside"
for f in usr/bin/tellwick usr/share/applications/tellwick.desktop \
    usr/share/icons/hicolor/scalable/apps/tellwick.svg \
    usr/share/metainfo/app.tellwick.tellwick.metainfo.xml usr/share/man/man1/tellwick.1.gz \
    usr/share/doc/tellwick/copyright usr/share/doc/tellwick/changelog.gz; do
    grep -qx "\./$f" "$work/contents" || fail "the package lacks /$f"
done
grep -q '^\./usr/share/tellwick/sounds/.*\.wav$' "$work/contents" || fail "the package has no sounds"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/tellwick >"$work/tellwick"
file -b "$work/tellwick" | grep -q ', stripped' || fail "the binary is not stripped: $(file -b "$work/tellwick")"
# The libraries' packages were computed, not only the hand-listed QML modules.
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libqt6core6 libqt6quick6 libecal-2.0; do
    echo "$depends" | grep -q "\b$lib" || fail "Depends lacks $lib: $depends"
done

installed_here=1
if ! dpkg -i "$deb" >"$work/dpkg.log" 2>&1; then
    # Dependencies that are not on the machine yet.
    DEBIAN_FRONTEND=noninteractive apt-get install -f -y -qq >>"$work/dpkg.log" 2>&1 \
        || { cat "$work/dpkg.log"; fail "the package did not install"; }
fi
[ "$(status_of)" = "install ok installed" ] \
    || { cat "$work/dpkg.log"; fail "the package is not installed after dpkg -i"; }
dpkg -L tellwick >"$work/files"
[ -x /usr/bin/tellwick ] || fail "no /usr/bin/tellwick after the install"

# The installed program, not the build tree's.
status=0
TELLWICK_SMOKE_MAPS="$work/maps" \
    "$root/tests/monitor/alert/with-x-desktop.sh" "$root/tests/platform/with-pulse.sh" \
    "$root/tests/entry/smoke-tray.sh" /usr/bin/tellwick || status=$?
[ $status -eq 0 ] || fail "the installed program's smoke test did not pass (exit $status)"

# Every shared object the program had loaded belongs to a package it depends on or
# recommends, directly or through their dependencies; else a clean machine could miss it.
seeds="tellwick $(dpkg-query -W -f='${Recommends}' tellwick | tr ',|' '\n\n' | sed 's/(.*//; s/ //g')"
# shellcheck disable=SC2086
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances $seeds 2>/dev/null | grep -v '^ ' | sed 's/:.*//' \
    | sort -u >"$work/closure"
grep -qx libqt6core6 "$work/closure" || fail "apt-cache gave no dependency closure"
awk '$6 ~ /\.so/ {print $6}' "$work/maps" | sort -u >"$work/loaded"
grep -q '/libqxcb\.so$' "$work/loaded" || fail "the memory map lists no platform plugin"
owners() {
    # Merged /usr: the map may say /usr/lib where dpkg knows /lib.
    { dpkg-query -S "$1" 2>/dev/null || dpkg-query -S "${1#/usr}" 2>/dev/null; } \
        | sed 's/: .*//; s/, /\n/g; s/:[a-z0-9]*$//' | sed 's/:[a-z0-9]*$//'
}
missing=""
while read -r so; do
    found=""
    for owner in $(owners "$so"); do
        grep -qx "$owner" "$work/closure" && found=1
    done
    [ -n "$found" ] || missing="$missing $so ($(owners "$so" | tr '\n' ' '))"
done <"$work/loaded"
[ -z "$missing" ] || fail "loaded from packages the package does not depend on:$missing"

dpkg --purge tellwick >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge failed"; }
installed_here=""
case $(status_of) in
"" | *" not-installed") ;;
*) fail "dpkg still knows the package after the purge: $(status_of)" ;;
esac
# Nothing of the package is left: no file, and no folder that no other package owns.
left=""
while read -r path; do
    [ "$path" = "/." ] && continue
    if [ -L "$path" ] || [ -f "$path" ]; then
        left="$left $path"
    elif [ -d "$path" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
        left="$left $path/"
    fi
done <"$work/files"
[ -z "$left" ] || fail "left after the purge:$left"
echo "package: $(basename "$deb") installed, ran (tray icon, panel, Settings, alert), purged with nothing left: ok"

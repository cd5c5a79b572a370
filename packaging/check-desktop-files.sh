#!/usr/bin/env bash
# Installs the Desktop component into a scratch prefix and validates the
# desktop entry, the icon and the AppStream metadata found there.
set -euo pipefail
build_dir=$1
cmake=${2:-cmake}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build_dir" --component Desktop --prefix "$prefix" >/dev/null

desktop=$prefix/share/applications/tellwick.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/tellwick.svg
metainfo=$prefix/share/metainfo/tellwick.metainfo.xml
status=0
for f in "$desktop" "$icon" "$metainfo"; do
    if [[ ! -s $f ]]; then
        echo "not installed: ${f#"$prefix"/}"
        status=1
    fi
done
[[ $status -eq 0 ]] || exit 1

desktop-file-validate "$desktop"
grep -qx 'Exec=tellwick' "$desktop"
grep -qx 'Icon=tellwick' "$desktop"
grep -qx 'Categories=Office;Calendar;' "$desktop"
# The id keeps the plain name of the desktop entry and the binary.
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info "$metainfo"
grep -q '<launchable type="desktop-id">tellwick.desktop</launchable>' "$metainfo"
# An SVG document, not a raster or an empty file.
grep -q '<svg' "$icon"

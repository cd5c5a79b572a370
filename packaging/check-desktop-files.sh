#!/usr/bin/env bash
# Installs the Desktop component into a scratch prefix and validates the
# desktop entry, the icon, the AppStream metadata and the manual page found there.
set -euo pipefail
build_dir=$1
cmake=${2:-cmake}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build_dir" --component Desktop --prefix "$prefix" >/dev/null

desktop=$prefix/share/applications/tellwick.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/tellwick.svg
metainfo=$prefix/share/metainfo/app.tellwick.tellwick.metainfo.xml
manpage=$prefix/share/man/man1/tellwick.1.gz
status=0
for f in "$desktop" "$icon" "$metainfo" "$manpage"; do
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
# Pedantic: any remark at all fails. Every placeholder was filled in at configure time.
appstreamcli validate --no-net --pedantic "$metainfo" | tee "$prefix/validate.log"
if ! grep -q 'Validation was successful' "$prefix/validate.log" \
    || grep -qE '^[EWIP]: ' "$prefix/validate.log"; then
    echo "the metainfo is not clean"
    exit 1
fi
if grep '@[A-Za-z_]*@' "$metainfo"; then
    echo "a placeholder of the metainfo was not filled in"
    exit 1
fi
# The desktop entry keeps the plain name the binary gives its windows and autostart entry.
grep -q '<launchable type="desktop-id">tellwick.desktop</launchable>' "$metainfo"
# Every screenshot the metainfo names is one the README shows.
readme=$(dirname "$0")/../README.md
for shot in $(grep -o '[a-z-]*\.png</image>' "$metainfo" | sed 's|</image>||'); do
    grep -q "docs/screenshots/$shot" "$readme" || { echo "not in the README: $shot"; exit 1; }
done
# The manual page formats without a warning.
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manpage" 2>&1 >/dev/null)
if [[ -n $warnings ]]; then
    echo "the manual page: $warnings"
    exit 1
fi
# An SVG document, not a raster or an empty file.
grep -q '<svg' "$icon"

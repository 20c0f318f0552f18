#!/bin/sh
# Installs the build under a scratch prefix (with a space, a "$" and a "%" in
# its name) and checks the XDG layout: the program, its resources, the icon
# and a desktop entry that desktop-file-validate accepts and whose Exec lines
# name the installed program, nothing outside the prefix.
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/my \$prefix 100%"
manifest="$scratch/manifest"
DESTDIR= cmake --install "$build" --prefix "$prefix" >"$manifest"
fail() { echo "install layout: $*" >&2; exit 1; }
[ -x "$prefix/bin/quorvane" ] || fail "no program"
[ -f "$prefix/share/quorvane/Info.json" ] || fail "no resources"
[ -f "$prefix/share/icons/hicolor/scalable/apps/quorvane.svg" ] || fail "no icon"
entry="$prefix/share/applications/quorvane.desktop"
[ -f "$entry" ] || fail "no desktop entry"
grep -q '^MimeType=x-scheme-handler/quorvane;$' "$entry" || fail "no address handler"
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate missing (package desktop-file-utils)"
# Accepted means no error and no warning; hints are only advice.
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop entry refused: $report"
if printf '%s\n' "$report" | grep -q ': \(error\|warning\): '; then fail "desktop entry: $report"; fi
# Inside the quoted Exec value "$" is written \\$ (the file's own escape of
# "\$") and "%" is written %% (not a field code).
expected="Exec=\"$scratch/my \\\\\$prefix 100%%/bin/quorvane\""
[ "$(grep -c '^Exec=' "$entry")" = "$(grep -c -F "$expected" "$entry")" ] || fail "Exec lines: $(grep '^Exec=' "$entry")"
grep 'Installing: \|Up-to-date: ' "$manifest" | sed 's/^-- [A-Za-z-]*: //' | while IFS= read -r path; do
  case "$path" in
    "$prefix"/*) ;;
    *) fail "installed outside the prefix: $path" ;;
  esac
done
echo "install layout: ok"

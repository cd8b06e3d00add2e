#!/usr/bin/env bash
# Checks that qbd.exe draws cards from drive C: as the Linux build does:
#   scripts/windows/render-check.sh LINUX_QBD WINDOWS_QBD_EXE [WINE_RUN...]
# e.g.  scripts/windows/render-check.sh build/bin/qbd build-windows/bin/qbd.exe \
#         scripts/windows/wine-run.sh "$QBD_WINDOWS_PREFIX"
# WINE_RUN is the command that runs a Windows program (plain `wine` when none
# is given, as for an unpacked zip). The samples are copied to a folder of the
# Wine user's desktop on drive C: of $WINEPREFIX (~/.wine when unset), and
# qbd.exe is run there with Windows paths, as a user runs it; nothing of the
# Linux host is reachable through Z: on that path.
#   1. `qbd.exe render` of every sample gives the same pixels as `qbd render`
#      on Linux (ImageMagick's compare -metric AE: 0 pixels differ);
#   2. `qbd.exe convert --html` of the folder gives a report whose every card
#      is drawn, with text and pictures, exactly as the Linux report draws it
#      (the same SVG markup).
# Exits 1 with a message for each difference.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: render-check.sh LINUX_QBD WINDOWS_QBD_EXE [WINE_RUN...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/../.." && pwd)
linux_qbd=$(realpath "$1")
qbd_exe=$(realpath "$2")
shift 2
wine_run=("$@")
[ ${#wine_run[@]} -gt 0 ] || wine_run=(wine)
# The runner may be given relative to here; the programs run from elsewhere.
[[ "${wine_run[0]}" == */* ]] && wine_run[0]=$(realpath "${wine_run[0]}")
for tool in compare identify; do
  command -v "$tool" >/dev/null || { echo "render-check.sh: needs $tool (ImageMagick)" >&2; exit 2; }
done

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# A folder of the Wine user's desktop, on drive C:.
wineprefix=${WINEPREFIX:-$HOME/.wine}
"${wine_run[@]}" cmd /c exit 0 >/dev/null 2>&1 || true  # makes the prefix on first use
desktop=$wineprefix/drive_c/users/$(id -un)/Desktop
mkdir -p "$desktop"
drive_c=$(mktemp -d "$desktop/Badges check.XXXXXX")
linux=$(mktemp -d)
trap 'rm -rf "$drive_c" "$linux"' EXIT
cp -r "$here/samples/." "$drive_c/"
# C:\users\root\Desktop\Badges check.abc123 for the folder above.
windows_dir="C:${drive_c#"$wineprefix/drive_c"}"
windows_dir=${windows_dir//\//\\}

cd "$drive_c"
for layout in "$here"/samples/*.qbd; do
  name=$(basename "$layout" .qbd)
  "$linux_qbd" render "$layout" -o "$linux/$name.png" >/dev/null
  status=0
  out=$("${wine_run[@]}" "$qbd_exe" render "$windows_dir\\$name.qbd" -o "$windows_dir\\$name.png" 2>&1) || status=$?
  if [ "$status" != 0 ] || [ ! -s "$name.png" ]; then
    fail "qbd.exe render $name.qbd from drive C: exit $status: $(echo "$out" | tr -d '\r' | head -3)"
    continue
  fi
  if cmp -s "$linux/$name.png" "$name.png"; then
    pass "qbd.exe render $name.qbd from drive C: the same PNG bytes as on Linux"
    continue
  fi
  # Other bytes may still be the same picture (another zlib); the pixels decide.
  differ=$(compare -metric AE "$linux/$name.png" "$name.png" null: 2>&1) || true
  if [ "$differ" = 0 ]; then
    pass "qbd.exe render $name.qbd from drive C: the same pixels as on Linux"
  else
    fail "qbd.exe render $name.qbd from drive C: not the same picture as on Linux ($differ pixels differ;" \
         "$(identify -format '%wx%h' "$linux/$name.png") on Linux, $(identify -format '%wx%h' "$name.png") here)"
  fi
done

# The report of a folder: every layout's card drawn as on Linux.
count=$(find "$here/samples" -maxdepth 1 -name '*.qbd' | wc -l)
mkdir -p "$linux/samples"
cp -r "$here/samples/." "$linux/samples/"
"$linux_qbd" convert "$linux/samples" --out-dir "$linux/out" --html "$linux/report.html" >/dev/null
# The cards of a page, one a line, without their numbers (the order in which
# the batch's threads finish decides those), sorted.
cards_of() {
  grep -o '<svg id="c[0-9]*" class="card".*</figure>' "$1" | sed 's/^<svg id="c[0-9]*"//; s/<\/figure>.*//' | sort
}
status=0
out=$("${wine_run[@]}" "$qbd_exe" convert "$windows_dir" --out-dir "$windows_dir\\out" \
        --html "$windows_dir\\report.html" 2>&1) || status=$?
if [ "$status" != 0 ] || [ ! -s report.html ]; then
  fail "qbd.exe convert --html from drive C: exit $status: $(echo "$out" | tr -d '\r' | tail -3)"
else
  cards_of report.html >"$linux/windows-cards"
  cards_of "$linux/report.html" >"$linux/linux-cards"
  cards=$(grep -c '<text ' "$linux/windows-cards" || true)
  pictures=$(grep -c '<use href="#p' "$linux/windows-cards" || true)
  missing=$(grep -o '<div class="nopic">[^<]*' report.html | sed 's/^<div class="nopic">//' | head -1 || true)
  if [ "$cards" != "$count" ] || [ "$pictures" != "$count" ]; then
    fail "qbd.exe convert --html from drive C: $cards cards with text and $pictures with pictures for" \
         "$count layouts${missing:+; \"$missing\"}"
  elif ! cmp -s "$linux/windows-cards" "$linux/linux-cards"; then
    fail "qbd.exe convert --html from drive C: the cards are not drawn as on Linux:" \
         "$(diff "$linux/linux-cards" "$linux/windows-cards" | cut -c1-300 | head -4)"
  else
    pass "qbd.exe convert --html from drive C: the report shows $cards cards, each drawn as on Linux"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "== $failures card checks failed" >&2
  exit 1
fi
echo "== qbd.exe draws every card from drive C: as on Linux"

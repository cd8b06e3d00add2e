#!/usr/bin/env bash
# Drives qbd-gui.exe under Wine and Xvfb with the keyboard, as a user would:
# opens LAYOUT, presses Convert (Return), accepts the name the save dialog
# proposes (Return), waits for the new document beside LAYOUT and for the
# window to settle, and writes a screenshot of the screen to OUT.png.
#   scripts/windows/window-check.sh LAYOUT OUT.png
# Needs Xvfb, xdotool and ImageMagick's import; QBD_WINDOWS_PREFIX names the
# prefix of scripts/windows/deps.sh. Each wait is bounded and says which
# step did not come.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
layout=$(realpath "$1")
output=$(realpath -m "$2")
prefix=${QBD_WINDOWS_PREFIX:?QBD_WINDOWS_PREFIX names the prefix of scripts/windows/deps.sh}

xvfb_pid=""
gui_pid=""
cleanup() {
  if [ -n "$gui_pid" ]; then kill "$gui_pid" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# wait_for SECONDS WHAT COMMAND...: runs COMMAND every tenth of a second
# until it succeeds; fails naming WHAT after SECONDS.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  for _ in $(seq $((seconds * 10))); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "window-check.sh: after $seconds s, still no $what" >&2
  exit 1
}

displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb_pid=$!
wait_for 10 "Xvfb display" test -s "$displayfile"
export DISPLAY=":$(head -n1 "$displayfile")"
rm -f "$displayfile"

windows_layout="Z:${layout//\//\\}"
"$here/scripts/windows/wine-run.sh" "$prefix" "$here/build-windows/bin/qbd-gui.exe" "$windows_layout" &
gui_pid=$!
wait_for 120 'window "Convert QBD"' xdotool search --name '^Convert QBD$'
xdotool search --name '^Convert QBD$' windowfocus 2>/dev/null || true
sleep 2  # the first paint, and the identification of LAYOUT
xdotool key Return
wait_for 60 'save dialog' xdotool search --name '^Save As$'
sleep 1
xdotool search --name '^Save As$' windowfocus 2>/dev/null || true
xdotool key Return
folder=$(dirname "$layout")
wait_for 120 "new document beside $layout" sh -c "ls '$folder'/*7.0*.qbd"
sleep 2  # "Done!" painted
import -window root "$output"
echo "$output"

#!/usr/bin/env bash
# Drives qbd-gui.exe under Wine and Xvfb with the keyboard, as a user would:
# opens LAYOUT, presses Convert (Return), accepts the name the save dialog
# proposes (Return), waits for the new document beside LAYOUT and for the
# window to settle, and writes a screenshot of the window to OUT.png.
#   scripts/windows/window-check.sh LAYOUT OUT.png
# Needs Xvfb, xdotool and ImageMagick's import; QBD_WINDOWS_PREFIX names the
# prefix of scripts/windows/deps.sh. Each wait is bounded and says which
# step did not come, and OUT.png then shows the screen as it was.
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
  echo "window-check.sh: after $seconds s, still no $what; the screen then is in $output" >&2
  import -window root "$output" 2>/dev/null || true
  exit 1
}

displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb_pid=$!
wait_for 10 "Xvfb display" test -s "$displayfile"
export DISPLAY=":$(head -n1 "$displayfile")"
rm -f "$displayfile"

# A Wine session started without a display (by qbd.exe, say) has no place
# for windows: the window starts a session of its own on this display.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

windows_layout="Z:${layout//\//\\}"
"$here/scripts/windows/wine-run.sh" "$prefix" "$here/build-windows/bin/qbd-gui.exe" "$windows_layout" &
gui_pid=$!
wait_for 120 'window "Convert QBD"' xdotool search --name '^Convert QBD$'
xdotool search --name '^Convert QBD$' windowfocus 2>/dev/null || true
sleep 2  # the first paint, and the identification of LAYOUT
xdotool key Return
# Wine's save dialog has no name of its own under Xvfb: it is the program's
# one visible window besides "Convert QBD".
save_dialog() {
  local window
  for window in $(xdotool search --onlyvisible --classname 'qbd-gui.exe'); do
    case $(xdotool getwindowname "$window") in
      "Convert QBD" | "Default IME" | qbd-gui) ;;
      *) echo "$window"; return 0 ;;
    esac
  done
  return 1
}
wait_for 60 'save dialog' save_dialog
sleep 1
xdotool windowfocus "$(save_dialog)" 2>/dev/null || true
xdotool key Return
folder=$(dirname "$layout")
wait_for 120 "new document beside $layout" sh -c "ls '$folder'/*7.0*.qbd"
sleep 2  # "Done!" painted
import -window "$(xdotool search --name '^Convert QBD$' | head -n1)" "$output"
echo "$output"

#!/usr/bin/env bash
# Takes a screenshot of the window qbd-gui as a user sees it.
#
#   scripts/screenshot.sh [-w TITLE] OUTPUT.png [FILE [STEP...]]
#
# Starts Xvfb when DISPLAY is not set, runs build/bin/qbd-gui (with FILE, when
# given and not empty, as the file to open), waits for the window "Convert QBD",
# plays the STEPs, and writes the whole screen to OUTPUT.png, or with -w only
# the window of that title. Each STEP is an xdotool command played one second
# after the one before, for example
#
#   scripts/screenshot.sh after.png ~/Badges/staff.qbd "key Return" "key Return"
#
# presses Convert and saves under the name the save dialog proposes, and
#
#   scripts/screenshot.sh -w "What changed – Convert QBD" changes.png ~/Badges/staff.qbd \
#     "key Return" "key Return" "key shift+F10" "key Return"
#
# then opens "What changed…" from the message area's menu. The paths shown are
# the ones given: make the screenshot from a folder that says nothing of the
# machine, not from a temporary one. STEPs need xdotool (Debian: xdotool),
# which also gives the window the keyboard focus as a desktop would; the rest
# needs Xvfb and ImageMagick's import. QBD_GUI overrides the program to run.
set -euo pipefail

usage() {
  echo "usage: $0 [-w TITLE] OUTPUT.png [FILE [STEP...]]" >&2
  exit 2
}
title=""
while getopts "w:" option; do
  case $option in
    w) title=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || usage
output=$1
file=${2:-}
shift $(( $# >= 2 ? 2 : 1 ))
root=$(cd "$(dirname "$0")/.." && pwd)
QBD_WITH_SCREENSHOT=1 "$root/scripts/install-deps.sh"
program=${QBD_GUI:-$root/build/bin/qbd-gui}
[ -x "$program" ] || { echo "$0: $program not found; build qbd-gui first" >&2; exit 1; }

xvfb_pid=""
gui_pid=""
cleanup() {
  if [ -n "$gui_pid" ]; then kill "$gui_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display number and reports it on the descriptor.
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -s "$displayfile" ] && break
    sleep 0.1
  done
  [ -s "$displayfile" ] || { echo "$0: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$displayfile")"
  rm -f "$displayfile"
fi

if [ -n "$file" ]; then
  "$program" "$file" &
else
  "$program" &
fi
gui_pid=$!

for _ in $(seq 100); do
  xwininfo -name "Convert QBD" >/dev/null 2>&1 && break
  sleep 0.1
done
xwininfo -name "Convert QBD" >/dev/null 2>&1 || { echo "$0: the window did not appear" >&2; exit 1; }
# Without a window manager nothing gives the new window the keyboard focus,
# as a desktop would.
if command -v xdotool >/dev/null; then
  xdotool search --name "^Convert QBD$" windowfocus 2>/dev/null || true
fi
sleep 1  # the first paint, and the identification of FILE

for step in "$@"; do
  # shellcheck disable=SC2086  # a step is an xdotool command line
  xdotool $step
  sleep 1
done

if [ -n "$title" ]; then
  window=$(xdotool search --name "^$title\$" | head -n1 || true)
  [ -n "$window" ] || { echo "$0: no window \"$title\"" >&2; exit 1; }
  import -window "$window" "$output"
else
  import -window root "$output"
fi
echo "$output"

#!/usr/bin/env bash
# Drives qbd-gui.exe under Wine and Xvfb with the keyboard, as a user would.
#   scripts/windows/window-check.sh LAYOUT OUT.png
# "Convert QBD": opens LAYOUT, presses Convert (Return), accepts the name the
# save dialog proposes (Return), waits for the new document beside LAYOUT and
# for the window to settle, and writes a screenshot of the window to OUT.png.
#   scripts/windows/window-check.sh --layouts FOLDER EXPECTED RUNS OUT.png
# "Convert layouts", RUNS times: opens FOLDER (on drive C: of the Wine
# prefix), presses Convert (Alt+V) until the run starts, waits until the
# proposed destination "FOLDER (7.0)" holds as many documents as EXPECTED and
# no temporary file (a minute without a new file is a hang), closes the
# window (Alt+C, and Yes to leaving the report unsaved) and checks that the
# program ended with status 0, that Wine showed no crash, and that the
# documents are the bytes of EXPECTED. Each run starts in a Wine session of
# its own; one whose window has not shown after 120 s is started once more,
# and said so. One line for each run; the exit status is 1 when any run
# failed.
# Needs Xvfb, xdotool and ImageMagick's import; QBD_WINDOWS_PREFIX names the
# prefix of scripts/windows/deps.sh. Each wait is bounded and says which
# step did not come, and OUT.png then shows the screen as it was.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=save-dialog.sh
. "$here/scripts/windows/save-dialog.sh"
mode=convert-qbd
if [ "${1:-}" = --layouts ]; then
  mode=convert-layouts
  folder=$(realpath -s "$2")
  expected=$(realpath "$3")
  runs=$4
  output=$(realpath -m "$5")
else
  layout=$(realpath -s "$1")
  output=$(realpath -m "$2")
fi
prefix=${QBD_WINDOWS_PREFIX:?QBD_WINDOWS_PREFIX names the prefix of scripts/windows/deps.sh}

xvfb_pid=""
gui_pid=""
cleanup() {
  if [ -n "$gui_pid" ]; then kill "$gui_pid" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# waits SECONDS WHAT COMMAND...: runs COMMAND every tenth of a second until
# it succeeds; false, naming WHAT, after SECONDS.
waits() {
  local seconds=$1 what=$2
  shift 2
  for _ in $(seq $((seconds * 10))); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "window-check.sh: after $seconds s, still no $what; the screen then is in $output" >&2
  import -window root "$output" 2>/dev/null || true
  return 1
}
# wait_for SECONDS WHAT COMMAND...: waits, or ends the check.
wait_for() { waits "$@" || exit 1; }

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

if [ "$mode" = convert-qbd ]; then
  # The layout as Windows names it: C:\... for a file on drive C:, whose
  # Linux path runs through the prefix's dosdevices, which Z: would keep.
  windows_layout=$(winepath -w "$layout" 2>/dev/null)
  "$here/scripts/windows/wine-run.sh" "$prefix" "$here/build-windows/bin/qbd-gui.exe" "$windows_layout" &
  gui_pid=$!
  wait_for 120 'window "Convert QBD"' xdotool search --name '^Convert QBD$'
  xdotool search --name '^Convert QBD$' windowfocus 2>/dev/null || true
  sleep 2  # the first paint, and the identification of LAYOUT
  xdotool key Return
  wait_for 60 'save dialog' save_dialog
  sleep 1
  xdotool windowfocus "$(save_dialog)" 2>/dev/null || true
  xdotool key Return
  folder=$(dirname "$layout")
  wait_for 120 "new document beside $layout" sh -c "ls '$folder'/*7.0*.qbd"
  sleep 2  # "Done!" painted
  import -window "$(xdotool search --name '^Convert QBD$' | head -n1)" "$output"
  echo "$output"
  exit 0
fi

# "Convert layouts", again and again.
windows_folder=$(winepath -w "$folder" 2>/dev/null)
destination="$folder (7.0)"
count=$(find "$expected" -type f | wc -l)
logs=$(dirname "$output")
mkdir -p "$logs"
# A crash under Wine: the program ended, or Wine's dialog of a program that
# "has encountered a serious problem" (winedbg) is on the screen.
crashed() { ! kill -0 "$gui_pid" 2>/dev/null || xdotool search --name 'Program Error' >/dev/null 2>&1; }
converted() {
  [ "$(find "$destination" -type f ! -name '.qbd-*' 2>/dev/null | wc -l)" = "$count" ] &&
    [ -z "$(find "$destination" -name '.qbd-*' 2>/dev/null | head -1)" ]
}
started() { [ -n "$(find "$destination" -type f 2>/dev/null | head -1)" ]; }
failed_runs=0
# Starts qbd-gui.exe on the folder in a Wine session of its own: the one of
# the run before has ended, so that no window of this run waits on a
# session that is going away. True when its window shows (or it ends).
start_window() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  "$here/scripts/windows/wine-run.sh" "$prefix" "$here/build-windows/bin/qbd-gui.exe" "$windows_folder" >>"$log" 2>&1 &
  gui_pid=$!
  waits 120 'window "Convert layouts"' window_or_end
}
window_or_end() { xdotool search --name '^Convert layouts$' || ! kill -0 "$gui_pid"; }
for run in $(seq "$runs"); do
  rm -rf "$destination"
  log="$logs/convert-layouts-$run.txt"
  : >"$log"
  begun=$SECONDS
  problem=""
  if ! start_window; then
    # Once in some hundred starts under load, Wine shows no window at all;
    # what it was doing goes into the run's output, and the run starts
    # again. A second start without a window fails the run.
    { echo "== no window after 120 s; Wine's processes then:"; ps -eo pid,stat,time,args | grep -i '[w]ine\|[q]bd-gui'; } >>"$log"
    echo "convert layouts run $run: no window after 120 s (see $log); started again"
    kill "$gui_pid" 2>/dev/null || true
    wait "$gui_pid" 2>/dev/null || true
    start_window || problem="no window, twice"
  fi
  if [ -n "$problem" ]; then
    :
  elif ! kill -0 "$gui_pid" 2>/dev/null; then
    problem="ended before its window showed"
  else
    window=$(xdotool search --name '^Convert layouts$' | head -n1)
    # Convert until the run starts: the button waits for the list of layouts.
    for _ in $(seq 120); do
      if started || crashed; then break; fi
      xdotool windowfocus "$window" 2>/dev/null || true
      xdotool key --window "$window" alt+v 2>/dev/null || true
      sleep 1
    done
    # Done, or stuck: no new file for a minute.
    seen=-1 still=0
    while ! converted && ! crashed && [ "$still" -lt 600 ]; do
      now=$(find "$destination" -type f 2>/dev/null | wc -l || true)
      if [ "$now" = "$seen" ]; then still=$((still + 1)); else seen=$now still=0; fi
      sleep 0.1
    done
    if crashed; then
      problem="crashed while converting"
    elif ! converted; then
      problem="stuck: $(find "$destination" -type f ! -name '.qbd-*' 2>/dev/null | wc -l || true) of $count documents"
      problem="$problem and $(find "$destination" -name '.qbd-*' 2>/dev/null | wc -l || true) temporary files, none new for a minute"
    else
      # The window after the last run, the counts painted, for OUT.png.
      if [ "$run" = "$runs" ]; then
        sleep 2
        import -window "$window" "$output" 2>/dev/null || true
      fi
      # Close, and leave the report unsaved.
      xdotool windowfocus "$window" 2>/dev/null || true
      xdotool key --window "$window" alt+c 2>/dev/null || true
      for _ in $(seq 30); do
        kill -0 "$gui_pid" 2>/dev/null || break
        if xdotool search --name 'Program Error' >/dev/null 2>&1; then break; fi
        sleep 1
        xdotool key alt+y 2>/dev/null || true
      done
    fi
  fi
  if kill -0 "$gui_pid" 2>/dev/null; then
    [ -n "$problem" ] || problem="still running 30 s after Close"
    import -window root "$logs/convert-layouts-$run.png" 2>/dev/null || true
    kill "$gui_pid" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
  fi
  status=0
  wait "$gui_pid" || status=$?
  gui_pid=""
  if [ -z "$problem" ] && [ "$status" != 0 ]; then problem="exit status $status"; fi
  if [ -z "$problem" ] && ! diff -r "$expected" "$destination" >/dev/null 2>&1; then
    problem="documents differ from $expected: $(diff -rq "$expected" "$destination" 2>&1 | head -2 | tr '\n' ' ' || true)"
  fi
  if grep -q 'Unhandled exception\|wine: Unhandled\|Backtrace:' "$log"; then
    problem="${problem:+$problem; }Wine reports a crash: $(grep -m1 'Unhandled' "$log" || true)"
  fi
  if [ -z "$problem" ]; then
    echo "convert layouts run $run: ok, $count documents, $((SECONDS - begun)) s"
  else
    echo "convert layouts run $run: FAILED: $problem (exit status $status; output in $log)"
    failed_runs=$((failed_runs + 1))
  fi
done
rm -rf "$destination"
[ "$failed_runs" = 0 ] || { echo "window-check.sh: $failed_runs of $runs runs of \"Convert layouts\" failed" >&2; exit 1; }

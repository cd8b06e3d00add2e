#!/usr/bin/env bash
# How long qbd-gui takes to show its window, beside a plain Qt dialog
# (bench/minimal_dialog.cpp), under Xvfb:
#
#   bench/window_start.sh [-r RUNS] [-N] [BUILD_DIR]
#
#   -r RUNS     runs of each side (default 20); the sides take turns, and the
#               medians and their ratio are printed (goal: <= 1.3x)
#   -N          do not build; use what BUILD_DIR holds
#   BUILD_DIR   default: build-window-bench beside bench/. Configured if it is
#               missing (Release, QBD_BUILD_BENCHMARKS=ON), then
#               `cmake --build BUILD_DIR --target qbd-gui minimal_dialog`.
#
# A run is timed from the start of the program until the X server maps its
# window (a MapNotify on the root window, as `xev -root -event substructure`
# reports it); the program is then ended. Needs Xvfb and xev (Debian: xvfb,
# x11-utils), which scripts/install-deps.sh installs when they are missing.
set -euo pipefail

runs=20 build=1
usage() { sed -n "5p" "$0" >&2; exit 2; }
while getopts "r:N" option; do
  case $option in
    r) runs=$OPTARG ;;
    N) build= ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -le 1 ] || usage
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_dir=${1:-$source_dir/build-window-bench}

QBD_WITH_SCREENSHOT=1 "$source_dir/scripts/install-deps.sh"
for tool in Xvfb xev stdbuf; do
  command -v "$tool" >/dev/null || { echo "$tool not found (Debian: xvfb, x11-utils, coreutils)" >&2; exit 2; }
done
if [ -n "$build" ]; then
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQBD_BUILD_BENCHMARKS=ON >/dev/null
  fi
  cmake --build "$build_dir" --target qbd-gui minimal_dialog >/dev/null
fi
gui=$build_dir/bin/qbd-gui
minimal=$build_dir/bin/minimal_dialog
for program in "$gui" "$minimal"; do
  [ -x "$program" ] || { echo "no $program: build it first" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qbd-window.XXXXXX")
xvfb_pid='' xev_pid=''
cleanup() {
  [ -z "$xev_pid" ] || kill "$xev_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A server of our own, so that nothing else maps windows meanwhile. Xvfb picks
# a free display number and reports it on descriptor 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
# Each program starts with nothing of the user's: no settings, no session.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# Every window mapped on the screen, one line each, as it happens.
mkfifo "$work/events"
stdbuf -oL xev -root -event substructure >"$work/events" 2>/dev/null &
xev_pid=$!
exec 4<"$work/events"
# xev reports nothing until it is listening; a first window shows when.
"$minimal" & warm_pid=$!
until read -r line <&4 && [[ $line == MapNotify* ]]; do :; done
kill "$warm_pid"; wait "$warm_pid" 2>/dev/null || true

# Milliseconds from the start of "$@" until its window is mapped.
time_until_mapped() {
  # Events of the program before (its window going away) are dropped.
  while read -r -t 0.2 line <&4; do :; done
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 &
  local pid=$!
  until read -r line <&4 && [[ $line == MapNotify* ]]; do :; done
  local end=$EPOCHREALTIME
  kill "$pid"; wait "$pid" 2>/dev/null || true
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f\n", (e - s) * 1000 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "machine: $(nproc) processors; at start:$(uptime | sed 's/.*load average/ load average/')"
echo "qbd-gui: $gui; source tree at commit $(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo '?')"
: >"$work/gui.ms"
: >"$work/minimal.ms"
for _ in $(seq "$runs"); do
  time_until_mapped "$minimal" >>"$work/minimal.ms"
  time_until_mapped "$gui" >>"$work/gui.ms"
done
gui_ms=$(median <"$work/gui.ms")
minimal_ms=$(median <"$work/minimal.ms")
printf '%-16s median %7.1f ms  (runs: %s)\n' "minimal dialog" "$minimal_ms" "$(tr '\n' ' ' <"$work/minimal.ms")"
printf '%-16s median %7.1f ms  (runs: %s)\n' "qbd-gui" "$gui_ms" "$(tr '\n' ' ' <"$work/gui.ms")"
awk -v g="$gui_ms" -v m="$minimal_ms" 'BEGIN { r = g / m; printf "window shown vs minimal dialog: %.2fx (goal <= 1.3x: %s)\n", r, r <= 1.3 ? "met" : "not met" }'

#!/usr/bin/env bash
# How long qbd-gui takes to show its window, beside a plain Qt dialog
# (bench/minimal_dialog.cpp), under Xvfb:
#
#   bench/window_start.sh [-r RUNS] [-N] [BUILD_DIR]
#
#   -r RUNS     runs of each side (default 20); the sides take turns, and the
#               medians and their ratios are printed (goal: <= 1.3x painted)
#   -N          do not build; use what BUILD_DIR holds
#   BUILD_DIR   default: build-window-bench beside bench/. Configured if it is
#               missing (Release, QBD_BUILD_BENCHMARKS=ON), then
#               `cmake --build BUILD_DIR --target qbd-gui minimal_dialog paint_probe`.
#
# Each run is timed from the start of the program to two moments:
# - mapped: the X server maps its window (a MapNotify on the root window, as
#   `xev -root -event substructure` reports it);
# - painted: the first paint of the window is complete and on the screen. The
#   plugin bench/paint_probe.cpp, which Qt loads into either program
#   (QT_QPA_GENERIC_PLUGINS), notes the time once the first paint has been
#   flushed and the X server has taken it, and ends the program.
# Needs Xvfb and xev (Debian: xvfb, x11-utils), which scripts/install-deps.sh
# installs when they are missing. Other work on the machine shows in the
# figures: the load average is printed before and after. On a shared machine,
# `chrt -f 10 bench/window_start.sh ...` (as root) gives the measured programs
# and their X server the processors first, which comes closest to a quiet one.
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
  cmake --build "$build_dir" --target qbd-gui minimal_dialog paint_probe >/dev/null
fi
gui=$build_dir/bin/qbd-gui
minimal=$build_dir/bin/minimal_dialog
probe=$build_dir/bench/plugins/generic/libpaint_probe.so
for program in "$gui" "$minimal" "$probe"; do
  [ -e "$program" ] || { echo "no $program: build it first" >&2; exit 2; }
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

# The milliseconds from the start of "$@" until its window is mapped and
# until it is painted, and the processor time it used until then, on one line.
time_until_painted() {
  # Events of the program before (its window going away) are dropped.
  while read -r -t 0.2 line <&4; do :; done
  local start=$EPOCHREALTIME
  QT_PLUGIN_PATH=$(dirname "$(dirname "$probe")") QT_QPA_GENERIC_PLUGINS=paintprobe \
    timeout 60 "$@" >/dev/null 2>"$work/stderr" &
  local pid=$!
  until read -r line <&4 && [[ $line == MapNotify* ]]; do :; done
  local mapped=$EPOCHREALTIME
  # The probe ends the program once its window is painted.
  wait "$pid" || true
  local painted cpu
  read -r painted cpu < <(sed -n 's/^painted \([0-9.]*\) cpu \([0-9.]*\)$/\1 \2/p' "$work/stderr")
  [ -n "$cpu" ] || { echo "$1 reported no paint:" >&2; cat "$work/stderr" >&2; exit 1; }
  awk -v s="$start" -v m="$mapped" -v p="$painted" -v c="$cpu" \
    'BEGIN { printf "%.1f %.1f %.1f\n", (m - s) * 1000, (p - s) * 1000, c }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "machine: $(nproc) processors; load average at start: $(load)"
echo "qbd-gui: $gui; source tree at commit $(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo '?')"
: >"$work/gui.ms"
: >"$work/minimal.ms"
for _ in $(seq "$runs"); do
  time_until_painted "$minimal" >>"$work/minimal.ms"
  time_until_painted "$gui" >>"$work/gui.ms"
done
for side in minimal gui; do
  for column in 1 2 3; do
    cut -d' ' -f"$column" "$work/$side.ms" | median >"$work/$side.$column"
  done
done
row() {
  printf '%-16s median: mapped %7.1f ms, painted %7.1f ms, processor time %6.1f ms\n' \
    "$1" "$(cat "$work/$2.1")" "$(cat "$work/$2.2")" "$(cat "$work/$2.3")"
}
row "minimal dialog" minimal
row "qbd-gui" gui
echo "runs (mapped/painted/processor ms):"
paste -d' ' <(tr ' ' / <"$work/minimal.ms") <(tr ' ' / <"$work/gui.ms") | awk '{ printf "  minimal %-20s qbd-gui %s\n", $1, $2 }'
echo "load average at end: $(load)"
awk -v gm="$(cat "$work/gui.1")" -v mm="$(cat "$work/minimal.1")" -v gp="$(cat "$work/gui.2")" \
  -v mp="$(cat "$work/minimal.2")" -v gc="$(cat "$work/gui.3")" -v mc="$(cat "$work/minimal.3")" 'BEGIN {
  printf "qbd-gui vs minimal dialog: %.2fx mapped, %.2fx painted (goal <= 1.3x painted: %s), %.2fx processor time\n",
    gm / mm, gp / mp, gp / mp <= 1.3 ? "met" : "not met", gc / mc
}'

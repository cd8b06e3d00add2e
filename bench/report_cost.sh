#!/usr/bin/env bash
# What --html costs a batch: `qbd convert LAYOUTS --out-dir OUT` against the
# same with `--html report.html`, on LAYOUTS copies of the three samples with
# their pictures (default 1000), the two in turns, RUNS times each (default
# 5), every run into a fresh folder. With -d the copies are distinct, each
# with its own number in its title (distinct_layouts.sh), so that no card is
# shared. Prints the medians of the wall time and of the peak RSS (GNU time),
# the page's size a layout, the ratios and the goals: time at most 2x, memory
# at most 2x, at most 5 KiB of page a layout.
#
#   bench/report_cost.sh [-d] [-n LAYOUTS] [-r RUNS] [-j JOBS] [QBD]
set -euo pipefail

count=1000 runs=5 jobs=() distinct=0
while getopts dn:r:j: opt; do
  case $opt in
    d) distinct=1 ;;
    n) count=$OPTARG ;;
    r) runs=$OPTARG ;;
    j) jobs=(-j "$OPTARG") ;;
    *) echo "usage: $0 [-d] [-n LAYOUTS] [-r RUNS] [-j JOBS] [QBD]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
root=$(cd "$(dirname "$0")/.." && pwd)
qbd=$(realpath "${1:-$root/build/bin/qbd}")
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found (Debian: time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$distinct" = 1 ]; then
  "$root/bench/distinct_layouts.sh" "$work/layouts" "$count"
else
  "$root/bench/distinct_layouts.sh" -c "$work/layouts" "$count"
fi

echo "machine: $(nproc) processors; at start:$(uptime | sed 's/.*load average/ load average/')"
kind=copies; [ "$distinct" = 1 ] && kind="distinct layouts"
echo "qbd: $qbd ($("$qbd" --version | head -1)); $count $kind, $runs runs of each side"

# Runs qbd convert under GNU time; appends wall (ms) and peak RSS (KiB).
timed() {
  local side=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$qbd" convert "$work/layouts" --out-dir "$work/out" \
    "${jobs[@]}" "$@" >/dev/null
  read -r wall rss <"$work/time.txt"
  eval "${side}_walls+=($(awk -v s="$wall" 'BEGIN { printf "%d", s * 1000 + 0.5 }'))"
  eval "${side}_rss+=($rss)"
  rm -rf "$work/out" "$work/report.html"
  sync -f "$work"
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
plain_walls=() plain_rss=() html_walls=() html_rss=()
timed warm  # the libraries and the sources read once, untimed
timed warm --html "$work/report.html"
for ((run = 0; run < runs; run++)); do
  if ((run % 2 == 0)); then
    timed plain
    timed html --html "$work/report.html"
  else
    timed html --html "$work/report.html"
    timed plain
  fi
done
"$qbd" convert "$work/layouts" --out-dir "$work/out" "${jobs[@]}" --html "$work/report.html" >/dev/null
bytes=$(stat -c %s "$work/report.html")

pw=$(median "${plain_walls[@]}") hw=$(median "${html_walls[@]}")
pr=$(median "${plain_rss[@]}") hr=$(median "${html_rss[@]}")
time_ratio=$(awk -v a="$hw" -v b="$pw" 'BEGIN { printf "%.2f", a / b }')
rss_ratio=$(awk -v a="$hr" -v b="$pr" 'BEGIN { printf "%.2f", a / b }')
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g) ? "met" : "MISSED" }'; }
printf 'plain:  %6d ms, peak RSS %6.1f MiB\n' "$pw" "$(awk -v k="$pr" 'BEGIN { print k / 1024 }')"
printf 'html:   %6d ms, peak RSS %6.1f MiB, report %d bytes\n' "$hw" "$(awk -v k="$hr" 'BEGIN { print k / 1024 }')" "$bytes"
per_layout=$(awk -v b="$bytes" -v n="$count" 'BEGIN { printf "%.2f", b / n / 1024 }')
echo "time ratio $time_ratio (goal <= 2: $(verdict "$time_ratio" 2)); memory ratio $rss_ratio (goal <= 2: $(verdict "$rss_ratio" 2)); page $per_layout KiB a layout (goal <= 5: $(verdict "$per_layout" 5))"
echo "every run, wall ms: plain ${plain_walls[*]} | html ${html_walls[*]}; peak RSS KiB: plain ${plain_rss[*]} | html ${html_rss[*]}"
echo "load at the end:$(uptime | sed 's/.*load average/ load average/')"

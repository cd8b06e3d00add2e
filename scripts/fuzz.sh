#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`: clang-14, every library built
# with coverage, AddressSanitizer and UndefinedBehaviorSanitizer, into
# build-fuzz/) and runs each target for SECONDS (60 when not given), one after
# the other, then prints one line per target: executions, executions per
# second and findings, and at the end the executions of all targets together.
#
# Each run starts from a copy of fuzz/corpus/<target> in a scratch folder (the
# committed corpus is never written to) and uses the dictionary fuzz/qbd.dict.
# Findings (crash, leak, timeout and out-of-memory inputs) are kept in
# build-fuzz/findings/<target>/; replay one with
#   build-fuzz/bin/<target> build-fuzz/findings/<target>/<file>
# Exit status: 0 when no target found anything, 1 otherwise.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
# With QBD_FUZZ_PARALLEL=1 the targets run all at once for SECONDS, one
# process each; QBD_FUZZ_NICE=19 runs them at the lowest priority, so that a
# long campaign only takes processor time nobody else wants.
set -euo pipefail

parallel=${QBD_FUZZ_PARALLEL:-0}
niceness=${QBD_FUZZ_NICE:-0}

seconds=${1:-60}
shift || true
case "$seconds" in '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2; exit 2 ;; esac
all_targets=(conversion_fuzz picture_fuzz picture_name_fuzz document_fuzz mapping_fuzz verify70_fuzz)
targets=("${@:-${all_targets[@]}}")

cd "$(dirname "$0")/.."
top=$(pwd)

# What building needs, and clang-14 with libFuzzer's runtime.
QBD_WITH_FUZZ=1 scripts/install-deps.sh

cmake --preset fuzz >/dev/null
cmake --build build-fuzz --target "${targets[@]}"

# Per target: the longest input worth trying and the memory a run may take.
max_len_of() {
  case "$1" in
    picture_fuzz) echo 16384 ;;      # pictures of a few kilobytes decode in milliseconds
    picture_name_fuzz) echo 512 ;;   # stored names are fields of a few hundred bytes
    *) echo 0 ;;                     # 0: the longest seed
  esac
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qbd-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
findings_dir=$top/build-fuzz/findings
export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES=${QT_LOGGING_RULES:-*=false}
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if [ -x /usr/bin/llvm-symbolizer-14 ]; then export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14; fi

# Runs one target for `seconds` in $scratch/<target>; its processor time
# (user and system seconds) goes to the file cpu there: on a busy machine
# executions per second of wall-clock time say more about the machine than
# the target.
fuzz_one() {
  local target=$1 work=$scratch/$1
  local options=(-dict="$top/fuzz/qbd.dict" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30
                 -max_len="$(max_len_of "$target")" -artifact_prefix="$work/artifacts/" -print_final_stats=1)
  local TIMEFORMAT='%U %S'
  { time (cd "$work" && nice -n "$niceness" "$top/build-fuzz/bin/$target" "${options[@]}" corpus >log 2>&1 || true); } \
    2>"$work/cpu"
}

for target in "${targets[@]}"; do
  work=$scratch/$target
  mkdir -p "$work/artifacts" "$findings_dir/$target"
  cp -r "$top/fuzz/corpus/$target" "$work/corpus"
done
if [ "$parallel" = 1 ]; then
  echo "== ${targets[*]}: ${seconds} s, all at once"
  for target in "${targets[@]}"; do fuzz_one "$target" & done
  wait
else
  for target in "${targets[@]}"; do
    echo "== $target: ${seconds} s"
    fuzz_one "$target"
  done
fi

summary=()
total_findings=0
total_execs=0
for target in "${targets[@]}"; do
  work=$scratch/$target
  cpu=$(awk '{ printf "%.2f", $1 + $2 }' "$work/cpu")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -1)
  found=$(find "$work/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if [ -z "$execs" ]; then
    # No final statistics: the target stopped without writing an artifact.
    found=$((found + 1))
    execs=0 rate=0
  fi
  if [ "$found" -gt 0 ]; then
    cp "$work"/artifacts/* "$findings_dir/$target/" 2>/dev/null || true
    cp "$work/log" "$findings_dir/$target/log"
    echo "$target:"
    grep -m1 -E 'ERROR|fuzz check failed|runtime error|SUMMARY' "$work/log" | sed 's/^/   /' || true
  fi
  total_findings=$((total_findings + found))
  total_execs=$((total_execs + execs))
  per_cpu=$(awk -v e="$execs" -v c="$cpu" 'BEGIN { printf "%.0f", (c > 0 ? e / c : 0) }')
  summary+=("$(printf '%-18s %10s executions %6s/s (%6s per processor second, %8s processor seconds) %3s findings' \
                      "$target" "$execs" "$rate" "$per_cpu" "$cpu" "$found")")
done

echo
printf '%s\n' "${summary[@]}"
printf '%-18s %10s executions %58s %3s findings\n' "all targets" "$total_execs" "" "$total_findings"
if [ "$total_findings" -gt 0 ]; then
  echo "Findings and logs: $findings_dir" >&2
  exit 1
fi

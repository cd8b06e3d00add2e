#!/usr/bin/env bash
# Whole runs of `qbd convert`, each beside its reference, with the ratios and
# whether the goals are met:
#
#   batch   qbd convert LAYOUTS... --out-dir OUT (one batch, default -j)  vs
#           safe_save_floor with as many writers as the batch has jobs (the
#           same number of documents saved safely, in parallel, and nothing
#           else)                                                 goal <= 1.1x
#           and, for scale, the serial floor (one writer)
#   shared  qbd convert of 200 layouts that all name the same 3 photographs of
#           1024x768  vs  the same 200 layouts without the pictures plus one
#           conversion of a layout naming the 3 photographs       goal <= 1.5x
#   photos  qbd convert photos.qbd -o out.qbd  vs  mogrify -format png on copies
#           of the same 10 photographs of 1024x768     goal time <= 0.25x, bytes <= 1.2x
#   drawn   three lines: logo, the PNG qbd embeds for a 1024x768 logo (flat
#           colours, a few shapes and a word)  vs  ImageMagick writing the same
#           picture as an 8-bit RGBA PNG (-define png:color-type=6)
#                                                                 goal bytes <= 1.2x
#           flat, the same for a 1024x768 picture of one colour  goal bytes <= 1.2x
#           screen, the same for a screenshot-like picture       no goal, for scale
#   memory  peak RSS of qbd convert big.qbd (51 photographs of 3000x2000)
#                                                                 goal <= 100 MiB
#
#   bench/run_whole.sh [-r RUNS] [-n LAYOUTS] [-k INPUT_DIR] [-N] [-q QBD] [-s ROWS] [BUILD_DIR]
#
#   -r RUNS       runs of each timed side (default 5); the median is reported.
#                 The sides take turns, and every run writes into a fresh folder.
#   -n LAYOUTS    layouts in the batch (default 1000)
#   -k INPUT_DIR  keep the inputs in INPUT_DIR and reuse them on the next call
#                 (the 51 large photographs take a minute or two to make)
#   -N            do not build; use what BUILD_DIR holds
#   -q QBD        time this qbd instead of BUILD_DIR/bin/qbd (a candidate build)
#   -s ROWS       only these rows, separated by commas (default batch,shared,photos,drawn,memory)
#   BUILD_DIR     default: build-bench beside bench/. Configured if it is missing
#                 (Release, QBD_BUILD_BENCHMARKS=ON, QBD_BUILD_TESTS=ON for the
#                 layout builder), then `ninja qbd safe_save_floor make_bench_layouts`.
#
# Outputs go to a temporary folder in ${TMPDIR:-/tmp}, removed at the end.
# Needs ImageMagick (convert, mogrify) and GNU time (/usr/bin/time).
set -euo pipefail

runs=5 layouts=1000 keep='' build=1 qbd= rows=batch,shared,photos,drawn,memory
usage() { sed -n "22p" "$0" >&2; exit 2; }
while getopts "r:n:k:Nq:s:" option; do
  case $option in
    r) runs=$OPTARG ;;
    n) layouts=$OPTARG ;;
    k) keep=$OPTARG ;;
    N) build= ;;
    q) qbd=$OPTARG ;;
    s) rows=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -le 1 ] || usage
row() { [[ ",$rows," == *",$1,"* ]]; }
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_dir=${1:-$source_dir/build-bench}

if ! command -v mogrify >/dev/null || ! command -v convert >/dev/null; then
  echo "ImageMagick not found (Debian: imagemagick)" >&2
  exit 2
fi
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found (Debian: time)" >&2; exit 2; }

if [ -n "$build" ]; then
  if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQBD_BUILD_BENCHMARKS=ON \
      -DQBD_BUILD_GUI=OFF -DQBD_BUILD_TESTS=ON >/dev/null
  fi
  ninja -C "$build_dir" qbd safe_save_floor make_bench_layouts >/dev/null
fi
bin=$build_dir/bin
for program in qbd safe_save_floor make_bench_layouts; do
  [ -x "$bin/$program" ] || { echo "no $bin/$program: build it first" >&2; exit 2; }
done
qbd=${qbd:-$bin/qbd}
[ -x "$qbd" ] || { echo "no $qbd" >&2; exit 2; }

echo "machine: $(nproc) processors; at start:$(uptime | sed 's/.*load average/ load average/')"
echo "qbd: $qbd ($("$qbd" --version 2>/dev/null | head -1)); source tree at commit $(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo '?')"

work=$(mktemp -d "${TMPDIR:-/tmp}/qbd-whole.XXXXXX")
trap 'rm -rf "$work"' EXIT
inputs=${keep:-$work/inputs}
mkdir -p "$inputs"

# --- inputs ------------------------------------------------------------------
photo_count=10 big_count=51 shared_count=200 shared_photos=3
if (row batch || row shared) && [ ! -f "$inputs/layouts/.count-$layouts" ]; then
  rm -rf "$inputs/layouts"
  "$bin/make_bench_layouts" layouts "$inputs/layouts" "$layouts"
  touch "$inputs/layouts/.count-$layouts"
fi
if (row photos || row shared) && [ ! -f "$inputs/photos/photos.qbd" ]; then
  rm -rf "$inputs/photos"
  mkdir -p "$inputs/photos/graphics"
  names=()
  for ((i = 0; i < photo_count; i++)); do
    convert -seed $((1000 + i)) -size 1024x768 plasma:fractal -quality 90 "$inputs/photos/graphics/photo$i.jpg"
    names+=("photo$i.jpg")
  done
  "$bin/make_bench_layouts" pictures "$inputs/photos/photos.qbd" "${names[@]}"
fi
# Drawn pictures, one layout each: a logo, one colour, a screenshot-like picture.
font=$(fc-match -f '%{file}' sans 2>/dev/null || true)
drawn=(logo flat screen)
if row drawn && [ ! -f "$inputs/drawn/screen.qbd" ]; then
  rm -rf "$inputs/drawn"
  mkdir -p "$inputs/drawn/graphics"
  word=()
  [ -n "$font" ] && word=(-fill '#202020' -font "$font" -pointsize 96 -annotate +260+680 'Quorbi')
  convert -size 1024x768 xc:'#f4f1e8' -fill '#c81e28' -draw 'rectangle 100,80 440,270' \
    -fill '#143ca0' -draw 'circle 680,384 680,540' "${word[@]}" "$inputs/drawn/graphics/logo.png"
  convert -size 1024x768 xc:'#1e5ac8' "$inputs/drawn/graphics/flat.png"
  screen=(-size 1024x768 xc:'#eff0f1' -fill '#2a2e32' -draw 'rectangle 0,0 1024,28' -fill '#ffffff'
    -draw 'rectangle 200,60 1000,740' -fill '#3daee9' -draw 'rectangle 20,60 180,90' -fill '#232629' -pointsize 13)
  [ -n "$font" ] && screen+=(-font "$font")
  for ((i = 0; i <= 40; i++)); do
    screen+=(-annotate "+210+$((80 + i * 16))" "Line $i: qbd convert layouts/badge-$i.qbd --out-dir converted/ ok")
  done
  for ((i = 0; i <= 12; i++)); do screen+=(-annotate "+25+$((120 + i * 22))" "Item $i"); done
  convert "${screen[@]}" "$inputs/drawn/graphics/screen.png"
  for name in "${drawn[@]}"; do "$bin/make_bench_layouts" pictures "$inputs/drawn/$name.qbd" "$name.png"; done
fi
if row shared && [ ! -f "$inputs/shared/.count-$shared_count" ]; then
  rm -rf "$inputs/shared"
  mkdir -p "$inputs/shared/with/graphics" "$inputs/shared/one/graphics"
  names=()
  for ((i = 0; i < shared_photos; i++)); do
    cp "$inputs/photos/graphics/photo$i.jpg" "$inputs/shared/with/graphics/"
    cp "$inputs/photos/graphics/photo$i.jpg" "$inputs/shared/one/graphics/"
    names+=("photo$i.jpg")
  done
  "$bin/make_bench_layouts" shared "$inputs/shared" "$shared_count" "${names[@]}"
  "$bin/make_bench_layouts" pictures "$inputs/shared/one/photos.qbd" "${names[@]}"
  touch "$inputs/shared/.count-$shared_count"
fi
if row memory && [ ! -f "$inputs/big/big.qbd" ]; then
  echo "making $big_count photographs of 3000x2000 (a minute or two) ..."
  rm -rf "$inputs/big"
  mkdir -p "$inputs/big/graphics"
  # Two plasma fractals (slow at this size), then distinct photographs cut from
  # them by rolling and mirroring, each saved anew as a JPEG of quality 90.
  printf '%s\n' 0 1 | xargs -P 2 -I{} convert -seed 20{} -size 3000x2000 plasma:fractal -quality 95 \
    "$inputs/big/base{}.jpg"
  names=()
  for ((i = 0; i < big_count; i++)); do names+=("big$(printf %02d "$i").jpg"); done
  # shellcheck disable=SC2016  # the single quotes are sh -c's program
  for ((i = 0; i < big_count; i++)); do
    flip=$([ $((i / 2 % 2)) -eq 0 ] && echo -flop || echo -flip)
    printf '%s %s +%d+%d %s\n' "$inputs/big/base$((i % 2)).jpg" "$flip" $((i * 57 % 3000)) $((i * 37 % 2000)) \
      "$inputs/big/graphics/${names[i]}"
  done | xargs -P 2 -L 1 sh -c 'convert "$0" "$1" -roll "$2" -quality 90 "$3"'
  rm "$inputs/big"/base*.jpg
  "$bin/make_bench_layouts" pictures "$inputs/big/big.qbd" "${names[@]}"
fi

# --- helpers -----------------------------------------------------------------
# Runs a command under GNU time; sets wall (ms), cpu (user + system, ms) and rss (KiB).
timed() {
  local report=$work/time.txt
  /usr/bin/time -f '%e %U %S %M' -o "$report" "$@"
  read -r wall user sys rss <"$report"
  wall=$(awk -v s="$wall" 'BEGIN { printf "%d", s * 1000 + 0.5 }')
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 + 0.5 }')
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# Removes a run's outputs and lets the file system write the removal out
# before the next timed run, so that no run pays for the one before.
discard() { rm -rf "$@"; sync -f "$work"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g) ? "met" : "MISSED" }'; }

# --- batch -------------------------------------------------------------------
sources=("$inputs"/layouts/layout*.qbd)
bq_walls=() bq_cpus=() bf_walls=() bf_cpus=() bp_walls=() bp_cpus=() pair_ratios=() pair_over=()
jobs=$(nproc)
if row batch; then
"$qbd" convert "${sources[0]}" -o "$work/sample.qbd" >/dev/null
# One untimed run of each side first: the first run after other work on the
# machine reads the program's libraries and the 1000 sources from the disk,
# which is not what the batch costs.
"$qbd" convert "${sources[@]}" --out-dir "$work/warm-qbd" >/dev/null
"$bin/safe_save_floor" "$work/sample.qbd" "$work/warm-floor" "${#sources[@]}" "$jobs" >/dev/null
discard "$work/warm-qbd" "$work/warm-floor"
# The two sides take turns and swap places every run: creating files gets
# slower over a run on ext4 (the inode allocator steps over ever more recently
# freed inodes), and neither side should always come second. Besides the
# medians, the ratio within each pair and qbd's time over the floor per
# document are reported; they drift less.
batch_qbd_run() {
  timed "$qbd" convert "${sources[@]}" --out-dir "$work/batch-$run" >"$work/batch.log"
  grep -q "^${#sources[@]} converted, 0 failed" "$work/batch.log" || { tail -3 "$work/batch.log" >&2; exit 1; }
  bq_walls+=("$wall") bq_cpus+=("$cpu")
  discard "$work/batch-$run"
}
batch_floor_run() {
  timed "$bin/safe_save_floor" "$work/sample.qbd" "$work/floor-$run" "${#sources[@]}" >/dev/null
  bf_walls+=("$wall") bf_cpus+=("$cpu")
  discard "$work/floor-$run"
}
# The floor of a parallel batch: as many writers as qbd has jobs by default.
batch_pfloor_run() {
  timed "$bin/safe_save_floor" "$work/sample.qbd" "$work/pfloor-$run" "${#sources[@]}" "$jobs" >/dev/null
  bp_walls+=("$wall") bp_cpus+=("$cpu")
  discard "$work/pfloor-$run"
}
for ((run = 0; run < runs; run++)); do
  if ((run % 2 == 0)); then batch_qbd_run; batch_pfloor_run; batch_floor_run
  else batch_floor_run; batch_pfloor_run; batch_qbd_run; fi
  pair_ratios+=("$(ratio "${bq_walls[run]}" "${bp_walls[run]}")")
  pair_over+=("$(awk -v q="${bq_walls[run]}" -v f="${bp_walls[run]}" -v n="${#sources[@]}" \
    'BEGIN { printf "%.2f", (q - f) / n }')")
done
batch_qbd=$(median "${bq_walls[@]}") batch_floor=$(median "${bf_walls[@]}") batch_pfloor=$(median "${bp_walls[@]}")
batch_ratio=$(ratio "$batch_qbd" "$batch_pfloor")
batch_serial_ratio=$(ratio "$batch_qbd" "$batch_floor")
batch_pair_ratio=$(printf '%s\n' "${pair_ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
batch_over=$(printf '%s\n' "${pair_over[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
fi

# --- shared ------------------------------------------------------------------
# The same 3 photographs named by every layout of a batch: each should be
# decoded and encoded once, so the batch should cost little more than the
# same layouts without pictures plus one conversion of the photographs.
ss_walls=() ss_cpus=() sr_walls=() sr_cpus=() shared_pairs=()
shared_qbd_run() {
  timed "$qbd" convert "$inputs"/shared/with/layout*.qbd --out-dir "$work/shared-$run" >"$work/shared.log"
  grep -q "^$shared_count converted, 0 failed" "$work/shared.log" || { tail -3 "$work/shared.log" >&2; exit 1; }
  ss_walls+=("$wall") ss_cpus+=("$cpu")
  discard "$work/shared-$run"
}
shared_reference_run() {
  timed "$qbd" convert "$inputs"/shared/without/layout*.qbd --out-dir "$work/without-$run" >/dev/null
  local w=$wall c=$cpu
  timed "$qbd" convert "$inputs/shared/one/photos.qbd" -o "$work/one-$run.qbd" >/dev/null
  sr_walls+=("$((w + wall))") sr_cpus+=("$((c + cpu))")
  discard "$work/without-$run" "$work/one-$run.qbd"
}
if row shared; then
  for ((run = 0; run < runs; run++)); do
    if ((run % 2 == 0)); then shared_qbd_run; shared_reference_run; else shared_reference_run; shared_qbd_run; fi
    shared_pairs+=("$(ratio "${ss_walls[run]}" "${sr_walls[run]}")")
  done
  shared_qbd=$(median "${ss_walls[@]}") shared_ref=$(median "${sr_walls[@]}")
  shared_ratio=$(ratio "$shared_qbd" "$shared_ref")
fi

# --- photos ------------------------------------------------------------------
pq_walls=() pq_cpus=() pm_walls=() pm_cpus=()
if row photos; then
for ((run = 0; run < runs; run++)); do
  timed "$qbd" convert "$inputs/photos/photos.qbd" -o "$work/photos-$run.qbd" >/dev/null
  pq_walls+=("$wall") pq_cpus+=("$cpu")
  photos_size=$(stat -c %s "$work/photos-$run.qbd")
  discard "$work/photos-$run.qbd"
  mkdir "$work/mogrify-$run"
  cp "$inputs"/photos/graphics/*.jpg "$work/mogrify-$run/"
  sync -f "$work"
  timed mogrify -format png "$work/mogrify-$run"/*.jpg
  pm_walls+=("$wall") pm_cpus+=("$cpu")
  mogrify_bytes=$(cat "$work/mogrify-$run"/*.png | wc -c)
  discard "$work/mogrify-$run"
done
photos_qbd=$(median "${pq_walls[@]}") photos_mog=$(median "${pm_walls[@]}")
photos_qbd_cpu=$(median "${pq_cpus[@]}") photos_mog_cpu=$(median "${pm_cpus[@]}")
# The picture area starts after byte 291564, and a zero byte follows every
# picture but the last.
embedded=$((photos_size - 291564 - (photo_count - 1)))
photos_ratio=$(ratio "$photos_qbd" "$photos_mog")
bytes_ratio=$(ratio "$embedded" "$mogrify_bytes")
fi

# --- drawn pictures ------------------------------------------------------------
# The bytes qbd embeds for each drawn picture beside ImageMagick's 8-bit RGBA PNG
# of the same picture; one run each (bytes do not vary).
declare -A drawn_qbd drawn_ref drawn_ratio
row drawn && for name in "${drawn[@]}"; do
  "$qbd" convert "$inputs/drawn/$name.qbd" -o "$work/$name-out.qbd" >/dev/null
  drawn_qbd[$name]=$(($(stat -c %s "$work/$name-out.qbd") - 291564))
  convert "$inputs/drawn/graphics/$name.png" -define png:color-type=6 -define png:bit-depth=8 "$work/$name-ref.png"
  drawn_ref[$name]=$(stat -c %s "$work/$name-ref.png")
  drawn_ratio[$name]=$(ratio "${drawn_qbd[$name]}" "${drawn_ref[$name]}")
  rm -f "$work/$name-out.qbd" "$work/$name-ref.png"
done

# --- memory ------------------------------------------------------------------
if row memory; then
timed "$qbd" convert "$inputs/big/big.qbd" -o "$work/big-out.qbd" >/dev/null
big_wall=$wall big_cpu=$cpu
big_mib=$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')
big_size=$(stat -c %s "$work/big-out.qbd")
fi

# --- report ------------------------------------------------------------------
echo "at end:$(uptime | sed 's/.*load average/ load average/')"
echo "median of $runs runs; wall times (CPU = user + system)"
printf '%-8s %-44s %-44s %-8s %s\n' "run" "qbd" "reference" "ratio" "goal"
if row batch; then
printf '%-8s %-44s %-44s %-8s %s\n' "batch" \
  "$(printf '%d layouts: %d ms (CPU %d)' "${#sources[@]}" "$batch_qbd" "$(median "${bq_cpus[@]}")")" \
  "$(printf '%d parallel writers: %d ms (CPU %d)' "$jobs" "$batch_pfloor" "$(median "${bp_cpus[@]}")")" \
  "$batch_ratio" "<= 1.1 $(verdict "$batch_ratio" 1.1)"
printf '%-8s %-44s %-44s %-8s %s\n' "" "" \
  "$(printf 'one writer: %d ms (CPU %d)' "$batch_floor" "$(median "${bf_cpus[@]}")")" \
  "$batch_serial_ratio" "- (for scale)"
fi
if row shared; then
printf '%-8s %-44s %-44s %-8s %s\n' "shared" \
  "$(printf '%d layouts, same %d photos: %d ms (CPU %d)' "$shared_count" "$shared_photos" "$shared_qbd" \
    "$(median "${ss_cpus[@]}")")" \
  "$(printf 'no pictures + once: %d ms (CPU %d)' "$shared_ref" "$(median "${sr_cpus[@]}")")" \
  "$shared_ratio" "<= 1.5 $(verdict "$shared_ratio" 1.5)"
fi
if row photos; then
printf '%-8s %-44s %-44s %-8s %s\n' "photos" \
  "$(printf '%d photos: %d ms (CPU %d)' "$photo_count" "$photos_qbd" "$photos_qbd_cpu")" \
  "$(printf 'mogrify: %d ms (CPU %d)' "$photos_mog" "$photos_mog_cpu")" \
  "$photos_ratio" "<= 0.25 $(verdict "$photos_ratio" 0.25)"
printf '%-8s %-44s %-44s %-8s %s\n' "bytes" "$(printf '%d embedded PNG bytes' "$embedded")" \
  "$(printf '%d bytes of PNG' "$mogrify_bytes")" "$bytes_ratio" "<= 1.2 $(verdict "$bytes_ratio" 1.2)"
fi
if row drawn; then
for name in "${drawn[@]}"; do
  goal="<= 1.2 $(verdict "${drawn_ratio[$name]}" 1.2)"
  [ "$name" = screen ] && goal="- (for scale)"
  printf '%-8s %-44s %-44s %-8s %s\n' "$name" "$(printf '%d embedded PNG bytes' "${drawn_qbd[$name]}")" \
    "$(printf 'ImageMagick RGBA PNG: %d bytes' "${drawn_ref[$name]}")" "${drawn_ratio[$name]}" "$goal"
done
fi
if row memory; then
printf '%-8s %-44s %-44s %-8s %s\n' "memory" \
  "$(printf '%d photos 3000x2000: peak RSS %s MiB' "$big_count" "$big_mib")" \
  "$(printf '(%d ms, CPU %d, %d bytes)' "$big_wall" "$big_cpu" "$big_size")" \
  "-" "<= 100 MiB $(awk -v m="$big_mib" 'BEGIN { print (m <= 100) ? "met" : "MISSED" }')"
fi
if row batch; then
  echo "batch: median of the pairwise ratios to the parallel floor $batch_pair_ratio ($(verdict "$batch_pair_ratio" 1.1)); qbd over that floor: $batch_over ms per document"
  echo "every run, wall ms: batch qbd ${bq_walls[*]} | parallel floor ${bp_walls[*]} | one writer ${bf_walls[*]} | ratios ${pair_ratios[*]}"
fi
if row shared; then
  echo "every run, wall ms: shared qbd ${ss_walls[*]} | reference ${sr_walls[*]} | ratios ${shared_pairs[*]}"
fi
if row photos; then echo "every run, wall ms: photos qbd ${pq_walls[*]} | mogrify ${pm_walls[*]}"; fi

#!/usr/bin/env bash
# Times our picture encoding against ImageMagick's `mogrify -format png` on the
# same JPEG photographs and prints the ratios of time and of bytes.
#
#   bench/encode_vs_mogrify.sh [-n COUNT] [-s WIDTHxHEIGHT] [-r RUNS] BUILD_DIR
#
# Makes COUNT photographs (default 10 of 1024x768) with ImageMagick's plasma
# fractal from fixed seeds, saved as JPEG of quality 90; runs each side RUNS
# times (default 3) and keeps the fastest run. Our side is BUILD_DIR/bin/
# encode_pictures, which loads and encodes through the picture list as a
# conversion does, in one process, and also reports its peak memory.
set -euo pipefail

count=10 size=1024x768 runs=3
while getopts "n:s:r:" option; do
  case $option in
    n) count=$OPTARG ;;
    s) size=$OPTARG ;;
    r) runs=$OPTARG ;;
    *) sed -n '4p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { sed -n '4p' "$0" >&2; exit 2; }
encoder=$1/bin/encode_pictures
[ -x "$encoder" ] || { echo "no $encoder: build the target encode_pictures first" >&2; exit 2; }
command -v mogrify >/dev/null || { echo "mogrify not found (Debian: imagemagick)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/photos" "$work/ours"
for ((i = 0; i < count; i++)); do
  convert -seed $((1000 + i)) -size "$size" plasma:fractal -quality 90 "$work/photos/photo$i.jpg"
done

now_ms() { echo $(($(date +%s%N) / 1000000)); }

best_mogrify=
for ((run = 0; run < runs; run++)); do
  start=$(now_ms)
  mogrify -format png "$work"/photos/*.jpg
  elapsed=$(($(now_ms) - start))
  if [ -z "$best_mogrify" ] || [ "$elapsed" -lt "$best_mogrify" ]; then best_mogrify=$elapsed; fi
done
mogrify_bytes=$(cat "$work"/photos/*.png | wc -c)

best_ours= report=
for ((run = 0; run < runs; run++)); do
  start=$(now_ms)
  report=$("$encoder" --out "$work/ours" "$work"/photos/*.jpg)
  elapsed=$(($(now_ms) - start))
  if [ -z "$best_ours" ] || [ "$elapsed" -lt "$best_ours" ]; then best_ours=$elapsed; fi
done
our_bytes=$(cat "$work"/ours/*.png | wc -c)
peak=$(sed -E 's/.*peak_rss_mib ([0-9.]+).*/\1/' <<<"$report")

printf 'photographs: %d of %s (plasma fractal, JPEG quality 90), best of %d runs\n' "$count" "$size" "$runs"
printf 'mogrify -format png: %6d ms  %10d bytes\n' "$best_mogrify" "$mogrify_bytes"
printf 'encode_pictures:     %6d ms  %10d bytes  peak memory %s MiB\n' "$best_ours" "$our_bytes" "$peak"
awk -v t="$best_ours" -v mt="$best_mogrify" -v b="$our_bytes" -v mb="$mogrify_bytes" \
  'BEGIN { printf "ratio of times %.3f (goal at most 0.25), ratio of bytes %.3f (goal at most 1.2)\n", t / mt, b / mb }'

#!/usr/bin/env bash
# Peak memory of converting one picture, per format and size: makes the
# pictures with ImageMagick (a plasma photograph with grain, tiled to the
# size), then runs encode_pictures on each under /usr/bin/time -v, which
# loads it into the picture list and encodes it, as a conversion does.
#
#   bench/decode_peak.sh BUILD_DIR [WORK_DIR] [SIZES...]
#
# SIZES are WxH (default 4896x3264 6000x4000 7360x4912 8000x6000). Prints
# one line per picture: kind, size, megapixels, file MiB, PNG MiB, peak RSS
# MiB (the program alone takes about 15 MiB), the estimate from the header
# (picture_memory), and the first line of the error when the picture is
# refused. ENCODER=PROGRAM measures another build of encode_pictures, one
# with the caps lifted, say.
set -euo pipefail
build=${1:?usage: decode_peak.sh BUILD_DIR [WORK_DIR] [SIZES...]}
work=${2:-/tmp/decode_peak}
shift $(( $# >= 2 ? 2 : 1 ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(4896x3264 6000x4000 7360x4912 8000x6000)
kinds=${KINDS:-"png8 png16 jpeg420 jpeg444 jpegprog420 jpegprog444 jpegcmyk jpegprogcmyk noise bmp tiff tiff16 gif webp"}
mkdir -p "$work"
base=$work/base.ppm
# BASE=FILE uses that picture instead of making one.
if [ ! -e "$base" ]; then
  if [ -n "${BASE:-}" ]; then ln -s "$BASE" "$base"
  else convert -size 3000x2000 -seed 7 plasma:fractal -attenuate 0.3 +noise Gaussian "$base"; fi
fi
encoder=${ENCODER:-$build/bin/encode_pictures}

im() { nice convert "$@"; }
make_picture() {  # kind size out
  local src=(-size "$2" "tile:$base")
  case $1 in
    png8) im "${src[@]}" -depth 8 "png24:$3" ;;
    png16) im "${src[@]}" -depth 16 "png48:$3" ;;
    jpeg420) im "${src[@]}" -quality 90 -sampling-factor 2x2 "$3" ;;
    jpeg444) im "${src[@]}" -quality 90 -sampling-factor 1x1 "$3" ;;
    jpegprog420) im "${src[@]}" -quality 90 -sampling-factor 2x2 -interlace JPEG "$3" ;;
    jpegprog444) im "${src[@]}" -quality 90 -sampling-factor 1x1 -interlace JPEG "$3" ;;
    jpegcmyk) im "${src[@]}" -colorspace CMYK -quality 90 -sampling-factor 1x1 "$3" ;;
    bmp) im "${src[@]}" -type TrueColor "bmp3:$3" ;;
    tiff) im "${src[@]}" -depth 8 -compress LZW "$3" ;;
    tiff16) im "${src[@]}" -depth 16 -compress LZW "$3" ;;
    gif) im "${src[@]}" +dither -colors 256 "$3" ;;
    webp) im "${src[@]}" -quality 90 "$3" ;;
    noise) im -size "$2" xc:gray +noise Random -quality 92 -sampling-factor 1x1 "$3" ;;  # the largest PNG
    jpegprogcmyk) im "${src[@]}" -colorspace CMYK -quality 90 -sampling-factor 1x1 -interlace JPEG "$3" ;;
  esac
}
ext() { case $1 in png*) echo png ;; jpeg* | noise) echo jpg ;; tiff*) echo tiff ;; *) echo "$1" ;; esac; }

for size in "${sizes[@]}"; do
  for kind in $kinds; do
    file=$work/$kind-$size.$(ext "$kind")
    [ -f "$file" ] || make_picture "$kind" "$size" "$file"
    mp=$(awk -v s="$size" 'BEGIN { split(s, d, "x"); printf "%.1f", d[1] * d[2] / 1e6 }')
    fmib=$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", b / 1048576 }')
    log=$(mktemp)
    out=$(/usr/bin/time -v "$encoder" "$file" 2>"$log" || true)
    png=$(awk '{ printf "%.1f", $4 / 1048576 }' <<<"$out")
    peak=$(awk '/Maximum resident/ { printf "%.1f", $6 / 1024 }' "$log")
    err=$(grep -m1 -v '^\s' "$log" | grep -v 'Command exited' || true)
    estimate=$("$build/bin/picture_memory" "$file" | sed -n "s/.*: about \([0-9]*\) MiB.*/\1/p")
    printf '%-12s %-10s %5s MP  file %6s MiB  png %6s MiB  peak %7s MiB  estimate %6s MiB  %s\n' \
      "$kind" "$size" "$mp" "$fmib" "$png" "$peak" "${estimate:--}" "$err"
    rm -f "$log"
  done
done

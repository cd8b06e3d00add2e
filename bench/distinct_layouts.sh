#!/usr/bin/env bash
# Writes COUNT distinct layouts into DIR: copies of the three samples, each
# with its own number in the card's title text ("MEMBER 0042"), so that no two
# cards are alike, and the samples' graphics folder beside them. With -c,
# plain copies of the samples instead, so that every card is one of three.
#
#   bench/distinct_layouts.sh [-c] DIR COUNT
set -euo pipefail
copies=0
[ "${1:-}" = -c ] && { copies=1; shift; }
[ $# -eq 2 ] || { echo "usage: $0 [-c] DIR COUNT" >&2; exit 2; }
dir=$1 count=$2
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dir"
cp -r "$root/samples/graphics" "$dir/"
samples=("$root"/samples/*.qbd)
for ((i = 0; i < count; i++)); do
  sample=${samples[i % ${#samples[@]}]}
  number=$(printf %04d "$i")
  if [ "$copies" = 1 ]; then
    cp "$sample" "$dir/$number-$(basename "$sample")"
    continue
  fi
  # The title is a space-padded text field: the number goes into its padding,
  # so the record keeps its size.
  perl -0777 -pe 's/\b(MEMBER|STAFF|VISITOR)     /$1 '"$number"'/' "$sample" >"$dir/$number-$(basename "$sample")"
done

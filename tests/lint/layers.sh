#!/bin/sh
# The arrows between the libraries point one way. The batch converts and
# hands each layout to whoever reports (LayoutReporter); the HTML report's
# page, its cards and its rows of a batch (render/html_report.hpp,
# render/report_cards.hpp, src/report/) are above it, and the drawing
# (src/render/) knows nothing of a batch. Fails naming each include that
# points the other way:   layers.sh SRC_FOLDER
set -eu
src=${1:?usage: layers.sh SRC_FOLDER}

# folder<TAB>what it must not include (an extended regular expression)
rules=$(printf '%s\n' \
  'batch	#include "(render/(html_report|report_cards)\.hpp|report/)' \
  'render	#include "(batch|report|cli|ui)/' \
  'report	#include "(cli|ui)/')

failed=0
tab=$(printf '\t')
while IFS=$tab read -r folder pattern; do
  hits=$(cd "$src" && grep -rsnE --include='*.cpp' --include='*.hpp' -e "$pattern" "$folder" || true)
  if [ -n "$hits" ]; then
    printf '%s\n' "$hits" | while IFS= read -r hit; do
      printf 'src/%s\n    src/%s/ includes what is above it\n' "$(printf '%s' "$hit" | cut -d: -f1-2)" "$folder" >&2
    done
    failed=1
  fi
done <<END
$rules
END
exit "$failed"

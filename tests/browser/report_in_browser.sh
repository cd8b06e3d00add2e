#!/usr/bin/env bash
# Opens the migration reports of the sample layouts in headless Chromium and
# fails on any console message (a script error, a load, script or style the
# page's policy refused), on a page whose script did not run, on a page
# without drawn cards and their pictures, or on a card held once that was not
# copied into the rows that show it. The policy allows the page's own script
# and style by their hashes, never 'unsafe-inline': a script that ran proves
# its hash right.
#
#   report_in_browser.sh QBD SAMPLES_DIR [SCREENSHOT.png]
#
# Exits 77 (skipped) when Chromium is not installed
# (QBD_WITH_BROWSER=1 scripts/install-deps.sh installs it).
set -euo pipefail

qbd=$(realpath "$1")
samples=$(realpath "$2")
screenshot=${3:+$(realpath "$3")}
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "chromium is not installed; skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The samples, identical copies of one in the first two folders (its card is
# held once on the page, in the first row, and copied into the second), one
# layout whose picture is missing, and a file that is no layout.
mkdir -p "$work/layouts/old/graphics" "$work/layouts/a" "$work/layouts/b"
cp -r "$samples"/. "$work/layouts/"
cp -r "$samples/graphics" "$samples/staff-6.2.qbd" "$work/layouts/a/"
cp -r "$samples/graphics" "$samples/staff-6.2.qbd" "$work/layouts/b/"
cp "$samples/member-6.5.qbd" "$work/layouts/old/lobby-6.5.qbd"
cp "$samples/graphics/logo.png" "$work/layouts/old/graphics/"
printf 'not a layout' > "$work/layouts/notes.qbd"

# Relative paths, as a user types them, so the page shows them so.
cd "$work"
status=0
"$qbd" convert layouts --out-dir converted --html convert.html > /dev/null 2>&1 || status=$?
[ "$status" = 1 ] || { echo "convert: expected exit status 1 (one layout fails), got $status"; exit 1; }
status=0
"$qbd" check layouts --html check.html > /dev/null 2>&1 || status=$?
[ "$status" = 1 ] || { echo "check: expected exit status 1, got $status"; exit 1; }

run_browser() {  # URL, window height, then Chromium's options
  local url=$1 height=$2
  shift 2
  # Bounded: a browser that hangs fails the test instead of stalling it.
  timeout 120 "$browser" --headless --disable-gpu --no-sandbox --no-first-run --disable-extensions \
    --user-data-dir="$work/profile" --window-size=1280,"$height" --hide-scrollbars "$@" "$url"
}

failed=0
for page in convert check; do
  url="file://$work/$page.html"
  policy=$(grep -o '<meta http-equiv="Content-Security-Policy" content="[^"]*"' "$work/$page.html" || true)
  case "$policy" in
    *"unsafe-inline"* | "") echo "$page.html: no policy, or one that allows any inline script: $policy"; failed=1 ;;
  esac
  if ! run_browser "$url" 1000 --virtual-time-budget=30000 --enable-logging=stderr --v=0 --screenshot="$work/$page.png" \
      > "$work/$page.out" 2> "$work/$page.log"; then
    echo "$page.html: Chromium failed"; cat "$work/$page.log"; failed=1; continue
  fi
  if grep -q "CONSOLE" "$work/$page.log"; then
    echo "$page.html: console messages:"; grep "CONSOLE" "$work/$page.log"; failed=1
  fi
  [ -s "$work/$page.png" ] || { echo "$page.html: no screenshot"; failed=1; }

  # The page after its script ran: counts filled in, and the cards near the
  # window in place, pictures and all (the script copies a card the page
  # holds already into the rows that show it as they come near).
  run_browser "$url" 1000 --virtual-time-budget=30000 --dump-dom > "$work/$page.dom" 2> /dev/null ||
    { echo "$page.html: --dump-dom failed"; failed=1; }
  if ! grep -Eq 'data-f="all" aria-pressed="true">All <span>[0-9]+</span>' "$work/$page.dom"; then
    echo "$page.html: the filters were not counted; did the script run?"; failed=1
  fi
  if ! grep -q '<svg [^>]*class="card"[^>]*>.*<text ' "$work/$page.dom" ||
     ! grep -q '<use href="#p[0-9a-f]*"' "$work/$page.dom" || ! grep -q '<symbol id="p' "$work/$page.dom"; then
    echo "$page.html: no card drawn with its text and pictures"; failed=1
  fi
  if [ "$page" = convert ]; then
    second=$(tr '\n' ' ' < "$work/$page.dom" | sed -n 's/.*\(<section id="r1" .*\)<section id="r2".*/\1/p')
    if ! grep -q ' data-card="c' "$work/$page.html"; then
      echo "$page.html: the identical copy did not share its card"; failed=1
    elif [[ "$second" != *"<text "* || "$second" == *' data-card="c'* ]]; then
      echo "$page.html: the card held once was not copied into its second row"; failed=1
    fi
  fi
done

if [ -n "$screenshot" ] && [ "$failed" = 0 ]; then cp "$work/convert.png" "$screenshot"; fi
[ "$failed" = 0 ] && echo "both reports load without console messages"
exit "$failed"

#!/usr/bin/env bash
# The HTML report of a large batch: its size, the time qbd takes to write it,
# and how long Chromium takes to open it and to lay it out at every scroll
# position.
#
#   bench/report_in_browser.sh [-d] [-n LAYOUTS] [QBD]
#
# The layouts are copies of the three samples (with their pictures), LAYOUTS
# in all (default 1000); with -d distinct ones, each with its own number in its
# title (distinct_layouts.sh), so that no card is shared. The page is loaded in headless Chromium
# (QBD_WITH_BROWSER=1 scripts/install-deps.sh) with a timing script added at
# its end; times are from the start of the navigation.
set -euo pipefail

count=1000 distinct=0
while getopts dn: opt; do
  case $opt in
    d) distinct=1 ;;
    n) count=$OPTARG ;;
    *) echo "usage: $0 [-d] [-n LAYOUTS] [QBD]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
root=$(cd "$(dirname "$0")/.." && pwd)
qbd=$(realpath "${1:-$root/build/bin/qbd}")
browser=$(command -v chromium || command -v chromium-browser) || { echo "chromium is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$distinct" = 1 ]; then
  "$root/bench/distinct_layouts.sh" "$work/layouts" "$count"
else
  "$root/bench/distinct_layouts.sh" -c "$work/layouts" "$count"
fi

cd "$work"
start=$(date +%s.%N)
"$qbd" convert layouts --out-dir converted --html report.html > /dev/null
end=$(date +%s.%N)
bytes=$(stat -c %s report.html)
echo "layouts: $count"
echo "qbd convert --html: $(echo "$end - $start" | bc) s"
echo "report: $bytes bytes ($(echo "scale=1; $bytes / 1048576" | bc) MiB, $(echo "$bytes / $count" | bc) bytes a layout)"

# After the load: the page's timings, then every scroll position from top to
# bottom, one window height at a time, each laid out at once; the longest.
cat > timing.js <<'JS'
addEventListener('load', function () {
  var t = performance.timing, paint = performance.getEntriesByName('first-contentful-paint')[0];
  var steps = 0, longest = 0, total = 0, root = document.scrollingElement;
  for (var y = 0; y < root.scrollHeight; y += innerHeight) {
    var s = performance.now();
    root.scrollTop = y;
    document.elementFromPoint(innerWidth / 2, innerHeight / 2).getBoundingClientRect();
    var d = performance.now() - s;
    total += d; longest = Math.max(longest, d); steps++;
  }
  console.log('qbd-timing domcontentloaded=' + (t.domContentLoadedEventEnd - t.navigationStart) + 'ms load=' +
              (t.loadEventStart - t.navigationStart) + 'ms first-paint=' + (paint ? Math.round(paint.startTime) : '?') +
              'ms scroll-steps=' + steps + ' layout-per-step=' + (total / steps).toFixed(1) + 'ms longest=' +
              longest.toFixed(1) + 'ms');
});
JS
# The page's policy allows its own script only: the timing script goes in a
# copy without it (which changes nothing else of the page).
{ head -c -15 report.html | sed 's/<meta http-equiv="Content-Security-Policy" content="[^"]*">//'
  printf '<script>%s</script></body></html>\n' "$(cat timing.js)"; } > timed.html  # before "</body></html>\n"
for run in 1 2 3; do
  timeout 300 "$browser" --headless --disable-gpu --no-sandbox --no-first-run --user-data-dir="$work/profile" \
    --window-size=1280,900 --enable-logging=stderr --v=0 --screenshot="$work/shot.png" "file://$work/timed.html" \
    2>&1 >/dev/null | grep -o 'qbd-timing.*ms' | sed "s/^qbd-timing/run $run:/"
done

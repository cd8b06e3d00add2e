#!/usr/bin/env bash
# Checks the Windows build under Wine, as .ci/run does when the dependency
# cache exists (scripts/windows/deps.sh):
#   1. builds everything for Windows (the windows preset, in build-windows/);
#   2. runs the core's unit tests under Wine through CTest;
#   3. runs qbd.exe as a user runs it: the samples and a folder of them
#      converted to the same bytes as the Linux build writes, verify, a
#      missing picture, Ctrl-C;
#   4. opens qbd-gui.exe under Xvfb, converts a sample with the keyboard and
#      checks the document it wrote.
#   scripts/windows/check.sh [--screenshot OUT.png]
# Wine is not Windows: what passes here ran through Wine's implementation of
# the Windows API.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
screenshot=""
if [ "${1:-}" = --screenshot ]; then screenshot=$(realpath -m "$2"); fi

prefix=$(scripts/windows/deps.sh --ready | sed -n 's/^QBD_WINDOWS_PREFIX=//p')
export QBD_WINDOWS_PREFIX=$prefix
wine_run=("$here/scripts/windows/wine-run.sh" "$prefix")
failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

started=$SECONDS
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake --preset windows "${launcher[@]}" >/dev/null
cmake --build build-windows
echo "== built for Windows in $((SECONDS - started)) s"

# Wine makes its prefix on first use; doing it once here keeps that out of
# the first test's time.
"${wine_run[@]}" cmd /c exit 0 >/dev/null 2>&1 || true

started=$SECONDS
ctest --preset windows -j2 || fail "the unit tests under Wine"
echo "== unit tests under Wine: $((SECONDS - started)) s"

# The Linux build writes the bytes to compare with.
linux_qbd=$here/build/bin/qbd
if [ ! -x "$linux_qbd" ]; then
  cmake --preset release >/dev/null && cmake --build build --target qbd
fi
qbd_exe=$here/build-windows/bin/qbd.exe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r samples "$work/Badges"
cd "$work"

# One document at a time, and a folder as a batch.
for layout in Badges/*.qbd; do
  name=$(basename "$layout" .qbd)
  "$linux_qbd" convert "$layout" -o "linux-$name.qbd" >/dev/null
  if "${wine_run[@]}" "$qbd_exe" convert "$layout" -o "windows-$name.qbd" >/dev/null &&
     cmp -s "linux-$name.qbd" "windows-$name.qbd"; then
    pass "qbd.exe convert $layout: the same bytes as on Linux"
  else
    fail "qbd.exe convert $layout: not the same bytes as on Linux"
  fi
done
# A folder with names in other languages, a subfolder and a text file.
mkdir -p "Ärzte Büro/Klasse 5ä"
cp -r Badges/graphics "Ärzte Büro/"
cp -r Badges/graphics "Ärzte Büro/Klasse 5ä/"
cp Badges/staff-6.2.qbd "Ärzte Büro/Mitarbeiter ß.qbd"
cp Badges/member-6.5.qbd "Ärzte Büro/Klasse 5ä/Mitglied Ø.QBD"
cp Badges/visitor-2002.qbd "Ärzte Büro/Besucher 訪問者.qbd"
echo "no layout" >"Ärzte Büro/notes.qbd"
linux_status=0
"$linux_qbd" convert "Ärzte Büro" --out-dir linux-out >/dev/null 2>&1 || linux_status=$?
status=0
"${wine_run[@]}" "$qbd_exe" convert "Ärzte Büro" --out-dir "windows-out" >/dev/null 2>&1 || status=$?
if [ "$status" = "$linux_status" ] && [ "$(find windows-out -type f | wc -l)" = 3 ] && diff -r linux-out windows-out; then
  pass "qbd.exe convert of a folder with names in other languages: the same three documents as on Linux"
else
  fail "qbd.exe convert \"Ärzte Büro\" --out-dir: exit $status, not the same documents as on Linux"
fi
if out=$("${wine_run[@]}" "$qbd_exe" verify --strict windows-out 2>&1); then
  pass "qbd.exe verify --strict: $(echo "$out" | tr -d '\r' | head -1)"
else
  fail "qbd.exe verify --strict windows-out: $out"
fi

# A missing picture: the documented message and exit status 1, nothing written.
mkdir -p Missing/graphics
cp Badges/staff-6.2.qbd Missing/
cp Badges/graphics/logo.png Missing/graphics/
status=0
err=$("${wine_run[@]}" "$qbd_exe" convert Missing/staff-6.2.qbd -o Missing/new.qbd 2>&1 >/dev/null) || status=$?
expected='Cannot open the QBD 6.2: object 2 names the picture "stamp.bmp", looked for in'
if [ "$status" = 1 ] && [[ "$err" == *"$expected"* ]] && [ ! -e Missing/new.qbd ]; then
  pass "a missing picture: exit 1, \"$(echo "$err" | head -1 | tr -d '\r')\""
else
  fail "a missing picture: exit $status, \"$err\""
fi

# Ctrl-C: Wine turns SIGINT into the console's Ctrl-C event, which the batch
# answers as on Linux: exit 130 and no temporary file left behind.
mkdir -p Many
for i in $(seq 200); do cp Badges/member-6.5.qbd "Many/member $i.qbd"; done
cp -r Badges/graphics Many/
"${wine_run[@]}" "$qbd_exe" convert Many --out-dir many-out -j 1 >/dev/null 2>interrupt.txt &
runner=$!
for _ in $(seq 600); do
  [ -n "$(ls many-out 2>/dev/null | head -1)" ] && break
  sleep 0.1
done
# The Windows program itself, not the shell that started Wine.
program=$(pgrep -f 'qbd.exe convert Many' | tail -1 || true)
[ -n "$program" ] && kill -INT "$program"
status=0
wait "$runner" || status=$?
leftovers=$(find many-out -name '*.tmp*' -o -name '.*' -type f | wc -l)
if [ "$status" = 130 ] && [ "$leftovers" = 0 ]; then
  pass "Ctrl-C: exit 130, no temporary file, $(ls many-out | wc -l) of 200 converted"
else
  fail "Ctrl-C: exit $status, $leftovers temporary files; $(tr -d '\r' <interrupt.txt | tail -2)"
fi
cd "$here"

# The window: open a sample, Convert (Return), accept the proposed name in
# the save dialog (Return), and find the document it wrote.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  cp -r samples "$work/Window"
  window_log=$work/window.txt
  status=0
  scripts/windows/window-check.sh "$work/Window/staff-6.2.qbd" "${screenshot:-$work/window.png}" \
    >"$window_log" 2>&1 || status=$?
  written=$(find "$work/Window" -maxdepth 1 -name 'staff-6.2*7*.qbd' | head -1)
  if [ "$status" = 0 ] && [ -n "$written" ] && "$linux_qbd" verify --strict "$written" >/dev/null; then
    pass "qbd-gui.exe converted staff-6.2.qbd to $(basename "$written"), which verifies"
  else
    fail "qbd-gui.exe: $(tail -3 "$window_log")"
  fi
else
  echo "skipped: the window under Wine needs Xvfb and xdotool"
fi

# The zip as a Windows user unpacks it: plain Wine, no paths into the build's
# prefix, so a DLL or plugin the zip lacks shows.
zip=$(scripts/windows/package.sh | sed -n 's/^== \(dist\/[^:]*\.zip\):.*/\1/p')
mkdir -p "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$here/$zip")
packed=$(find "$work/unpacked" -name qbd.exe | head -1)
# The folder holds a text file, so the exit status is 1 here as on Linux.
(cd "$work" && env -u WINEPATH WINEDEBUG=-all wine "$packed" convert "Ärzte Büro" --out-dir zip-out \
   --html zip-report.html >/dev/null 2>&1) || true
if [ -s "$work/zip-report.html" ] && diff -r "$work/linux-out" "$work/zip-out" >/dev/null 2>&1; then
  pass "the unpacked $zip converts with a report, as the build does"
else
  fail "the unpacked $zip: qbd.exe convert --html did not write its report and documents"
fi

if [ "$failures" -gt 0 ]; then
  echo "== $failures Windows checks failed" >&2
  exit 1
fi
echo "== every Windows check passed"

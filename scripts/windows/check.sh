#!/usr/bin/env bash
# Checks the Windows build under Wine, as .ci/run does when the dependency
# cache exists (scripts/windows/deps.sh):
#   1. builds everything for Windows (the windows preset, in build-windows/);
#   2. runs every test suite under Wine through CTest: the core's, qbd's, the
#      end-to-end runs, the window's and the fuzz corpora's replay;
#   3. runs qbd.exe as a user runs it, from drive C: of the Wine prefix: the
#      samples and a folder of them converted to the same bytes as the Linux
#      build writes, verify, a missing picture, Ctrl-C;
#   4. stress: a folder of 200 layouts converted 20 times by qbd.exe, and 10
#      times by qbd-gui.exe's "Convert layouts" under Xvfb, each time without
#      a crash and to the bytes the Linux build writes;
#   5. opens qbd-gui.exe under Xvfb, converts a sample with the keyboard and
#      checks the document it wrote;
#   6. draws the samples' cards from drive C: and compares them with the Linux
#      build's pixels;
#   7. converts from the unpacked zip with plain Wine, and draws its cards;
#   8. installs, upgrades and removes the MSI package (msi-check.sh).
#   scripts/windows/check.sh [--screenshot OUT.png]
# Wine is not Windows: what passes here ran through Wine's implementation of
# the Windows API. WINEPREFIX names the Wine prefix (default ~/.wine).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
screenshot=""
layouts_screenshot=""
if [ "${1:-}" = --screenshot ]; then screenshot=$(realpath -m "$2"); fi
# --screenshot OUT.png keeps the screenshot of "Convert QBD" after its
# conversion, and OUT-layouts.png the one of "Convert layouts" after its last
# stress run.
if [ -n "$screenshot" ]; then layouts_screenshot=${screenshot%.png}-layouts.png; fi

# Xvfb, xdotool and ImageMagick drive and look at the window and the cards;
# without them the checks that need them would not run.
QBD_WITH_SCREENSHOT=1 scripts/install-deps.sh
prefix=$(scripts/windows/deps.sh --ready | sed -n 's/^QBD_WINDOWS_PREFIX=//p')
export QBD_WINDOWS_PREFIX=$prefix
export WINEPREFIX=${WINEPREFIX:-$HOME/.wine}
wine_run=("$here/scripts/windows/wine-run.sh" "$prefix")
# A crash under Wine starts winedbg, which prints the backtrace and may then
# hang with the program: each run of a stress has its bound.
bounded=(timeout --kill-after=10 60)
failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
whole=$SECONDS
timed() { echo "== $1: $((SECONDS - started)) s"; }

started=$SECONDS
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake --preset windows "${launcher[@]}" >/dev/null
cmake --build build-windows
timed "built for Windows"

# Wine makes its prefix on first use; doing it once here keeps that out of
# the first test's time.
"${wine_run[@]}" cmd /c exit 0 >/dev/null 2>&1 || true

# Wine's processes mostly wait on the Wine server: more suites at once than
# cores pays.
started=$SECONDS
jobs=$(($(nproc) * 2))
ctest_log=$(mktemp)
if ctest --preset windows -j "$jobs" --timeout 600 >"$ctest_log" 2>&1; then
  pass "every test suite under Wine"
else
  cat "$ctest_log"
  fail "the test suites under Wine: $(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$ctest_log" | tr '\n' ' ')"
fi
grep -E '^ *[0-9]+/[0-9]+ Test' "$ctest_log" | sed 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: /   /' || true
rm -f "$ctest_log"
timed "test suites under Wine (ctest -j $jobs)"

# The Linux build writes the bytes to compare with.
linux_qbd=$here/build/bin/qbd
if [ ! -x "$linux_qbd" ]; then
  cmake --preset release >/dev/null && cmake --build build --target qbd
fi
qbd_exe=$here/build-windows/bin/qbd.exe

# The user's folder on drive C: (the profile's own folder, not Desktop, which
# Wine links to the Linux home).
profile_win=$("${wine_run[@]}" cmd /c echo %USERPROFILE% 2>/dev/null | tr -d '\r')
profile=$(winepath -u "$profile_win" 2>/dev/null)
[ -d "$profile" ] || { echo "check.sh: no profile folder on drive C: ($profile_win)" >&2; exit 1; }
work=$(mktemp -d "$profile/QBD check.XXXXXX")
work_win="$profile_win\\$(basename "$work")"
trap 'rm -rf "$work"' EXIT
# c PATH: PATH below the work folder as qbd.exe sees it (C:\...).
c() { local p=$1; echo "$work_win\\${p//\//\\}"; }
cp -r samples "$work/Badges"
cd "$work"
started=$SECONDS

# One document at a time, and a folder as a batch.
for layout in Badges/*.qbd; do
  name=$(basename "$layout" .qbd)
  "$linux_qbd" convert "$layout" -o "linux-$name.qbd" >/dev/null
  if "${wine_run[@]}" "$qbd_exe" convert "$(c "$layout")" -o "$(c "windows-$name.qbd")" >/dev/null &&
     cmp -s "linux-$name.qbd" "windows-$name.qbd"; then
    pass "qbd.exe convert $(c "$layout"): the same bytes as on Linux"
  else
    fail "qbd.exe convert $(c "$layout"): not the same bytes as on Linux"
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
"${wine_run[@]}" "$qbd_exe" convert "$(c "Ärzte Büro")" --out-dir "$(c windows-out)" >/dev/null 2>&1 || status=$?
if [ "$status" = "$linux_status" ] && [ "$(find windows-out -type f | wc -l)" = 3 ] && diff -r linux-out windows-out; then
  pass "qbd.exe convert of a folder with names in other languages: the same three documents as on Linux"
else
  fail "qbd.exe convert $(c "Ärzte Büro") --out-dir: exit $status (Linux: $linux_status), not the same documents as on Linux"
fi
if out=$("${wine_run[@]}" "$qbd_exe" verify --strict "$(c windows-out)" 2>&1); then
  pass "qbd.exe verify --strict: $(echo "$out" | tr -d '\r' | head -1)"
else
  fail "qbd.exe verify --strict $(c windows-out): $out"
fi

# A missing picture: the documented message and exit status 1, nothing written.
mkdir -p Missing/graphics
cp Badges/staff-6.2.qbd Missing/
cp Badges/graphics/logo.png Missing/graphics/
status=0
err=$("${wine_run[@]}" "$qbd_exe" convert "$(c Missing/staff-6.2.qbd)" -o "$(c Missing/new.qbd)" 2>&1 >/dev/null) ||
  status=$?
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
"${wine_run[@]}" "$qbd_exe" convert "$(c Many)" --out-dir "$(c many-out)" -j 1 >/dev/null 2>interrupt.txt &
runner=$!
for _ in $(seq 600); do
  [ -n "$(ls many-out 2>/dev/null | head -1)" ] && break
  sleep 0.1
done
# The Windows program itself, not the shell that started Wine.
program=$(pgrep -f 'qbd.exe convert .*Many' | tail -1 || true)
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
timed "qbd.exe as a user runs it"

# Stress: a folder of 200 layouts, copies of the samples under other names in
# subfolders named in other languages, each with its graphics folder.
started=$SECONDS
stress=$work/Stress
folders=("Badges" "Badges/Ärzte Büro" "Badges/Klasse 5ä/Gruppe Ø" "Badges/訪問者" "Badges/Сотрудники")
names=("Karte" "Mitarbeiter ß" "Mitglied Ø" "訪問者カード" "Пропуск")
for k in "${!folders[@]}"; do
  mkdir -p "$stress/${folders[$k]}"
  cp -r samples/graphics "$stress/${folders[$k]}/"
  for i in $(seq 40); do
    sample=$(ls samples/*.qbd | sed -n "$((i % 3 + 1))p")
    cp "$sample" "$stress/${folders[$k]}/${names[$k]} $(printf %03d "$i") $(basename "$sample")"
  done
done
stress_win="$work_win\\Stress"
layouts=$(find "$stress/Badges" -name '*.qbd' | wc -l)
linux_status=0
"$linux_qbd" convert "$stress/Badges" --out-dir "$stress/Linux" --html "$stress/linux.html" --force >/dev/null 2>&1 ||
  linux_status=$?
crashes=0 failed_runs=0
for run in $(seq 20); do
  rm -f "$stress/r.html"
  status=0
  "${bounded[@]}" "${wine_run[@]}" "$qbd_exe" convert "$stress_win\\Badges" --out-dir "$stress_win\\Out" \
    --html "$stress_win\\r.html" --force >"$stress/stdout.txt" 2>"$stress/stderr.txt" || status=$?
  problem=""
  [ "$status" = 124 ] && problem="still running after 60 s (a run takes seconds)"
  if grep -q 'Unhandled\|Backtrace:' "$stress/stderr.txt"; then
    crashes=$((crashes + 1))
    problem="${problem:+$problem; }crashed: $(grep -m1 'Unhandled' "$stress/stderr.txt" | tr -d '\r' || true)"
  fi
  [ "$status" = "$linux_status" ] || problem="${problem:+$problem; }exit $status (Linux: $linux_status)"
  [ -s "$stress/r.html" ] || problem="${problem:+$problem; }no report r.html"
  if ! diff -r "$stress/Linux" "$stress/Out" >/dev/null 2>&1; then
    problem="${problem:+$problem; }not the same documents as on Linux: $(diff -rq "$stress/Linux" "$stress/Out" 2>&1 |
      head -2 | tr '\n' ' ' || true)"
  fi
  if [ -n "$problem" ]; then
    failed_runs=$((failed_runs + 1))
    rm -rf "$stress/Out"  # the next run starts afresh; otherwise --force replaces every document
    cp "$stress/stderr.txt" "$stress/stderr-$run.txt"
    echo "   run $run: $problem; $(tr -d '\r' <"$stress/stderr.txt" | grep -v '^qbd: skipped' | tail -2 | tr '\n' ' ' || true)"
  fi
done
if [ "$failed_runs" = 0 ]; then
  pass "qbd.exe convert $stress_win\\Badges ($layouts layouts) 20 times: exit $linux_status, every report written, the same documents as on Linux"
else
  fail "qbd.exe convert $stress_win\\Badges ($layouts layouts): $failed_runs of 20 runs failed, $crashes of them crashed"
fi
timed "stress: qbd.exe, 20 runs"

# Stress: "Convert layouts" on the same folder, 10 times.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  started=$SECONDS
  window_log=$work/layouts-window.txt
  status=0
  scripts/windows/window-check.sh --layouts "$stress/Badges" "$stress/Linux" 10 "${layouts_screenshot:-$work/layouts-window.png}" \
    >"$window_log" 2>&1 || status=$?
  sed 's/^/   /' "$window_log"
  if [ "$status" = 0 ]; then
    pass "qbd-gui.exe \"Convert layouts\" on $stress_win\\Badges 10 times: no crash, the same documents as on Linux"
  else
    fail "qbd-gui.exe \"Convert layouts\" on $stress_win\\Badges: $(grep -c FAILED "$window_log" || true) of 10 runs failed"
  fi
  timed "stress: \"Convert layouts\", 10 runs"
fi

# The window: open a sample, Convert (Return), accept the proposed name in
# the save dialog (Return), and find the document it wrote.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  started=$SECONDS
  cp -r samples "$work/Window"
  window_log=$work/window.txt
  status=0
  scripts/windows/window-check.sh "$work/Window/staff-6.2.qbd" "${screenshot:-$work/window.png}" \
    >"$window_log" 2>&1 || status=$?
  written=$(find "$work/Window" -maxdepth 1 -name 'staff-6.2*7*.qbd' | head -1)
  if [ "$status" = 0 ] && [ -n "$written" ] && "$linux_qbd" verify --strict "$written" >/dev/null; then
    pass "qbd-gui.exe converted $(c Window/staff-6.2.qbd) to $(basename "$written"), which verifies"
  else
    fail "qbd-gui.exe \"Convert QBD\" on $(c Window/staff-6.2.qbd): $(tail -3 "$window_log")"
  fi
  timed "the window \"Convert QBD\""
else
  echo "skipped: the window under Wine needs Xvfb and xdotool"
fi

# The cards: qbd.exe render from drive C: draws the Linux build's pixels, and
# the cards of a report are drawn.
started=$SECONDS
if out=$(scripts/windows/render-check.sh "$linux_qbd" "$qbd_exe" "${wine_run[@]}" 2>&1); then
  pass "qbd.exe render of every sample from drive C:: the Linux build's pixels; the report's cards drawn"
else
  fail "qbd.exe render from drive C:: $(echo "$out" | tr -d '\r' | tail -3)"
fi
timed "the cards"

# The zip as a Windows user unpacks it: plain Wine, no paths into the build's
# prefix, so a DLL or plugin the zip lacks shows.
started=$SECONDS
zip=$(scripts/windows/package.sh | sed -n 's/^== \(dist\/[^:]*\.zip\):.*/\1/p')
mkdir -p "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$here/$zip")
packed=$(find "$work/unpacked" -name qbd.exe | head -1)
# The folder holds a text file, so the exit status is 1 here as on Linux.
(cd "$work" && env -u WINEPATH WINEDEBUG=-all wine "$packed" convert "$(c "Ärzte Büro")" --out-dir "$(c zip-out)" \
   --html "$(c zip-report.html)" >/dev/null 2>&1) || true
if [ -s "$work/zip-report.html" ] && diff -r "$work/linux-out" "$work/zip-out" >/dev/null 2>&1; then
  pass "the unpacked $zip converts with a report, as the build does"
else
  fail "the unpacked $zip: qbd.exe convert --html did not write its report and documents"
fi
if out=$(env -u WINEPATH WINEDEBUG=-all scripts/windows/render-check.sh "$linux_qbd" "$packed" 2>&1); then
  pass "the unpacked $zip draws the Linux build's pixels"
else
  fail "the unpacked $zip draws its cards: $(echo "$out" | tr -d '\r' | tail -3)"
fi
timed "the unpacked zip"

# The MSI package beside the zip: installed, upgraded and removed under Wine.
started=$SECONDS
if out=$(scripts/windows/msi-check.sh "$linux_qbd" 2>&1); then
  pass "the MSI package: $(echo "$out" | grep -c '^ok:') checks"
else
  echo "$out" | grep -v '^ok:' >&2
  fail "the MSI package: $(echo "$out" | grep -c '^FAILED') checks failed"
fi
timed "the MSI package"

echo "== the Windows checks took $((SECONDS - whole)) s"
if [ "$failures" -gt 0 ]; then
  echo "== $failures Windows checks failed" >&2
  exit 1
fi
echo "== every Windows check passed"

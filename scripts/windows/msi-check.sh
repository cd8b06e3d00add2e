#!/usr/bin/env bash
# Checks the Windows Installer package under Wine, as an administrator and a
# user meet it, in a Wine prefix of its own (made in a temporary folder and
# removed at the end):
#   1. an older package (made here from the same files, with a lower version
#      and one file more), then dist/'s package over it: one installation
#      remains, with the new files only;
#   2. per machine, silently: the files, the registry (the .qbd type, the
#      folder's "Convert layouts…", the "Apps & features" entry), the
#      Start-menu shortcut; "start staff-6.2.qbd" opens Convert QBD with that
#      layout under Xvfb, and converting it there writes the 7.0 document; the
#      folder's command opens "Convert layouts"; the installed qbd.exe writes
#      the same bytes as the Linux build; PATH only with ADDLOCAL;
#   3. uninstalled silently: nothing of it left (files, registry, shortcut);
#   4. the same per user, without touching the machine's folders or keys.
#   scripts/windows/msi-check.sh [LINUX_QBD]
# LINUX_QBD is the Linux build's qbd (build/bin/qbd by default). The package
# and its staged files come from scripts/windows/package.sh, run here when
# dist/ has no package. Each check prints "ok: ..." or "FAILED: ..."; the exit
# status is 1 if any failed. Wine is not Windows: what passes here passed
# through Wine's own msiexec and shell.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=save-dialog.sh
. "$here/scripts/windows/save-dialog.sh"
cd "$here"
started=$SECONDS
linux_qbd=$(realpath -m "${1:-build/bin/qbd}")
[ -x "$linux_qbd" ] || { echo "msi-check.sh: no Linux qbd at $linux_qbd: cmake --preset release && cmake --build --preset release" >&2; exit 2; }
for tool in wine wineserver Xvfb xdotool import wixl msiinfo; do
  command -v "$tool" >/dev/null || { echo "msi-check.sh: $tool is missing" >&2; exit 2; }
done

version=$(sed -n 's/^project(qbdconvert VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=qbdconvert-$version-windows-x64
msi=$here/dist/$name.msi
stage=$here/build-windows/dist/$name
if [ ! -f "$msi" ] || [ ! -d "$stage" ]; then scripts/windows/package.sh >/dev/null; fi

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
note() { echo "note: $*"; }
# check WHAT COMMAND...: ok or FAILED, by COMMAND's status; a failure
# shows what COMMAND said.
check() {
  local what=$1 said
  shift
  if said=$("$@" 2>&1); then pass "$what"; else fail "$what${said:+ ($said)}"; fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/qbd-msi-check.XXXXXX")
xvfb_pid=""
cleanup() {
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all
# No Mono or Gecko prompts, no menu entries or file types of the Linux
# desktop made from the Windows ones, and no debugger waiting on a crash.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
unset WINEPATH WINEQT_PLUGIN_PATH

# wait_for SECONDS WHAT COMMAND...: runs COMMAND every tenth of a second
# until it succeeds; 1 after SECONDS.
wait_for() {
  local seconds=$1
  shift 2
  for _ in $(seq $((seconds * 10))); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# stop_gui: ends the Wine session, and the window with it (a signal to one
# Wine process makes it crash instead).
stop_gui() { wineserver -k 2>/dev/null || true; timeout 30 wineserver -w || true; }

displayfile=$work/display
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb_pid=$!
wait_for 10 "Xvfb" test -s "$displayfile" || { echo "msi-check.sh: Xvfb did not start" >&2; exit 2; }
export DISPLAY=":$(head -n1 "$displayfile")"

wineboot -i >/dev/null 2>&1
timeout 60 wineserver -w || { echo "msi-check.sh: Wine's new prefix still busy after 60 s" >&2; exit 2; }
drive=$WINEPREFIX/drive_c
user=$(id -un)
profile=$drive/users/$user
[ -d "$profile" ] || { echo "msi-check.sh: Wine made no profile $profile" >&2; exit 2; }
windows_path() { local p=${1#"$drive"/}; p=${p//\//\\}; echo "C:\\$p"; }
echo "== a fresh Wine prefix in $((SECONDS - started)) s"

# The packages, and the layouts as a user keeps them.
cp "$msi" "$drive/$name.msi"
old_version=0.9.0
old_stage=$work/old-stage
cp -r "$stage" "$old_stage"
echo "qbdconvert $old_version" >"$old_stage/README-Windows.txt"
echo "only in $old_version" >"$old_stage/only-in-$old_version.txt"
scripts/windows/make-msi.sh "$old_stage" "$old_version" "$drive/qbdconvert-$old_version.msi" 2>/dev/null
new_msi='C:\'$name.msi
old_msi='C:\'qbdconvert-$old_version.msi
badges=$profile/Documents/Badges
mkdir -p "$badges"
cp -r samples/. "$badges/"

# msiexec ARGUMENT...: as the administrator's deployment runs it, silently;
# run_bat LINES: command lines as cmd.exe runs them, for an empty value
# ("ALLUSERS=""") that Wine's argument quoting does not hand on.
msiexec() { wine msiexec "$@" >/dev/null 2>&1; }
run_bat() {
  local status=0
  printf '%s\n' "$1" | sed 's/$/\r/' >"$drive/msi-check.bat"
  wine cmd /c 'C:\msi-check.bat' >/dev/null 2>&1 || status=$?
  rm -f "$drive/msi-check.bat"
  return $status
}
# reg_value KEY [NAME]: the data of one value (the default one without NAME),
# read from "reg export", whose UTF-16 keeps every character ("reg query"
# prints in the console's code page); numbers in decimal.
reg_value() {
  rm -f "$drive/msi-check.reg"
  wine reg export "$1" 'C:\msi-check.reg' /y >/dev/null 2>&1 || { echo "reg export $1 failed"; return 1; }
  python3 - "$drive/msi-check.reg" "${2-}" <<'PY'
import re, sys
text = open(sys.argv[1], "rb").read().decode("utf-16").replace("\\\r\n  ", "").replace("\\\n  ", "")
section = text.split("\n[", 2)[1].split("\n", 1)[1]
wanted = "@" if sys.argv[2] == "" else '"' + sys.argv[2].replace("\\", "\\\\").replace('"', '\\"') + '"'
for line in section.splitlines():
    name, _, data = line.strip().partition("=")
    if name.lower() != wanted.lower():
        continue
    if data.startswith('"'):
        print(re.sub(r'\\(.)', r'\1', data[1:-1]))
    elif data.startswith("dword:"):
        print(int(data[6:], 16))
    else:
        raw = bytes(int(b, 16) for b in data.split(":", 1)[1].replace(",", " ").split())
        print(raw.decode("utf-16-le").rstrip("\0"))
    sys.exit(0)
sys.exit(1)
PY
  local status=$?
  rm -f "$drive/msi-check.reg"
  return $status
}
# has_value KEY NAME|"" EXPECTED: the value is EXPECTED exactly.
has_value() {
  local got
  if ! got=$(reg_value "$1" "$2"); then echo "no such value"; return 1; fi
  [ "$got" = "$3" ] || { echo "it is \"$got\""; return 1; }
}
no_key() { ! wine reg query "$1" >/dev/null 2>&1; }
uninstall_keys() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | tr -d '\r' | grep -o '{[0-9A-F-]*}$' |
    while read -r code; do
      if [ "$(reg_value "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" DisplayName)" = qbdconvert ]; then echo "$code"; fi
    done
}
machine_path() { reg_value 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' Path; }
user_path() { reg_value 'HKCU\Environment' Path || true; }
# same_files DIR: DIR holds exactly the staged files, byte for byte.
same_files() { diff -rq "$stage" "$1" >/dev/null 2>&1; }
# carries ICON EXE: each image of ICON is in EXE, and so is its version
# information (VS_VERSION_INFO, in UTF-16).
carries() {
  python3 - "$1" "$2" "$version" <<'PY'
import struct, sys
ico, exe = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
count = struct.unpack_from("<H", ico, 4)[0]
images = [struct.unpack_from("<II", ico, 6 + 16 * i + 8) for i in range(count)]
version = ("ProductVersion\0" + sys.argv[3]).encode("utf-16-le")
sys.exit(0 if all(ico[o:o + n] in exe for n, o in images)
         and "VS_VERSION_INFO".encode("utf-16-le") in exe and version in exe else 1)
PY
}
# What the prefix holds, to compare after an uninstallation: the files
# outside Windows' own folder (but Windows Installer's cache in it) and the
# users' temporary files, and the registry's lines that could name the
# programs. Wine's Start-menu folders are Wine's own.
snapshot() {
  timeout 60 wineserver -w || fail "Wine still busy after 60 s before the snapshot \"$1\""
  (cd "$drive" && find . \( -path ./windows -o -path ./users/"$user"/Temp -o -path ./users/"$user"/Documents/Badges \) -prune -o -print
   if [ -d windows/Installer ]; then find ./windows/Installer; fi) | LC_ALL=C sort >"$work/$1.files"
  cat "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" | grep -aiE 'qbd|quorbi' | LC_ALL=C sort >"$work/$1.registry" || true
}
# installer_folders: the lines of left_over but the folders that Windows
# Installer makes for itself and keeps, as Windows does (its cache, and the
# per-user programs' folder).
installer_folders() {
  grep -vxF -e ./windows/Installer -e ./users/"$user"/AppData/Local/Programs \
    -e ./users/"$user"/AppData/Roaming/Microsoft/Installer || true
}
# left_over BEFORE AFTER: what AFTER has that BEFORE had not.
left_over() {
  comm -13 "$work/$1.files" "$work/$2.files"
  comm -13 "$work/$1.registry" "$work/$2.registry"
}

# --- 1. an older version, then this one over it ----------------------------
snapshot clean
install_dir='C:\Program Files\qbdconvert\'
path_before=$(machine_path)
if msiexec /i "$old_msi" /qn; then pass "installs qbdconvert $old_version silently"; else fail "msiexec /i qbdconvert-$old_version.msi /qn"; fi
program_files=$drive/Program\ Files/qbdconvert
check "qbdconvert $old_version has its own file" test -f "$program_files/only-in-$old_version.txt"
# PATH: off by default, on with ADDLOCAL.
if [[ "$(machine_path)" != *qbdconvert* ]]; then pass "PATH is left alone by default"; else fail "PATH names qbdconvert without ADDLOCAL: $(machine_path)"; fi
if msiexec /i "$old_msi" /qn ADDLOCAL=PathEntry && [[ "$(machine_path)" == *"$install_dir"* ]]; then
  pass "ADDLOCAL=PathEntry puts $install_dir on the system's PATH"
else fail "ADDLOCAL=PathEntry: the system's PATH is $(machine_path)"; fi

if msiexec /i "$new_msi" /qn; then pass "installs $name.msi silently over $old_version"; else fail "msiexec /i $name.msi /qn over $old_version"; fi
codes=$(uninstall_keys)
if [ "$(echo "$codes" | grep -c .)" = 1 ]; then pass "one \"Apps & features\" entry after the upgrade"
else fail "after the upgrade, the entries of qbdconvert are: ${codes:-none}"; fi
code=$(echo "$codes" | head -n1)
arp="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code"
check "the entry says version $version" has_value "$arp" DisplayVersion "$version"
if same_files "$program_files"; then pass "C:\\Program Files\\qbdconvert holds the new files, and only them"
else fail "C:\\Program Files\\qbdconvert differs from the staged files (after the upgrade from $old_version)"; fi
if [[ "$(machine_path)" == *"$install_dir"* ]]; then pass "the upgrade keeps qbd.exe on the PATH"
else
  note "Wine's msiexec does not carry the PathEntry feature over to the new version (Windows Installer does): ADDLOCAL=PathEntry again"
  msiexec /i "$new_msi" /qn ADDLOCAL=PathEntry
  check "ADDLOCAL=PathEntry on the new version" test -n "$(machine_path | grep -F "$install_dir")"
fi
# A new session reads the environment from the registry, as a new logon
# does. Wine's cmd stops looking at an empty entry of PATH, which Wine's own
# msiexec leaves (";;") when it takes a part off: the batch drops those.
stop_gui
run_bat "set PATH=%PATH:;;=;%
cd /d C:\\
qbd --version >C:\\qbd-version.txt 2>&1" || true
by_name=$(tr -d '\r' <"$drive/qbd-version.txt" 2>/dev/null || true)
rm -f "$drive/qbd-version.txt"
if [[ "$by_name" == "qbd $version" ]]; then pass "qbd runs by its name in a Command Prompt of a new session"
else fail "qbd --version by its name in a new session's Command Prompt said \"$by_name\""; fi

# --- 2. per machine --------------------------------------------------------
gui="${install_dir}qbd-gui.exe"
classes='HKLM\Software\Classes'
for pair in "DisplayName=qbdconvert" "Publisher=qbdconvert developers" "UninstallString=MsiExec.exe /X$code"; do
  check "Apps & features: ${pair%%=*} is \"${pair#*=}\"" has_value "$arp" "${pair%%=*}" "${pair#*=}"
done
location=$(reg_value "$arp" InstallLocation || true)
if [ "$location" = "$install_dir" ]; then pass "Apps & features: InstallLocation is \"$install_dir\""
else note "Apps & features: Wine's msiexec writes InstallLocation \"$location\" (the package sets ARPINSTALLLOCATION to $install_dir)"; fi
size=$(reg_value "$arp" EstimatedSize || true)
if [ -n "$size" ] && [ "$((size))" -gt 0 ]; then pass "Apps & features: a size of $((size)) KB"
else note "Apps & features: Wine's msiexec writes EstimatedSize $size (Windows Installer computes it from the files)"; fi
product_key=$(wine reg query 'HKLM\Software\Classes\Installer\Products' 2>/dev/null | tr -d '\r' | grep -i 'Products\\' |
  while read -r key; do [ "$(reg_value "$key" ProductName)" = qbdconvert ] && echo "$key"; done | head -n1)
icon=$(reg_value "$product_key" ProductIcon 2>/dev/null || true)
if [ -n "$icon" ] && [ -f "$drive/$(echo "${icon#C:\\}" | tr '\\' /)" ]; then pass "Apps & features: the icon ($icon)"
else fail "Apps & features: no product icon (\"$icon\")"; fi
check ".qbd is qbdconvert.Layout" has_value "$classes\\.qbd" "" qbdconvert.Layout
check ".qbd's content type" has_value "$classes\\.qbd" "Content Type" application/x-quorbi-badge
check "qbdconvert.Layout's description" has_value "$classes\\qbdconvert.Layout" "" "QBD badge layout"
check "qbdconvert.Layout's icon is qbd-gui.exe's second" has_value "$classes\\qbdconvert.Layout\\DefaultIcon" "" "\"$gui\",1"
check "Open runs qbd-gui.exe \"%1\"" has_value "$classes\\qbdconvert.Layout\\shell\\open\\command" "" "\"$gui\" \"%1\""
check "folders' menu: \"Convert layouts…\"" has_value "$classes\\Directory\\shell\\qbdconvert.ConvertLayouts" "" "Convert layouts…"
check "folders' menu runs qbd-gui.exe \"%1\"" has_value "$classes\\Directory\\shell\\qbdconvert.ConvertLayouts\\command" "" "\"$gui\" \"%1\""
# Windows puts a per-machine shortcut into the common Start menu; Wine's
# msiexec into the installing user's.
shortcut=""
for menu in "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs" "$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"; do
  if [ -f "$menu/Convert QBD.lnk" ]; then shortcut=$menu/Convert\ QBD.lnk; fi
done
if [ -n "$shortcut" ] && grep -aq 'qbd-gui.exe' "$shortcut"; then pass "Start menu: \"Convert QBD\" to qbd-gui.exe ($(windows_path "$shortcut"))"
else fail "Start menu: no \"Convert QBD\" shortcut to qbd-gui.exe"; fi
check "qbd.exe carries the application icon and version $version" carries packaging/windows/qbd.ico "$program_files/qbd.exe"
check "qbd-gui.exe carries the application icon and version $version" carries packaging/windows/qbd.ico "$program_files/qbd-gui.exe"
check "qbd-gui.exe carries the .qbd type's icon" carries packaging/windows/qbd-layout.ico "$program_files/qbd-gui.exe"

# qbd.exe from where it was installed, on a layout in the user's folder.
"$linux_qbd" convert samples/staff-6.2.qbd -o "$work/linux.qbd" >/dev/null
if (cd "$badges" && wine "$(windows_path "$program_files/qbd.exe")" convert 'staff-6.2.qbd' -o 'windows.qbd' >/dev/null 2>&1) &&
   cmp -s "$work/linux.qbd" "$badges/windows.qbd"; then
  pass "the installed qbd.exe writes the Linux build's bytes for staff-6.2.qbd"
else fail "the installed qbd.exe: staff-6.2.qbd converted differs from the Linux build's (or failed)"; fi
rm -f "$badges/windows.qbd"

# The file type, as Explorer's double-click asks for it: "start" goes through
# ShellExecute and the Open verb. Converting with the keyboard, as
# window-check.sh does, shows that the window holds that layout.
# launch PROGRAM ARGUMENT...: starts a window's program under Wine, apart
# from this shell (so that the end of the session is no job of its own), its
# messages in gui.log; crashed: what gui.log says of a crash, if anything.
launch() { (wine "$@" >"$work/gui.log" 2>&1 &); }
crashed() {
  local line
  line=$(grep -m1 -a 'Unhandled' "$work/gui.log" 2>/dev/null || true)
  if [ -n "$line" ]; then echo ": the program crashed: $line"; fi
}
window_id() { xdotool search --name "^$1\$" | head -n1; }
one_window() { [ -n "$(window_id "$1")" ]; }
# window_or_crash NAME: the window is there, or the program has crashed (the
# wait ends either way; one_window tells which).
has_crashed() { [ -n "$(crashed)" ]; }
window_or_crash() { one_window "$1" || has_crashed; }
layout="$badges/staff-6.2.qbd"
launch start "$(windows_path "$layout")"
if wait_for 120 "" window_or_crash "Convert QBD" && one_window "Convert QBD"; then
  pass "\"start staff-6.2.qbd\" opens the window \"Convert QBD\""
  mkdir -p "$here/shots"
  sleep 2  # the first paint, and the identification of the layout
  import -window "$(window_id "Convert QBD")" "$work/opened.png" 2>/dev/null || true
  xdotool windowfocus "$(window_id "Convert QBD")" 2>/dev/null || true
  xdotool key Return
  if wait_for 60 "" save_dialog; then
    sleep 1
    xdotool windowfocus "$(save_dialog)" 2>/dev/null || true
    xdotool key Return
    if wait_for 120 "" sh -c "ls '$badges'/*7.0*.qbd"; then pass "... with that layout: Convert there writes $(basename "$(ls "$badges"/*7.0*.qbd | head -n1)") beside it"
    else fail "Convert in the window opened by \"start\" wrote no 7.0 document beside the layout"; fi
  else fail "Convert in the window opened by \"start\" showed no save dialog"; fi
  sleep 1
  import -window root "$work/converted.png" 2>/dev/null || true
else
  fail "\"start staff-6.2.qbd\" opened no window \"Convert QBD\" in 120 s$(crashed) (the screen: shots/msi-check-start.png)"
  mkdir -p "$here/shots" && import -window root "$here/shots/msi-check-start.png" 2>/dev/null || true
fi
stop_gui
rm -f "$badges"/*7.0*.qbd

# The Start-menu entry, as a click on it runs it.
if [ -n "$shortcut" ]; then
  launch start "$(windows_path "$shortcut")"
  if wait_for 120 "" window_or_crash "Convert QBD" && one_window "Convert QBD"; then pass "the Start-menu entry opens \"Convert QBD\""
  else fail "the Start-menu entry opened no \"Convert QBD\" in 120 s$(crashed)"; fi
  stop_gui
fi

# The folder's "Convert layouts…": its command (checked above) with a folder
# for "%1", as Explorer runs it.
launch "$gui" "$(windows_path "$badges")"
if wait_for 120 "" window_or_crash "Convert layouts" && one_window "Convert layouts"; then
  pass "qbd-gui.exe \"%1\" with a folder opens \"Convert layouts\""
  # The layouts are listed and checked on threads of their own, which end
  # within a few seconds for these three.
  wait_for 10 "" has_crashed || true
  if [ -z "$(crashed)" ]; then pass "... and lists the folder's layouts without crashing (10 s)"
  else fail "\"Convert layouts\" on a folder, after a while$(crashed)"; fi
else
  fail "qbd-gui.exe \"%1\" with a folder opened no \"Convert layouts\" in 120 s$(crashed) (the screen: shots/msi-check-folder.png)"
  mkdir -p "$here/shots" && import -window root "$here/shots/msi-check-folder.png" 2>/dev/null || true
fi
stop_gui

# --- 3. uninstalled --------------------------------------------------------
if msiexec /x "$new_msi" /qn; then pass "uninstalls silently"; else fail "msiexec /x $name.msi /qn"; fi
snapshot machine-removed
left=$(left_over clean machine-removed | installer_folders)
if [ -z "$left" ]; then pass "nothing left after the uninstallation (files, registry, shortcut)"
else fail "left after the uninstallation:"; echo "$left" | sed 's/^/    /'; fi
check "no \"Apps & features\" entry" test -z "$(uninstall_keys)"
check "no Start-menu shortcut" test ! -e "$shortcut"
path_now=$(machine_path)
if [ "$path_now" = "$path_before" ]; then pass "the system's PATH is as before"
elif [ "$(echo "$path_now" | sed 's/;*$//')" = "$(echo "$path_before" | sed 's/;*$//')" ]; then
  note "the system's PATH is as before but for the ';' that Wine's msiexec leaves at its end on each removal"
else fail "the system's PATH after the uninstallation: $path_now (before: $path_before)"; fi

# --- 4. per user -----------------------------------------------------------
suminfo=$(msiinfo suminfo "$msi" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
if [ -n "$suminfo" ] && [ $((suminfo & 8)) -ne 0 ]; then pass "the package asks for no administrator rights of its own (word count $suminfo)"
else fail "the package's word count ($suminfo) asks for elevation"; fi
# Windows installs per user with MSIINSTALLPERUSER=1 ALLUSERS=2; Wine's
# msiexec ignores MSIINSTALLPERUSER (and has every user be an administrator),
# so the per-user context is asked for here by an empty ALLUSERS.
note "Wine's msiexec does not honour MSIINSTALLPERUSER; per user is tested with ALLUSERS=\"\""
snapshot before-user
machine_path_before=$(machine_path)
if run_bat "msiexec /i $new_msi /qn ADDLOCAL=ALL ALLUSERS=\"\""; then pass "installs per user silently"; else fail "per-user msiexec /i"; fi
user_dir=$profile/AppData/Local/Programs/qbdconvert
user_install="$(windows_path "$user_dir")\\"
if same_files "$user_dir"; then pass "per user: the files in $user_install"; else fail "per user: $user_install differs from the staged files"; fi
check "per user: nothing in C:\\Program Files" test ! -e "$program_files"
check "per user: .qbd under HKEY_CURRENT_USER" has_value 'HKCU\Software\Classes\.qbd' "" qbdconvert.Layout
check "per user: Open runs the user's qbd-gui.exe" has_value 'HKCU\Software\Classes\qbdconvert.Layout\shell\open\command' "" "\"${user_install}qbd-gui.exe\" \"%1\""
check "per user: no machine-wide .qbd" no_key "$classes\\.qbd"
check "per user: Start menu of the user" test -f "$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Convert QBD.lnk"
if [[ "$(user_path)" == *"$user_install"* ]]; then pass "per user: the user's PATH names $user_install"; else fail "per user: the user's PATH is $(user_path)"; fi
check "per user: the system's PATH is unchanged" test "$(machine_path)" = "$machine_path_before"
if (cd "$badges" && wine "${user_install}qbd.exe" convert 'staff-6.2.qbd' -o 'user.qbd' >/dev/null 2>&1) && cmp -s "$work/linux.qbd" "$badges/user.qbd"; then
  pass "per user: qbd.exe writes the Linux build's bytes"
else fail "per user: qbd.exe's conversion differs from the Linux build's (or failed)"; fi
rm -f "$badges/user.qbd"
# Windows knows a product's context at uninstallation; Wine's msiexec needs
# to be told again.
if run_bat "msiexec /x $new_msi /qn ALLUSERS=\"\""; then pass "per user: uninstalls silently"; else fail "per-user msiexec /x"; fi
snapshot user-removed
left=$(left_over before-user user-removed | installer_folders)
if [ -z "$left" ]; then pass "per user: nothing left after the uninstallation"
else fail "per user: left after the uninstallation:"; echo "$left" | sed 's/^/    /'; fi
check "per user: the user's PATH no longer names qbdconvert" sh -c "! printf '%s' '$(user_path)' | grep -q qbdconvert"

if [ -f "$work/opened.png" ]; then
  mkdir -p "$here/shots"
  cp "$work/opened.png" "$here/shots/msi-start-staff-6.2.png"
  echo "== the window opened by \"start staff-6.2.qbd\": shots/msi-start-staff-6.2.png"
fi
echo "== msi-check.sh: $failures failed, in $((SECONDS - started)) s"
[ "$failures" -eq 0 ]

#!/usr/bin/env bash
# Runs a program of the Windows build under Wine, as CTest's emulator and the
# Windows checks do:  wine-run.sh PREFIX PROGRAM.exe [ARGUMENT...]
# PREFIX is the one scripts/windows/deps.sh filled. The program finds Qt's,
# the image libraries' and MinGW's DLLs, and Qt's plugins; Wine's own debug
# output is off, and QtTest and qDebug write to standard error rather than to
# the debugger channel that Wine hides. Wine passes Qt's variables only under
# its own prefix (WINEQT_...), so QT_QPA_PLATFORM is handed on that way, and
# QT_QPA_FONTDIR (the fonts of the offscreen platform, which has none of its
# own on Windows) in the Windows form of its path.
set -euo pipefail
prefix=$1
shift
mingw_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
windows_path() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }
WINEPATH="$(windows_path "$prefix/bin");$(windows_path "$mingw_runtime");$(windows_path /usr/x86_64-w64-mingw32/lib)"
export WINEPATH
export WINEDEBUG=${WINEDEBUG:--all}
# A crash ends the program at once, with its exception code as the exit
# status and Wine's "Unhandled page fault ..." line on standard error: no
# winedbg, which under load can hang with the program it was called for.
# (For a backtrace: WINEDLLOVERRIDES=mscoree,mshtml= wine-run.sh ...)
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}
export WINEQT_FORCE_STDERR_LOGGING=1
export WINEQT_PLUGIN_PATH
WINEQT_PLUGIN_PATH=$(windows_path "$prefix/plugins")
if [ -n "${QT_QPA_PLATFORM:-}" ]; then export WINEQT_QPA_PLATFORM=$QT_QPA_PLATFORM; fi
if [ -n "${QT_QPA_FONTDIR:-}" ]; then
  WINEQT_QPA_FONTDIR=$(windows_path "$QT_QPA_FONTDIR")
  export WINEQT_QPA_FONTDIR
fi
# Windows' dialog font, "MS Shell Dlg", is Tahoma, which Debian's Wine does
# not find in its own font folder (package fonts-wine): the font it takes
# instead makes every Qt line edit blank (the Source and Destination boxes
# drew no text). A copy in the prefix's Fonts folder is found; the prefix
# exists after its first run.
fonts=${WINEPREFIX:-$HOME/.wine}/drive_c/windows/Fonts
for font in tahoma.ttf tahomabd.ttf; do
  if [ -d "$fonts" ] && [ ! -e "$fonts/$font" ] && [ -f "/usr/share/wine/fonts/$font" ]; then
    cp "/usr/share/wine/fonts/$font" "$fonts/$font.$$" && mv "$fonts/$font.$$" "$fonts/$font"
  fi
done
exec wine "$@"

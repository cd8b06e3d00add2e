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
# Windows' own fonts (Tahoma for the dialog font "MS Shell Dlg", Arial for
# the sans-serif of "Convert QBD") are not in Debian's Wine, and with the
# font Wine takes instead every Qt line edit stays blank: the Source and
# Destination boxes drew no text. Once the prefix exists, Wine is told to
# draw each of them that its Fonts folder lacks with DejaVu Sans; the marker
# folder lets one run of many do it.
wine_prefix=${WINEPREFIX:-$HOME/.wine}
marker=$wine_prefix/.qbd-font-replacements
if [ -f "$wine_prefix/system.reg" ] && mkdir "$marker" 2>/dev/null; then
  for font in Tahoma Arial; do
    [ -e "$wine_prefix/drive_c/windows/Fonts/${font,,}.ttf" ] && continue
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /d 'DejaVu Sans' /f >/dev/null 2>&1 ||
      { rmdir "$marker"; break; }
  done
fi
exec wine "$@"

#!/usr/bin/env bash
# Builds qbd.exe and qbd-gui.exe for 64-bit Windows and packs them, with
# everything they load, into dist/qbdconvert-<version>-windows-x64.zip and
# the installer package dist/qbdconvert-<version>-windows-x64.msi
# (scripts/windows/make-msi.sh) from the same files:
#   scripts/windows/deps.sh          (once: Qt and the image libraries)
#   scripts/windows/package.sh
# Qt's windeployqt does not serve a cross build, so the DLLs are found here by
# following each program's and plugin's imports through the prefix and the
# MinGW runtime; what is copied is listed. Everything is stripped.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
started=$SECONDS

prefix=${QBD_WINDOWS_PREFIX:-$(scripts/windows/deps.sh | sed -n 's/^QBD_WINDOWS_PREFIX=//p' | tail -1)}
[ -d "$prefix/bin" ] || { echo "package.sh: no Windows prefix at '$prefix': run scripts/windows/deps.sh" >&2; exit 1; }
export QBD_WINDOWS_PREFIX=$prefix

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# QBD_SUPPORT_EMAIL: the address that ends the failure text (else the placeholder, with a warning).
source scripts/support-address.sh
support=$(qbd_support_address)
cmake --preset windows "${launcher[@]}" -DQBD_SUPPORT_EMAIL="$support" >/dev/null
cmake --build build-windows --target qbd qbd-gui

version=$(sed -n 's/^project(qbdconvert VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=qbdconvert-$version-windows-x64
stage=build-windows/dist/$name
rm -rf "$stage" && mkdir -p "$stage/platforms" "$stage/styles" "$stage/imageformats"

cp build-windows/bin/qbd.exe build-windows/bin/qbd-gui.exe "$stage/"
# The window's platform, and the offscreen one on which qbd draws the cards
# of its HTML reports.
cp "$prefix/plugins/platforms/qwindows.dll" "$prefix/plugins/platforms/qoffscreen.dll" "$stage/platforms/"
cp "$prefix/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
# The picture kinds Qt decodes for us beside our own PNG, JPEG and TIFF code.
for plugin in qgif qjpeg qtiff qwebp; do
  cp "$prefix/plugins/imageformats/$plugin.dll" "$stage/imageformats/"
done
# A read-me for Windows, with Windows' line ends, rather than the README
# whose pictures and Linux set-up the zip does not carry.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' packaging/windows/README-Windows.txt >"$stage/README-Windows.txt"
cp LICENSE "$stage/LICENSE.txt"
# The programs carry the card font, DejaVu Sans from fonts-dejavu-core, built
# in (src/render/CMakeLists.txt); its licence goes with them.
font_licence=/usr/share/doc/fonts-dejavu-core/copyright
[ -f "$font_licence" ] || { echo "package.sh: no $font_licence: install fonts-dejavu-core" >&2; exit 1; }
cp "$font_licence" "$stage/DejaVu-LICENSE.txt"

# Every DLL named in an import table, looked for where the build found it;
# the system's own DLLs are not in these folders and stay out.
mingw_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
search=("$prefix/bin" "$mingw_runtime" /usr/x86_64-w64-mingw32/lib)
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
pending=("$stage"/*.exe "$stage"/*/*.dll)
while [ ${#pending[@]} -gt 0 ]; do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  for dll in $(imports "$file"); do
    [ -e "$stage/$dll" ] && continue
    for folder in "${search[@]}"; do
      if [ -f "$folder/$dll" ]; then
        cp "$folder/$dll" "$stage/$dll"
        pending+=("$stage/$dll")
        break
      fi
    done
  done
done

find "$stage" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

mkdir -p dist
zip=dist/$name.zip
rm -f "$zip"
# The same files give the same zip: names in order, one time stamp.
(cd "$(dirname "$stage")" && find "$name" -type f | LC_ALL=C sort >files.txt &&
   cmake -E tar cf "$here/$zip" --format=zip --mtime=2026-01-01 --files-from=files.txt && rm files.txt)

# One folder at the top, so that unpacking never spills files.
tops=$(cmake -E tar tf "$zip" | cut -d/ -f1 | sort -u)
[ "$tops" = "$name" ] || { echo "package.sh: $zip holds more than the folder $name at its top: $tops" >&2; exit 1; }

msi=dist/$name.msi
scripts/windows/make-msi.sh "$stage" "$version" "$msi"

echo "== $zip: $(du -h "$zip" | cut -f1) ($(du -sh "$stage" | cut -f1) unpacked), in $((SECONDS - started)) s:"
(cd "$stage" && find . -type f | LC_ALL=C sort | sed 's|^\./|  |')
echo "== $msi: $(du -h "$msi" | cut -f1)"
# Said again at the end, where it is seen.
qbd_support_address >/dev/null

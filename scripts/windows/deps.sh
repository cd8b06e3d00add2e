#!/usr/bin/env bash
# Builds, once, what qbdconvert needs to be cross-built for 64-bit Windows:
# libjpeg-turbo, libpng and libtiff, then Qt's base (Core, Gui, Widgets, Test,
# the windows platform plugin) and Qt's extra image plugins (TIFF, WebP), all
# from Debian's own source packages, with Debian's MinGW-w64 (posix threads)
# and Debian's host Qt of the same version for Qt's build tools.
#
# Everything lands in a cache outside the repository, named by a hash of the
# recipe below (the source versions and the options of each build), the
# toolchain file, the compiler and the host Qt:
#   ${QBD_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qbdconvert/windows-<hash>}
# A second run finds the cache complete and only prints its prefix. An
# interrupted run goes on where it stopped.
#
# Installs the Debian packages it needs (as root or through sudo), and adds
# deb-src entries beside the machine's own deb entries when apt has none,
# since the libraries come from `apt-get source`.
#
# Prints the prefix on its last line: QBD_WINDOWS_PREFIX=<path>.
#
#   scripts/windows/deps.sh --ready   only says whether the cache is complete:
#                                     prints the line above and exits 0, or
#                                     says what is missing and exits 1; it
#                                     installs and builds nothing.
#   scripts/windows/deps.sh --key     prints the recipe key (installs the
#                                     packages the key depends on first).
#   scripts/windows/deps.sh --from ARCHIVE_OR_FOLDER
#                                     fills the cache from a prebuilt archive
#                                     instead of building: the archive must be
#                                     windows-<key>.tar.xz for this recipe's
#                                     key (in a folder, that name is looked
#                                     for), and its sha256 must be the one
#                                     scripts/windows/deps.sha256 pins for the
#                                     key. Exits 1 with the reason otherwise;
#                                     builds nothing.
#   scripts/windows/deps.sh --pack FOLDER
#                                     packs a complete cache as
#                                     FOLDER/windows-<key>.tar.xz and prints
#                                     the line to pin in deps.sha256.
set -euo pipefail
mode=build from=""
case "${1:-}" in
  --ready) mode=ready ;;
  --key) mode=key ;;
  --from) mode=from from=${2:?"usage: deps.sh --from ARCHIVE_OR_FOLDER"} ;;
  --pack) mode=pack from=${2:?"usage: deps.sh --pack FOLDER"} ;;
  "") ;;
  *) echo "usage: scripts/windows/deps.sh [--ready | --key | --from ARCHIVE_OR_FOLDER | --pack FOLDER]" >&2; exit 2 ;;
esac
ready_only=false
if [ "$mode" = ready ]; then ready_only=true; fi
here=$(cd "$(dirname "$0")/../.." && pwd)
toolchain=$here/cmake/windows-x64.cmake
jobs=$(nproc)
started=$SECONDS

say() { printf '== %s (%d s)\n' "$*" $((SECONDS - started)); }
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# recipe:begin -- what is built and how; the cache is named by this block.
# Each source package by the version that was built and tested (should the
# archive no longer carry it, the newest one it has is taken instead), then
# the options of its build.
jpeg_source=libjpeg-turbo=1:2.1.5-2
jpeg_options=(-DENABLE_SHARED=ON -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF)
png_source=libpng1.6=1.6.39-2+deb12u5
png_options=(-DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF)
tiff_source=tiff=4.5.0-6+deb12u4
tiff_options=(-Djpeg=ON -Dzlib=ON -Dwebp=OFF -Dlzma=OFF -Dzstd=OFF -Djbig=OFF -Dlerc=OFF -Dlibdeflate=OFF
              -Dpixarlog=OFF -Dcxx=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF)
# Qt for the target, its build tools from the host. No SQL, network, D-Bus,
# OpenGL or printing; the Windows font engine without Direct2D and
# DirectWrite 3 (the one needs the other); PNG, JPEG and zlib are the
# libraries above, not Qt's own copies.
qt_source=qt6-base=6.4.2+dfsg-10
qt_host=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
         -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF)
qt_options=("${qt_host[@]}" -DBUILD_SHARED_LIBS=ON
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
  -DFEATURE_system_zlib=ON -DFEATURE_system_png=ON -DFEATURE_system_jpeg=ON)
# Qt's extra image plugins: TIFF through the libtiff above, WebP through Qt's
# own copy of libwebp.
plugins_source=qt6-imageformats=6.4.2-1
plugins_options=("${qt_host[@]}" -DFEATURE_system_tiff=ON -DFEATURE_system_webp=OFF -DFEATURE_mng=OFF
                 -DFEATURE_jasper=OFF)
# recipe:end

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev nasm cmake ninja-build dpkg-dev xz-utils bzip2
  qt6-base-dev-tools wine wine64 wixl msitools
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if $ready_only && [ ${#missing[@]} -gt 0 ]; then
  echo "deps.sh: not ready: ${missing[*]} not installed" >&2
  exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
if [ "${host_qt%%+*}" != "6.4.2" ]; then
  echo "deps.sh: the host Qt tools are $host_qt; Qt's cross build needs the same version, 6.4.2" >&2
  exit 1
fi

key=$( { sed -n '/^# recipe:begin/,/^# recipe:end/p' "$0"; cat "$toolchain"
         x86_64-w64-mingw32-g++-posix --version | head -1; echo "$host_qt"; } | sha256sum | cut -c1-12)
cache=${QBD_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qbdconvert/windows-$key}
prefix=$cache/prefix
if [ "$mode" = key ]; then
  echo "$key"
  exit 0
fi
if [ "$mode" = pack ]; then
  [ -f "$cache/complete" ] || { echo "deps.sh: $cache is not complete: nothing to pack" >&2; exit 1; }
  mkdir -p "$from"
  archive=$(realpath -m "$from/windows-$key.tar.xz")
  tar -C "$(dirname "$cache")" -cJf "$archive" "$(basename "$cache")"
  echo "$(sha256sum "$archive" | cut -d' ' -f1)  windows-$key.tar.xz"
  exit 0
fi
if [ "$mode" = from ] && [ ! -f "$cache/complete" ]; then
  archive=$from
  [ -d "$archive" ] && archive=$archive/windows-$key.tar.xz
  if [ ! -f "$archive" ]; then
    echo "deps.sh: no prebuilt dependencies for recipe key $key: $archive does not exist;" \
         "scripts/windows/deps.sh builds them (most of an hour)" >&2
    exit 1
  fi
  if [ "$(basename "$archive")" != "windows-$key.tar.xz" ]; then
    echo "deps.sh: $archive is not for this recipe, whose key is $key (windows-$key.tar.xz)" >&2
    exit 1
  fi
  pinned=$(sed -n "s/^\([0-9a-f]\{64\}\)  windows-$key\.tar\.xz\$/\1/p" "$here/scripts/windows/deps.sha256")
  if [ -z "$pinned" ]; then
    echo "deps.sh: scripts/windows/deps.sha256 pins no sha256 for windows-$key.tar.xz" >&2
    exit 1
  fi
  actual=$(sha256sum "$archive" | cut -d' ' -f1)
  if [ "$actual" != "$pinned" ]; then
    echo "deps.sh: $archive has sha256 $actual, not the pinned $pinned" >&2
    exit 1
  fi
  # The prefix's .prl, .pc and CMake files name the cache folder they were
  # built in; unpacked anywhere else they would lead the build astray.
  if [ "$(basename "$cache")" != "windows-$key" ]; then
    echo "deps.sh: a prebuilt archive unpacks only into .../windows-$key, not $cache" >&2
    exit 1
  fi
  say "unpacking $archive into $(dirname "$cache")"
  parent=$(dirname "$cache")
  mkdir -p "$parent"
  rm -rf "$cache.unpacking" && mkdir -p "$cache.unpacking"
  tar -C "$cache.unpacking" -xJf "$archive"
  [ -f "$cache.unpacking/windows-$key/complete" ] ||
    { rm -rf "$cache.unpacking"; echo "deps.sh: $archive holds no complete windows-$key folder" >&2; exit 1; }
  rm -rf "$cache"
  mv "$cache.unpacking/windows-$key" "$cache"
  rm -rf "$cache.unpacking"
fi
if [ -f "$cache/complete" ]; then
  say "the Windows dependencies are ready in $cache ($(du -sh "$prefix" | cut -f1))"
  echo "QBD_WINDOWS_PREFIX=$prefix"
  exit 0
fi
if $ready_only || [ "$mode" = from ]; then
  echo "deps.sh: not ready: $cache is not complete; scripts/windows/deps.sh builds it (most of an hour)" >&2
  exit 1
fi
mkdir -p "$cache/stamps" "$cache/work" "$prefix"
work=$cache/work

if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base'; then
  say "adding deb-src entries beside the machine's deb entries"
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  # The source entries name the same mirrors as the binary ones (whatever
  # this machine's apt uses), for the suites of the running release.
  stanzas=$(
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk -v codename="$codename" 'BEGIN { RS = "" }
        $0 ~ /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ && $0 ~ ("(^|\n)Suites:[^\n]*" codename) \
          && $0 !~ /(^|\n)Enabled: *no/ {
          n = split($0, lines, "\n")
          for (i = 1; i <= n; ++i) {
            if (lines[i] ~ /^#/) continue
            if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
            print lines[i]
          }
          print ""
        }' "$f"
    done)
  lines=$(
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk -v codename="$codename" '$1 == "deb" {
          suite = ($2 ~ /^\[/) ? $4 : $3
          if (index(suite, codename) == 1) { $1 = "deb-src"; print }
        }' "$f"
    done)
  if [ -z "$stanzas$lines" ]; then
    echo "deps.sh: apt has no deb entries for $codename to add deb-src entries beside" >&2
    exit 1
  fi
  if [ -n "$stanzas" ]; then
    printf '%s\n' "$stanzas" | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/qbdconvert-deb-src.sources >/dev/null
  fi
  if [ -n "$lines" ]; then
    printf '%s\n' "$lines" | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/qbdconvert-deb-src.list >/dev/null
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get update -qq
fi

# Unpacks source package $1 (name=version) into $work/<name> with Debian's
# patches applied; prints that folder.
unpack() {
  local name=${1%%=*} wanted=${1#*=} dir=$work/${1%%=*}
  if [ ! -d "$dir" ]; then
    local fetch=$work/fetch-$name version
    rm -rf "$fetch" && mkdir -p "$fetch"
    for version in "$wanted" $(apt-cache showsrc "$name" | sed -n 's/^Version: //p' | sort -r -V); do
      if (cd "$fetch" && apt-get source --download-only -qq "$name=$version" >/dev/null 2>&1); then
        [ "$version" = "$wanted" ] || echo "deps.sh: $name $wanted is gone from the archive; building $version" >&2
        echo "$name $version" >>"$cache/versions.txt"
        break
      fi
    done
    ls "$fetch"/*.dsc >/dev/null 2>&1 || { echo "deps.sh: cannot fetch the source of $name" >&2; exit 1; }
    (cd "$fetch" && dpkg-source --no-check -x ./*.dsc "$dir" >/dev/null)
    rm -rf "$fetch"
  fi
  echo "$dir"
}

cmake_cross=(
  -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQBD_WINDOWS_PREFIX="$prefix"
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release
)
# Qt alone is most of an hour: a second build of the same sources, after the
# cache was removed or the recipe changed, takes what ccache kept.
if command -v ccache >/dev/null; then
  cmake_cross+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# build NAME=VERSION SOURCE_SUBFOLDER CMAKE_OPTIONS...: configures, builds and installs
# one source package into the prefix, unless it was done before.
build() {
  local source=$1 sub=$2 name=${1%%=*}
  shift 2
  if [ -f "$cache/stamps/$name" ]; then return; fi
  local src
  src=$(unpack "$source")
  say "building $name"
  # A build folder left by an interrupted run is built on, not started anew.
  cmake -S "$src/$sub" -B "$work/build-$name" "${cmake_cross[@]}" "$@" >"$work/$name-configure.log" 2>&1 ||
    { tail -30 "$work/$name-configure.log" >&2; exit 1; }
  nice cmake --build "$work/build-$name" --parallel "$jobs" >"$work/$name-build.log" 2>&1 ||
    { tail -30 "$work/$name-build.log" >&2; exit 1; }
  cmake --install "$work/build-$name" >/dev/null
  rm -rf "$work/build-$name" "$src"
  touch "$cache/stamps/$name"
  say "built $name"
}

build "$jpeg_source" . "${jpeg_options[@]}"
build "$png_source" . "${png_options[@]}"
build "$tiff_source" . "${tiff_options[@]}"
build "$qt_source" . "${qt_options[@]}"
build "$plugins_source" . "${plugins_options[@]}" -DQt6_DIR="$prefix/lib/cmake/Qt6"

rm -rf "$work"
touch "$cache/complete"
say "the Windows dependencies are ready in $cache ($(du -sh "$prefix" | cut -f1))"
echo "QBD_WINDOWS_PREFIX=$prefix"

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
# deb-src entries for the running release when apt has none, since the
# libraries come from `apt-get source`.
#
# Prints the prefix on its last line: QBD_WINDOWS_PREFIX=<path>.
#
#   scripts/windows/deps.sh --ready   only says whether the cache is complete:
#                                     prints the line above and exits 0, or
#                                     says what is missing and exits 1; it
#                                     installs and builds nothing.
set -euo pipefail
ready_only=false
if [ "${1:-}" = --ready ]; then ready_only=true; fi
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
  qt6-base-dev-tools wine wine64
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
if [ -f "$cache/complete" ]; then
  say "the Windows dependencies are ready in $cache ($(du -sh "$prefix" | cut -f1))"
  echo "QBD_WINDOWS_PREFIX=$prefix"
  exit 0
fi
if $ready_only; then
  echo "deps.sh: not ready: $cache is not complete; scripts/windows/deps.sh builds it (most of an hour)" >&2
  exit 1
fi
mkdir -p "$cache/stamps" "$cache/work" "$prefix"
work=$cache/work

if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base'; then
  say "adding deb-src entries for Debian's source packages"
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/qbdconvert-deb-src.sources >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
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

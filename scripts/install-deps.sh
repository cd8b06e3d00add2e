#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need, when
# any of them is missing. Quick when everything is there already.
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev qt6-image-formats-plugins
  libcli11-dev nlohmann-json3-dev
  zlib1g-dev libpng-dev libjpeg-dev libtiff-dev
  libgtest-dev libgmock-dev
  xvfb xauth fonts-dejavu-core
)
# Benchmarks (bench/README.md) and screenshots of the window
# (scripts/screenshot.sh) need a few more.
if [ "${QBD_WITH_BENCH:-0}" = 1 ]; then
  packages+=(libbenchmark-dev libpng-dev imagemagick time)
fi
# Packaging (scripts/package.sh, scripts/check-package.sh) and the checks of
# the installed files that the tests run.
packages+=(desktop-file-utils appstream man-db groff-base bash-completion)
if [ "${QBD_WITH_PACKAGING:-0}" = 1 ]; then
  packages+=(dpkg-dev fakeroot lintian)
fi
# The test that opens the HTML migration report in a real browser
# (tests/browser/report_in_browser.sh; skipped without it).
if [ "${QBD_WITH_BROWSER:-0}" = 1 ]; then
  packages+=(chromium)
fi
# The fuzz targets (scripts/fuzz.sh): clang-14 with libFuzzer's runtime
# (libclang_rt.fuzzer-x86_64.a), and llvm-symbolizer for readable reports.
# The sanitizer runs (scripts/sanitize.sh) build with g++, whose sanitizer
# runtimes come with it.
if [ "${QBD_WITH_FUZZ:-0}" = 1 ]; then
  packages+=(clang-14 libclang-rt-14-dev llvm-14)
fi
if [ "${QBD_WITH_SCREENSHOT:-0}" = 1 ]; then
  packages+=(imagemagick x11-utils xdotool)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

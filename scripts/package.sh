#!/usr/bin/env bash
# Builds a release of qbdconvert in build-package/ and makes its Debian
# package, dist/qbdconvert_<version>_amd64.deb. Installs what it needs first.
# Usage: QBD_SUPPORT_EMAIL=help@example.com scripts/package.sh
# (the address that ends the failure text; without it, the placeholder and a warning)
set -euo pipefail
cd "$(dirname "$0")/.."

QBD_WITH_PACKAGING=1 scripts/install-deps.sh

source scripts/support-address.sh
support=$(qbd_support_address)

build=build-package
# Debian's hardening flags: fortified functions, stack protector, full RELRO
# with immediate binding, position-independent executables.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQBD_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DQBD_SUPPORT_EMAIL="$support" >/dev/null
cmake --build "$build"
(cd "$build" && cpack -G DEB >/dev/null)

mkdir -p dist
deb=$(ls -t "$build"/qbdconvert_*_amd64.deb | head -n 1)
cp "$deb" dist/
echo "dist/$(basename "$deb")"
# Said again at the end, where it is seen.
qbd_support_address >/dev/null

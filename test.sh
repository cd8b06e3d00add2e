#!/usr/bin/env bash
# Builds qbdconvert with its tests in build/ and runs every test. Installs the
# Debian packages it needs first. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake --preset release -DQBD_BUILD_TESTS=ON >/dev/null
cmake --build --preset release
ctest --preset release --parallel "$(nproc)" --timeout 300

#!/usr/bin/env bash
# Builds qbdconvert (release, in build/) and starts it. Installs the Debian
# packages it needs first.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

build/bin/qbd --help

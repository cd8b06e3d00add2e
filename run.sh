#!/usr/bin/env bash
# Builds qbdconvert (release, in build/) and starts it: the window when a
# display is available, otherwise the command line on the samples. Installs
# the Debian packages it needs first.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake --preset release >/dev/null
# Only the two programs: the tests are ./test.sh's to build.
cmake --build --preset release --target qbd qbd-gui

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/bin/qbd-gui ]; then
  exec build/bin/qbd-gui "$@"
fi

echo "No display found: converting the sample layouts with the command line instead."
mkdir -p out
build/bin/qbd convert samples/*.qbd --out-dir out --force
echo "The converted samples are in $(pwd)/out/ (open them with build/bin/qbd-gui on a desktop)."

#!/usr/bin/env bash
# Installs what building and running need, builds the program and its screenshot tool (no tests)
# and starts Tovalin. Without a display it starts a virtual one (Xvfb with a compositing manager)
# so that the program still runs for real.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" run
TOVALIN_BUILD_TARGETS="tovalin tovalin-screencapture" "$root/scripts/build.sh" \
  -DTOVALIN_BUILD_TESTS=OFF
program=${TOVALIN_BUILD_DIR:-$root/build}/tovalin
if [[ -n "${DISPLAY:-}" ]]; then
  exec "$program" "$@"
fi
echo "no DISPLAY: starting Tovalin on a virtual display"
exec "$root/scripts/with-desktop.sh" "$program" "$@"

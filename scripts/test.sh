#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export TOVALIN_BUILD_DIR=${TOVALIN_BUILD_DIR:-$root/build-test}
"$root/scripts/build.sh" -DTOVALIN_WERROR=ON -DTOVALIN_BUILD_TESTS=ON
cd "$TOVALIN_BUILD_DIR"
ctest --output-on-failure --timeout 900 -j "$(nproc)" "$@"

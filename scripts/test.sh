#!/usr/bin/env bash
# Installs every package (run and test), builds everything with warnings as errors, runs
# clang-tidy's checks (scripts/tidy.sh) and every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export TOVALIN_BUILD_DIR=${TOVALIN_BUILD_DIR:-$root/build-test}
# The main page signs in at the built-in service address; the test build points it at the port on
# which the main page's end-to-end test starts the project's upload service.
"$root/scripts/build.sh" -DTOVALIN_WERROR=ON -DTOVALIN_BUILD_TESTS=ON \
  -DTOVALIN_DEFAULT_SERVICE_URL=http://127.0.0.1:18787
"$root/scripts/tidy.sh"
cd "$TOVALIN_BUILD_DIR"
ctest --output-on-failure --timeout 900 -j "$(nproc)" "$@"

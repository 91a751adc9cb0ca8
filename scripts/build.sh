#!/usr/bin/env bash
# Configures and builds into build/ (or $TOVALIN_BUILD_DIR). Extra arguments go to cmake's configure
# step; $TOVALIN_BUILD_TARGETS (names parted by blanks) builds only those targets, else all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVALIN_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
read -r -a targets <<<"${TOVALIN_BUILD_TARGETS:-}"
cmake --build "$build" ${targets[@]+--target "${targets[@]}"}

#!/usr/bin/env bash
# Builds the reader's fuzz target with clang and runs it for a bounded time.
# Usage: run-fuzz.sh BUILD_DIR SECONDS
# Inputs found during the run stay in BUILD_DIR; a crashing input is written there and fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=$2
cxx=$(command -v clang++-16 || true)
[[ -n "$cxx" ]] || { echo "clang++-16 is needed for the fuzz target (scripts/packages.txt)" >&2; exit 1; }

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build"

rm -rf "$build/corpus" "$build/artifacts"
mkdir -p "$build/corpus" "$build/artifacts"
cd "$build"
exec ./json_reader_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$build/corpus" "$here/seeds"

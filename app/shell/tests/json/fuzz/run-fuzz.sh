#!/usr/bin/env bash
# Builds one of the JSON fuzz targets with clang and runs it for a bounded time on its seeds.
# Usage: run-fuzz.sh TARGET BUILD_DIR SECONDS
#   TARGET: json_reader_fuzz (seeds in reader_seeds/) or page_message_fuzz (message_seeds/, and
#   deeply nested messages written at run time, too large to keep in the repository).
# Inputs found during the run stay in BUILD_DIR; a crashing input is written there and fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
target=$1
build=$2
seconds=$3
case "$target" in
  json_reader_fuzz) seeds=$here/reader_seeds max_len=65536 ;;
  page_message_fuzz) seeds=$here/message_seeds max_len=2200000 ;;
  *) echo "unknown fuzz target $target" >&2; exit 2 ;;
esac
cxx=$(command -v clang++-16 || true)
[[ -n "$cxx" ]] || { echo "clang++-16 is needed for the fuzz targets (scripts/packages.txt)" >&2; exit 1; }

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target "$target"

rm -rf "$build/corpus" "$build/artifacts" "$build/generated_seeds"
mkdir -p "$build/corpus" "$build/artifacts" "$build/generated_seeds"
if [[ "$target" == page_message_fuzz ]]; then
  python3 - "$build/generated_seeds" <<'SEEDS'
import sys
# COUNT copies of OPEN, then INNER, then COUNT copies of CLOSE, in an argument no command reads.
for name, count, open_, inner, close in (
        ("arrays_200000", 200_000, "[", "", "]"), ("arrays_1000000", 1_000_000, "[", "", "]"),
        ("objects_200000", 200_000, '{"a":', "1", "}"),
        ("mixed_200000", 200_000, '[{"a":', "1", "}]"), ("unclosed_400000", 400_000, "[", "", "")):
    with open(f"{sys.argv[1]}/{name}.json", "w") as seed:
        seed.write('{"cmd":"get_app_version","args":{"unused":'
                   + open_ * count + inner + close * count + "}}")
SEEDS
fi
cd "$build"
exec "./$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$build/corpus" "$seeds" \
  "$build/generated_seeds"

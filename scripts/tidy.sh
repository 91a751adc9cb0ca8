#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every C++ source of the native program and its
# tests, in parallel, from the compilation database of the build in $TOVALIN_BUILD_DIR (or build/).
# Any finding fails. Extra arguments go to run-clang-tidy (e.g. a file regex, -fix).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVALIN_BUILD_DIR:-$root/build}
[[ -f $build/compile_commands.json ]] || {
  echo "no $build/compile_commands.json: build first (scripts/build.sh)" >&2
  exit 1
}
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
# The build compiles with g++. clang 16 spells C++23 "c++2b", and the compiler's warnings are the
# build's gate, not this one's. libstdc++'s <expected> needs clang told that its concepts are
# complete (clang 16 implements them, P0848 included, but announces them only from clang 19 on);
# clang 14 does not implement them, hence clang-tidy 16.
sed -e 's/-std=c++23/-std=c++2b/g' -e 's/ -Werror\b//g' "$build/compile_commands.json" \
  >"$db/compile_commands.json"
args=(-p "$db" -j "$(nproc)" -quiet -clang-tidy-binary clang-tidy-16
  -extra-arg=-U__cpp_concepts -extra-arg=-D__cpp_concepts=202002L)
if (($#)); then
  run-clang-tidy-16 "${args[@]}" "$@"
else
  run-clang-tidy-16 "${args[@]}" "^$root/app/shell/(src|tests)/.*\.cpp$"
fi

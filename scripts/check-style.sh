#!/bin/sh
# Checks the tracked C and C++ sources against .clang-format (nothing is
# changed); with --tidy also runs clang-tidy's naming checks (.clang-tidy)
# over the project's own sources, using a build tree's compile commands.
#   check-style.sh [--tidy [BUILD_DIR]]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "clang-format: every source matches .clang-format"
if [ "${1:-}" = "--tidy" ]; then
  build=${2:-$top/build}
  [ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: configure first"; exit 1; }
  git ls-files -z '*.cpp' ':!:tests/**' ':!:bench/**' | xargs -0 clang-tidy -p "$build" --quiet --warnings-as-errors='*'
  echo "clang-tidy: no naming findings"
fi

#!/bin/sh
# Checks the tracked C and C++ sources against .clang-format (nothing is
# changed); with --tidy also runs clang-tidy's naming checks (.clang-tidy)
# over the project's own sources (tests and benchmarks too), using a build
# tree's compile commands.
#   check-style.sh [--tidy [BUILD_DIR]]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "clang-format: every source matches .clang-format"
if [ "${1:-}" = "--tidy" ]; then
  build=${2:-$top/build}
  [ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: configure first"; exit 1; }
  # Every tracked C++ source that the build tree compiles, tests and
  # benchmarks included (the benchmarks and fuzz targets only where their
  # option is on); the headers follow through .clang-tidy's header filter.
  list=$(mktemp)
  trap 'rm -f "$list" "$list.status"' EXIT
  git ls-files '*.cpp' | while read -r f; do
    grep -q "\"file\": \"$top/$f\"" "$build/compile_commands.json" && printf '%s\n' "$f"
  done > "$list"
  # clang-tidy counts the warnings it suppressed ("N warnings generated.")
  # on every file; only findings are shown.
  { tr '\n' '\0' < "$list" |
      xargs -0 -n 4 -P "${JOBS:-$(nproc)}" clang-tidy -p "$build" --quiet --warnings-as-errors='*' 2>&1 ||
      echo failed > "$list.status"; } |
    grep -vE '^[0-9 ]*warnings? (and [0-9]+ errors? )?generated\.$' || true
  if [ -s "$list.status" ]; then rm -f "$list.status"; echo "clang-tidy: naming findings above"; exit 1; fi
  echo "clang-tidy: no naming findings in $(wc -l < "$list") sources"
fi

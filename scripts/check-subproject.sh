#!/bin/sh
# Builds TEZ as a subproject of another project (tests/subproject: add_subdirectory)
# in a directory of its own, and runs the demo built there against the
# simulated emulator.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tezsub.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake -S "$top/tests/subproject" -B "$work" -DTEZ_SOURCE="$top" > "$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work" -j "${JOBS:-$(nproc)}" > "$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
"$top/examples/run-demo.sh" "$work/tez" "$work/hostdemo" > "$work/demo.log" 2>&1 ||
  { cat "$work/demo.log"; exit 1; }
grep -q "TEZ_Close returned 0" "$work/demo.log" || { cat "$work/demo.log"; exit 1; }
echo "subproject build: TEZ builds with add_subdirectory and the demo runs"

#!/bin/sh
# Builds and runs the benchmarks against the simulated emulator, with a
# session table, lock directory and registry of their own; prints figures.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DTEZ_BENCH=ON
cmake --build "$top/build" -j "$(nproc)" --target tez_bench tn3270_bench
TEZ_RUNTIME_DIR="$top/build/runtime" TEZ_MSGBOX=none \
  "$top/tests/isolate.sh" "$top/build/bench/tez_bench" "$@"
# TN3270 sessions through b3270 and tezhost against scripted ones and s3270.
TEZ_RUNTIME_DIR="$top/build/runtime" TEZ_MSGBOX=none \
  exec "$top/tests/isolate.sh" "$top/build/bench/tn3270_bench"

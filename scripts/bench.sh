#!/bin/sh
# Builds and runs the benchmarks against the simulated emulator and an
# in-process HLLAPI provider, with a session table, lock directory and
# registry of their own; prints figures, asserts nothing.
#   scripts/bench.sh            the ratios table and the TN3270 rows, then the
#                               single-path figures
#   scripts/bench.sh ratios     the ratios table only (also: ratios update|scan|maps|traced|report|open|allocate)
#   scripts/bench.sh paths ...  the single-path figures only (Google Benchmark options follow)
#   scripts/bench.sh tn3270     the TEZ flow over TN3270 against s3270 (host delays 0, 20,
#                               300 ms; default and TN3270 key pacing)
#   scripts/bench.sh maps ...   map in and map out against the bare HLLAPI requests
#   scripts/bench.sh python     the Python binding's loop against the same C calls
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DTEZ_BENCH=ON >/dev/null
targets="tez_ratios tn3270_bench tezsim tezhost teztrc"
# The Google Benchmark figures, when that library is installed.
grep -q '^benchmark_DIR:PATH=.*-NOTFOUND' "$top/build/CMakeCache.txt" ||
  targets="$targets tez_bench tez_map_bench tez_lists_bench"
cmake --build "$top/build" -j 6 --target $targets >/dev/null
export TEZ_RUNTIME_DIR="$top/build/runtime" TEZ_MSGBOX=none
# Every run on the same two processors (the first two this process may
# use), so that a side is not moved between processors in the middle of a
# round; without taskset, or with one processor, unpinned.
cpus=$(awk '/^Cpus_allowed_list:/ {
  n = split($2, items, ","); out = ""; c = 0
  for (i = 1; i <= n && c < 2; i++) {
    m = split(items[i], range, "-"); hi = m > 1 ? range[2] : range[1]
    for (k = range[1] + 0; k <= hi + 0 && c < 2; k++) { out = out (c ? "," : "") k; c++ }
  }
  if (c == 2) print out }' /proc/self/status)
pin=""
if [ -n "$cpus" ] && command -v taskset >/dev/null 2>&1; then pin="taskset -c $cpus"; fi
what=${1:-all}
[ $# -gt 0 ] && shift
if [ "$what" = all ] || [ "$what" = ratios ]; then
  $pin "$top/tests/isolate.sh" "$top/build/bench/tez_ratios" "$@"
fi
# TN3270: the TEZ API's flow through tezsim and b3270 against s3270, both
# on the same tezhost, ratios paired per round.
if [ "$what" = all ] || [ "$what" = tn3270 ]; then
  $pin "$top/tests/isolate.sh" "$top/build/bench/tn3270_bench"
fi
# Python: the binding's loop (update, cursor, find, get field) against the
# same C calls, on the instant provider, ratios paired per round.
if [ "$what" = all ] || [ "$what" = python ]; then
  provider=$(find "$top/build" -name 'libtez_instant_provider.so' -o -name 'tez_instant_provider.so' | head -n 1)
  $pin "$top/tests/isolate.sh" python3 "$top/bench/python_bench.py" "$top/build" ${provider:+--provider "$provider"}
fi
[ -x "$top/build/bench/tez_bench" ] || exit 0
if [ "$what" = all ] || [ "$what" = paths ]; then
  $pin "$top/tests/isolate.sh" "$top/build/bench/tez_bench" "$@"
  # Match lists: the ratio to a plain loop of the same comparisons.
  $pin "$top/tests/isolate.sh" "$top/build/bench/tez_lists_bench" "$@"
fi
# Screen maps against the bare HLLAPI requests they need (ratio, and the
# library's share of the time).
if [ "$what" = all ] || [ "$what" = maps ]; then
  $pin "$top/tests/isolate.sh" "$top/build/bench/tez_map_bench" "$@"
fi

#!/bin/sh
# Builds the fuzz targets (clang's libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz, makes each target's seed corpus
# and runs every target, or the ones named, for a number of executions or a
# time each.  docs/fuzzing.md describes the targets and how to add one.
#
#   scripts/fuzz.sh [--runs N | --time SECONDS] [--list] [TARGET...] [-- LIBFUZZER-FLAGS...]
#
# Default: --runs 100000.  The corpus of a target is build-fuzz/corpus/TARGET
# (the seeds the target makes, and what the fuzzer keeps); an input that
# crashes a target is kept in build-fuzz/crashes/TARGET/ and the script
# ends with status 1.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TEZ_FUZZ_BUILD:-$top/build-fuzz}
runs=100000
seconds=""
list=""
targets=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; seconds=""; shift 2 ;;
    --time) seconds=$2; shift 2 ;;
    --list) list=1; shift ;;
    --) shift; break ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets="$targets $1"; shift ;;
  esac
done

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTEZ_FUZZ=ON \
  -DTEZ_BUILD_SETUP=OFF >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target tez_fuzz_targets -j "${JOBS:-$(nproc)}" >"$build/build.log" 2>&1 ||
  { tail -50 "$build/build.log"; exit 1; }

[ -n "$targets" ] || targets=$(cd "$build/fuzz" && ls)
if [ -n "$list" ]; then
  for t in $targets; do echo "$t"; done
  exit 0
fi

if [ -n "$seconds" ]; then limit="-max_total_time=$seconds"; else limit="-runs=$runs"; fi
export TEZ_MSGBOX=none
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
failed=""
for t in $targets; do
  exe=$build/fuzz/$t
  [ -x "$exe" ] || { echo "fuzz.sh: no target $t (see --list)" >&2; exit 2; }
  corpus=$build/corpus/$t
  crashes=$build/crashes/$t
  mkdir -p "$corpus" "$crashes"
  TEZ_FUZZ_SEEDS=$corpus "$exe" >/dev/null 2>&1 || { echo "fuzz.sh: $t made no seeds" >&2; exit 1; }
  log=$build/fuzz-$t.log
  if "$exe" "$limit" -timeout=10 -print_final_stats=1 -artifact_prefix="$crashes/" "$@" "$corpus" >"$log" 2>&1; then
    echo "fuzz $t: $(grep -E '^stat::number_of_executed_units' "$log" | sed 's/.*: *//') executions, no fault"
  else
    echo "fuzz $t: FAILED (log $log, input in $crashes)"
    tail -40 "$log"
    failed="$failed $t"
  fi
done
[ -z "$failed" ] || { echo "fuzz targets failed:$failed"; exit 1; }

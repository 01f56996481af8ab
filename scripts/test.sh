#!/bin/sh
# Installs what is missing, builds and runs every test, in stages:
#   build       configure, build and run the test suite
#   style       the format and naming checks of scripts/check-style.sh
#   sanitizers  the suite again under AddressSanitizer and UndefinedBehaviorSanitizer
#   layout      the record layout checks compiled for a 32-bit target
#   subproject  the project built as a subproject of another
#   package     the Debian packages built and checked (without installing them)
#   fuzz        every fuzz target for a short fixed number of executions
# "scripts/test.sh STAGE..." runs those stages; with no argument all of
# them, in this order.  JOBS sets the parallelism (default: every processor).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
stages="build style sanitizers layout subproject package fuzz"
for stage in "$@"; do
  case " $stages " in *" $stage "*) ;; *) echo "unknown stage $stage (stages: $stages)" >&2; exit 2 ;; esac
done
[ $# -gt 0 ] || set -- $stages

configure() {
  cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
  cmake --build "$top/build" -j "$jobs"
}

stage_build() {
  configure
  ctest --test-dir "$top/build" -j "$jobs" --output-on-failure --timeout 300
}

stage_style() {
  [ -f "$top/build/compile_commands.json" ] || configure
  JOBS=$jobs "$top/scripts/check-style.sh" --tidy "$top/build"
}

stage_sanitizers() {
  cmake -S "$top" -B "$top/build-san" -DCMAKE_BUILD_TYPE=Debug -DTEZ_SANITIZE=ON
  cmake --build "$top/build-san" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$top/build-san" -j "$jobs" --output-on-failure --timeout 600
}

stage_layout() { "$top/scripts/layout-check-32.sh"; }

stage_subproject() { "$top/scripts/check-subproject.sh"; }

stage_package() {
  packages=$(JOBS=$jobs "$top/scripts/package.sh")
  "$top/tests/install/package_test.sh" "$packages"
}

stage_fuzz() { "$top/scripts/fuzz.sh" --runs 2000; }

"$top/scripts/install-deps.sh"
for stage in "$@"; do
  echo "== test stage: $stage"
  "stage_$stage"
done
echo "all tests passed ($*)"

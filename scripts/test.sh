#!/bin/sh
# Installs what is missing, builds and runs every test: once normally (with
# the format and naming checks of scripts/check-style.sh), once
# under AddressSanitizer and UndefinedBehaviorSanitizer, compiles the
# record layout checks for a 32-bit target, builds the project as a
# subproject of another, builds and checks the Debian packages, and runs
# every fuzz target for a short fixed
# number of executions.  JOBS sets the parallelism (default: every
# processor).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
jobs=${JOBS:-$(nproc)}

cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build "$top/build" -j "$jobs"
"$top/scripts/check-style.sh" --tidy "$top/build"
ctest --test-dir "$top/build" -j "$jobs" --output-on-failure --timeout 300

cmake -S "$top" -B "$top/build-san" -DCMAKE_BUILD_TYPE=Debug -DTEZ_SANITIZE=ON
cmake --build "$top/build-san" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$top/build-san" -j "$jobs" --output-on-failure --timeout 600

"$top/scripts/layout-check-32.sh"
"$top/scripts/check-subproject.sh"
# The Debian packages, checked without installing them.
packages=$(TEZ_JOBS=$jobs "$top/scripts/package.sh")
"$top/tests/install/package_test.sh" "$packages"
"$top/scripts/fuzz.sh" --runs 2000
echo "all tests passed"

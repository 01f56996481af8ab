#!/bin/sh
# Installs the build tree into a prefix of its own, checks that the installed
# include tree holds the public headers only (none of them private),
# builds the demo as an outside application against it and runs it against
# the simulated emulator from the installed runtime directory.
#   install_test.sh BUILD_DIR SOURCE_DIR CMAKE C_COMPILER [C_FLAGS]
set -eu
build=$1 source=$2 cmake=$3 cc=$4 flags=${5:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/tezinstall.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log"

# Only what an application calls and the records it passes: the public
# headers (include/tez), none of them private, and nothing else.
for h in tez.h tez_base.h tez_codes.h tez_types.h tez_compat.h teztrc.h platform.h; do
  [ -f "$prefix/include/tez/$h" ] || { echo "tez/$h is not installed"; exit 1; }
done
others=$(cd "$prefix/include" && find . -type f ! -path './tez/*')
[ -z "$others" ] || { echo "installed outside include/tez: $others"; exit 1; }
for h in "$prefix"/include/tez/*; do
  [ -f "$source/include/tez/$(basename "$h")" ] || { echo "not a public header: $h"; exit 1; }
done
if grep -l "Private to TEZ" -r "$prefix/include"; then
  echo "a private header is installed"
  exit 1
fi

"$cmake" -S "$source/tests/install/app" -B "$work/app" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_PREFIX_PATH="$prefix" -DTEZ_DEMO_SOURCE="$source/examples/demo.c" > "$work/app.log"
"$cmake" --build "$work/app" > "$work/app-build.log" || { cat "$work/app-build.log"; exit 1; }

runtime=$(dirname "$(find "$prefix" -name libtez32.so | head -n 1)")
"$source/examples/run-demo.sh" "$runtime" "$work/app/tezdemo" > "$work/demo.log" 2>&1 || {
  cat "$work/demo.log"; exit 1; }
cat "$work/demo.log"
grep -q "TEZ_SessionAllocate(mode 1, \"A\") returned 0" "$work/demo.log"
grep -q "NORVANE DEMONSTRATION SYSTEM" "$work/demo.log"
grep -q "TEZ_Close returned 0" "$work/demo.log"
grep -q "TEZ_Xlate_Trace returned 0" "$work/demo.log"

#!/bin/sh
# Runs a list test with the test's companion library "tez2.dll" (built into
# the companion folder beside the test programs) on the loader's path.
dir=$(cd "$(dirname "$1")" && pwd)/companion
LD_LIBRARY_PATH="$dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export LD_LIBRARY_PATH
exec "$(dirname "$0")/../isolate.sh" "$@"

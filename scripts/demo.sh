#!/bin/sh
# Installs what is missing, builds TEZ and runs the demo against the
# simulated emulator.  "scripts/demo.sh --tn3270" runs it over TN3270:
# tezhost serves the demo scenario, tezsim reaches it through b3270.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build" -j "$(nproc)"
exec "$top/examples/run-demo.sh" "$top/build" "$@"

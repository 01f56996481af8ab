#!/bin/sh
# Installs what is missing, builds TEZ and runs the demo against the
# simulated emulator, then its Python version (examples/logon.py).
# "scripts/demo.sh --tn3270" runs them over TN3270: tezhost serves the demo
# scenario, tezsim reaches it through b3270.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build" -j "$(nproc)"
"$top/examples/run-demo.sh" "$top/build" "$@"
echo "== The same automation in Python: examples/logon.py"
PYTHONPATH="$top/bindings/python" TEZ_RUNTIME_DIR="$top/build/runtime" \
  "$top/examples/run-demo.sh" "$top/build" "$@" "$top/examples/logon.py"

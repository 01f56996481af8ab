#!/bin/sh
# Installs what is missing, builds what the demo needs and runs it against
# the simulated emulator, then its Python version (examples/logon.py).
# "scripts/demo.sh --tn3270" runs them over TN3270: tezhost serves the demo
# scenario, tezsim reaches it through b3270.  JOBS sets the build's
# parallelism (default: every processor).  The tests build under
# scripts/test.sh.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build" -j "$jobs" --target tezdemo tezsim tezhost tezsim-pcm tezsim-non \
  tezcom32_active tezcom32_non tez32 teztrc32 tezplatform tezcheck
"$top/examples/run-demo.sh" "$top/build" "$@"
echo "== The same automation in Python: examples/logon.py"
PYTHONPATH="$top/bindings/python" TEZ_RUNTIME_DIR="$top/build/runtime" \
  "$top/examples/run-demo.sh" "$top/build" "$@" "$top/examples/logon.py"

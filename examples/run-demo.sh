#!/bin/sh
# Runs the demo against the simulated emulator: its own registry file,
# session table and emulator socket, so it meets nothing else on the machine.
set -eu
# The first argument is a build tree or an installed runtime directory; a
# second one names another build of the demo program.
build=${1:?usage: run-demo.sh BUILD_DIR|RUNTIME_DIR [DEMO]}
here=$(cd "$(dirname "$0")" && pwd)
runtime=$build/runtime
[ -d "$runtime" ] || runtime=$build
demo=${2:-$runtime/tezdemo}
work=$(mktemp -d)
trap 'kill "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT

export TEZ_REGISTRY="$work/registry.reg"
export TEZ_SESSION_TABLE="tezdemo-$$"
export TEZSIM_SOCKET="$work/tezsim.sock"
export TEZ_LOCK_DIR="$work"
cat > "$TEZ_REGISTRY" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion]
"Dir"="$work"

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\Comminfo\\TEZ Comm]
"CommV"="1"
"CommVDll"="libtezsim-pcm.so"
"EmType"="3270"
"Trace"="OFF"
"TraceDir"="$work/teztrce.out"
REG
# Which HLLAPI requests the trace shows, and with how much data.
printf '%s\r\n' '{ TEZ demo trace filter' 'Function 5 RD' 'Function 15 CD' 'TimeStamp Both' \
  > "$work/TEZTRACE.CFG"

"$runtime/tezsim" --socket "$TEZSIM_SOCKET" "$here/../sim/scenarios/demo.scn" &
sim=$!
i=0
while [ ! -S "$TEZSIM_SOCKET" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done

echo "== TEZ demo: simulated emulator on $TEZSIM_SOCKET"
"$demo" "$work/teztrce.out" "$work/teztrce.txt"

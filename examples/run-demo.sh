#!/bin/sh
# Runs the demo against the simulated emulator: its own registry file,
# session table and emulator socket, so it meets nothing else on the machine.
# With --tn3270 the 3270 sessions A and B are real TN3270 sessions: tezhost
# serves the demo scenario on a loopback port and tezsim reaches it
# through b3270.
set -eu
# The first argument is a build tree or an installed runtime directory; a
# further one names another build of the demo program.
build=${1:?usage: run-demo.sh BUILD_DIR|RUNTIME_DIR [--tn3270] [DEMO]}
shift
mode=""
if [ "${1:-}" = "--tn3270" ]; then mode=--tn3270; shift; fi
here=$(cd "$(dirname "$0")" && pwd)
runtime=$build/runtime
[ -d "$runtime" ] || runtime=$build
demo=${1:-$runtime/tezdemo}
work=$(mktemp -d)
sim=""
host=""
trap 'kill $sim $host 2>/dev/null || true; rm -rf "$work"' EXIT
scenario="$here/../sim/scenarios/demo.scn"
if [ "$mode" = "--tn3270" ]; then
  command -v b3270 >/dev/null || { echo "b3270 is missing (Debian package b3270; scripts/install-deps.sh installs it)" >&2; exit 1; }
  : > "$work/tezhost.out"
  "$runtime/tezhost" --listen 127.0.0.1:0 "$scenario" > "$work/tezhost.out" &
  host=$!
  i=0
  while ! grep -q listening "$work/tezhost.out" && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
  address=$(sed -n 's/^tezhost listening on //p' "$work/tezhost.out")
  [ -n "$address" ] || { echo "tezhost did not start" >&2; exit 1; }
  # The demo scenario with sessions A and B replaced by TN3270 sessions.
  { cat "$scenario"
    printf 'session A\n  name PRODCICS\n  host tn3270 %s\n  lu PRODCICS\n  model 2\nend\n' "$address"
    printf 'session B\n  name TESTTSO\n  host tn3270 %s\n  lu TESTTSO\n  model 5\nend\n' "$address"
  } > "$work/demo-tn3270.scn"
  scenario="$work/demo-tn3270.scn"
  echo "== tezhost serves the demo scenario on $address"
fi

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
# TN3270 sessions through b3270 report the keyboard lock exactly: no key
# pacing, one look at the keyboard after an attention key.
if [ "$mode" = "--tn3270" ]; then
  printf '"KeyPacing"="0"\n"KeyWatch"="0"\n' >> "$TEZ_REGISTRY"
fi
# Which HLLAPI requests the trace shows, and with how much data.
printf '%s\r\n' '{ TEZ demo trace filter' 'Function 5 RD' 'Function 15 CD' 'TimeStamp Both' \
  > "$work/TEZTRACE.CFG"

"$runtime/tezsim" --socket "$TEZSIM_SOCKET" "$scenario" &
sim=$!
i=0
while [ ! -S "$TEZSIM_SOCKET" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done

echo "== TEZ demo: simulated emulator on $TEZSIM_SOCKET"
"$demo" "$work/teztrce.out" "$work/teztrce.txt"

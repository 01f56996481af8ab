#!/bin/sh
# tezcheck against each set-up fault: every case must fail with its own
# line and fix, and the sound set-up must pass with status 0.
#   tezcheck_test.sh RUNTIME_DIR SCENARIO
set -u
runtime=$1 scenario=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tezcheck.XXXXXX")
sim=""
trap 'kill $sim 2>/dev/null; rm -rf "$work"' EXIT
key='[HKEY_LOCAL_MACHINE\SOFTWARE\Norvane\TEZ\CurrentVersion\Comminfo\TEZ Comm]'

# store NAME LINE...: a settings store with the driver key and these values.
store() {
  name=$1; shift
  { printf 'Windows Registry Editor Version 5.00\r\n\r\n%s\r\n' "$key"
    for line in "$@"; do printf '%s\r\n' "$line"; done; } > "$work/$name.reg"
}
store good '"CommV"="1"' '"CommVDll"="libtezsim-pcm.so"'
store nolib '"CommV"="1"'
store missing '"CommV"="1"' '"CommVDll"="libnosuchhllapi.so"'
store noentry '"CommV"="1"' '"CommVDll"="libtezplatform.so"'
store badtrace '"CommV"="1"' '"CommVDll"="libtezsim-pcm.so"' '"Trace"="ON"' "\"TraceDir\"=\"$work/none/t.out\""

"$runtime/tezsim" --socket "$work/sim.sock" "$scenario" > /dev/null &
sim=$!
i=0
while [ ! -S "$work/sim.sock" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done

status=0
# check STATUS PATTERN STORE [VAR=VALUE...]: runs tezcheck with that store
# and environment; its status and a line matching PATTERN must be found.
check() {
  want=$1 pattern=$2 reg=$3; shift 3
  env TEZ_REGISTRY="$work/$reg" TEZSIM_SOCKET="$work/sim.sock" "$@" "$runtime/tezcheck" > "$work/out" 2>&1
  got=$?
  if [ "$got" != "$want" ] || ! grep -q -- "$pattern" "$work/out"; then
    echo "FAILED: $reg $* (status $got, wanted $want; looked for: $pattern)"; cat "$work/out"; status=1
  elif [ "$want" != 0 ] && ! grep -A1 -- "$pattern" "$work/out" | grep -q 'fix: '; then
    echo "FAILED: $reg $*: the failing line has no fix"; cat "$work/out"; status=1
  else
    echo "ok: $reg $* -> $pattern"
  fi
}
check 0 'TEZ would open' good.reg
check 0 'sessions: A PRODCICS' good.reg
check 1 'FAIL  settings store .*absent.reg (from TEZ_REGISTRY) does not exist' absent.reg
check 1 'has no "CommVDll"' nolib.reg
check 1 'libnosuchhllapi.so cannot be loaded' missing.reg
check 1 'exports no entry point hllapi' noentry.reg
check 1 'TEZSIM_SOCKET is not set' good.reg TEZSIM_SOCKET=
check 1 "nothing answers on TEZSIM_SOCKET=$work/gone.sock" good.reg TEZSIM_SOCKET="$work/gone.sock"
check 1 'trace file .*none/t.out: its folder .* is not writable' badtrace.reg
check 1 'session table .*cannot be opened' good.reg TEZ_SHARE_GROUP=no-such-group-of-tez
# Nothing of tezcheck's own stays behind.
if ls -A "$work" | grep -q tezcheck; then echo "FAILED: tezcheck left files"; status=1; fi
exit $status

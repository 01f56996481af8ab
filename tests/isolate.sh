#!/bin/sh
# Runs one test process with a session table of its own, named before the
# process loads the library, and a directory of its own for the platform's
# lock files, removed afterwards; so tests run in parallel without meeting
# and leave nothing behind. Message boxes go nowhere unless a test captures
# them.
TEZ_SESSION_TABLE="tezt-$$-$(date +%s%N)"
TEZ_SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
TEZ_MSGBOX=${TEZ_MSGBOX:-none}
TEZ_LOCK_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tezlocks.XXXXXX") || exit 1
export TEZ_SESSION_TABLE TEZ_SOURCE_DIR TEZ_MSGBOX TEZ_LOCK_DIR
# Qt and other desktop code make a runtime folder of their own in /tmp when
# the session has none; the test's own folder keeps them from leaving one.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$TEZ_LOCK_DIR
  export XDG_RUNTIME_DIR
fi
"$@"
status=$?
rm -rf "$TEZ_LOCK_DIR"
exit $status

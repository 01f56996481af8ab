#!/bin/sh
# Runs one test process with a session table of its own, named before the
# process loads the library, so tests run in parallel without meeting;
# message boxes go nowhere unless a test captures them.
TEZ_SESSION_TABLE="tezt-$$-$(date +%s%N)"
TEZ_SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
TEZ_MSGBOX=${TEZ_MSGBOX:-none}
export TEZ_SESSION_TABLE TEZ_SOURCE_DIR TEZ_MSGBOX
exec "$@"

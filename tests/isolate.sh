#!/bin/sh
# Runs one test process with a session table of its own, named before the
# process loads the library, so tests run in parallel without meeting.
TEZ_SESSION_TABLE="tezt-$$-$(date +%s%N)"
export TEZ_SESSION_TABLE
exec "$@"

"""Emulator control (hand-over, window, HLLAPI pass-through, versions) and
tracing with the trace report."""
from __future__ import annotations

import threading
import time

import pytest

import tez

START_KEYSTROKE_INTERCEPT, QUERY_CURSOR, QUERY_SESSIONS = 50, 7, 10


def test_emulation_ends_on_the_users_attention_key(session_a, sim):
    def user() -> None:  # types Enter once the emulator watches the keys
        deadline = time.monotonic() + 20
        while not sim.requests(START_KEYSTROKE_INTERCEPT) and time.monotonic() < deadline:
            time.sleep(0.02)
        sim.type_keys("A", "@E")

    typist = threading.Thread(target=user)
    typist.start()
    try:
        assert session_a.emulation(attention_key=True) == tez.Key.ENTER
    finally:
        typist.join()
    assert sim.state("A")["screen"] == "badlogon"  # the key reached the host
    assert session_a.info().status == "Ready"


def test_emulator_window(session_a):
    window = session_a.emulator_window
    assert window != 0
    session_a.window_state(0x0010)  # hide
    assert session_a.window_state() & 0x0010


def test_hllapi_pass_through(session_a, task):
    session_a.move_cursor(9, 25)
    answer = session_a.hllapi(QUERY_CURSOR)
    assert (answer.rc, answer.length) == (0, 8 * 80 + 25)
    listed = task.hllapi(QUERY_SESSIONS, size=16 * 26, length=16 * 26)
    assert listed.rc == 0 and listed.data[:1] == b"A"


def test_version_and_pump(task):
    version = task.version()
    assert version.library == (5, 0) and version.library_date == "20-SEP-1996"
    assert version.driver_answered and version.emulator_kind == 1
    assert task.pump() == 0
    assert task.extended_error() == tez.ExtendedError(0, 0, 0)


def test_trace_and_its_report(task, env):
    assert task.trace() in (0, 106)
    task.comment("python: before the cursor")
    with task.allocate(short_name="A") as session:
        session.move_cursor(9, 21)
    assert task.trace(False) == 0
    report = env.dir / "report.txt"
    tez.translate_trace(env.dir / "teztrce.out", report, summary=True)
    text = report.read_text(errors="replace")
    assert "python: before the cursor" in text
    assert "TEZ_PsSetCursor" in text and "TEZ_SessionAllocate" in text


@pytest.mark.parametrize("trace, report, error", [
    ("missing.out", "report.txt", tez.FileOpenError),
    ("teztrce.out", "no/such/folder/report.txt", tez.ReportOpenError),
])
def test_trace_report_errors(task, env, trace, report, error):
    task.trace()
    task.trace(False)
    with pytest.raises(error):
        tez.translate_trace(env.dir / trace, env.dir / report)

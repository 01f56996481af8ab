"""Screen operations of a session against the demo host: cursor, status
line, text, fields, data, scan and match, keys, waits, confirmation, errors."""
from __future__ import annotations

import pytest

import tez
from conftest import log_on

COPY_STRING_TO_PS, SEND_KEY, SET_CURSOR = 15, 3, 40


def test_cursor_moves_on_the_host(session_a, sim):
    session_a.move_cursor(9, 25)
    assert sim.state("A")["cursor"] == str(8 * 80 + 25)  # the host counts from 1
    assert session_a.cursor == (9, 25)


def test_status_line_and_lock_state(session_a):
    assert session_a.status_line.startswith(" 3270")
    assert len(session_a.status_line) == 80
    status = session_a.locked()
    assert not status and status.reason == 0


def test_text_is_the_hosts_screen(session_a, sim):
    assert session_a.text() == sim.text("A")[:24]
    assert "L O G O N" in session_a.text(5)


def test_fields_describe_the_screen(session_a):
    fields = session_a.fields()
    inputs = [f for f in fields if not f.protected]
    assert [(f.row, f.col, f.length) for f in inputs] == [(8, 21, 8), (9, 21, 8)]
    assert session_a.field_count() == len(fields)
    assert [f.attr_pos for f in fields] == [e.pos for e in session_a.screen_map().entries]
    assert session_a.field_at(9, 24).attr_pos == inputs[1].attr_pos


def test_field_value_is_written_to_the_host_and_read_back(session_a, sim):
    field = session_a.field_at(8, 25)
    sim.clear_log()
    field.value = "DEMO"
    sent = sim.requests(COPY_STRING_TO_PS)
    assert [r.data_in for r in sent] == [b"DEMO    "]
    assert sim.text("A")[7][20:28] == "DEMO    "
    assert field.value == "DEMO"
    assert session_a.field_at(8, 21).modified


def test_put_writes_from_a_position(session_a, sim):
    assert session_a.put(9, 23, "XY") == 2
    assert sim.text("A")[8][20:25] == "  XY "
    assert session_a.put(8, 20, "ABCDEFGHIJ", following_fields=True) == 10
    assert sim.text("A")[7][20:28] == "ABCDEFGH" and sim.text("A")[8][20:22] == "IJ"


def test_put_stream_spreads_values_over_the_fields(session_a, sim):
    assert session_a.put_stream(8, 20, ["DEMO", "SECRET"], pad="blank") is False
    assert session_a.put_stream(8, 20, ["A", "B", "C"]) is True  # more values than fields
    assert sim.text("A")[7][20:24] == "AEMO" and sim.text("A")[8][20:24] == "BECR"  # no pad


@pytest.mark.parametrize("text, start, options, where", [
    ("L O G O N", (1, 1), {}, (5, 35)),
    ("l o g o n", (1, 1), {"ignore_case": True}, (5, 35)),
    ("l o g o n", (1, 1), {}, None),
    ("L O G O N", (5, 36), {}, None),
    ("USERID", (8, 7), {"anchored": True}, (8, 7)),
])
def test_find(session_a, text, start, options, where):
    assert session_a.find(text, *start, **options) == where


def test_match_by_key_and_by_index(session_a):
    screens = {"menu": ("MENU", 1, 3), "logon": ("L O G O N", 5, 35)}
    assert session_a.match(screens) == "logon"
    assert session_a.match([("MENU", 1, 3), ("PF3 = Exit", 14, 6)]) == 1
    assert session_a.match([("MENU", 1, 3)]) is None
    with pytest.raises(tez.BadRowcolError):
        session_a.match([("X", 99, 1)])


@pytest.mark.parametrize("key, keystrokes", [
    (tez.Key.ENTER, b"@E"), (tez.Key.PF3, b"@3"), (tez.Key.PF12, b"@c"), (tez.Key.PA1, b"@x"),
    (tez.Key.CLEAR, b"@C"), (tez.Key.TAB, b"@T"), (tez.Key.ERASE_EOF, b"@F"),
])
def test_send_presses_the_key_table_entry(session_a, sim, key, keystrokes):
    sim.clear_log()
    session_a.send(key)
    assert sim.requests(SEND_KEY)[-1].data_in == keystrokes


def test_key_table_has_every_code():
    assert sorted(k.value for k in tez.Key) == list(range(62))


def test_log_on_reaches_the_menu(session_a, sim):
    log_on(session_a)
    assert sim.state("A")["screen"] == "menu"
    assert session_a.match({"menu": ("MENU", 1, 3)}) == "menu"


def test_wait_ready_and_confirm(session_a, sim):
    session_a.field_at(8, 21).value = "DEMO"
    session_a.field_at(9, 21).value = "SECRET"
    assert session_a.send(tez.Key.ENTER, wait=False) == 0
    assert session_a.wait(timeout=10) == 1
    assert session_a.ready()
    assert session_a.query().QueryWaitTimeout == 10
    assert session_a.confirm("ACCOUNT INQUIRY", timeout=5) == 1
    session_a.set_wait(mode=tez.WAIT_CURSOR_AT, position=(11, 21))
    assert session_a.query().QueryWaitMode == tez.WAIT_CURSOR_AT
    assert session_a.query().QueryWaitPosition == 10 * 80 + 21


@pytest.mark.scenario("""
session A
  screen slow
end
screen slow
  on @E -> slow lock 30000
|SLOW [    ]
end
""")
def test_a_wait_that_times_out_raises_and_calls_on_failure(session_a):
    calls = []
    session_a.send(tez.Key.ENTER, wait=False)
    with pytest.raises(tez.TimeoutError) as raised:
        session_a.confirm("NEVER", timeout=1, on_failure=lambda: calls.append(1))
    assert raised.value.code == -137 and calls == [1]
    with pytest.raises(tez.TimeoutError):
        session_a.wait(timeout=1)
    def failing_routine() -> None:
        raise OSError("the routine failed")

    with pytest.raises(OSError):  # the routine's exception comes through after the call
        session_a.confirm(timeout=1, on_failure=failing_routine)
    assert not session_a.ready() and session_a.locked()
    with pytest.raises(tez.HllapiError):  # the host is busy: detaching fails, and says so
        session_a.close()


@pytest.mark.parametrize("call, error", [
    (lambda s: s.move_cursor(99, 1), tez.BadRowcolError),
    (lambda s: s.send(127), tez.BadKeyError),
    (lambda s: s.set_wait(mode=3), tez.BadOptionError),
    (lambda s: s.set_cs2_prefix("NINECHARS"), tez.Cs2PrefixError),
    (lambda s: s.field_at(1, 2).__setattr__("value", "X"), tez.NotWrittenError),
    (lambda s: s.field_at(8, 21).__setattr__("value", "NINE CHAR"), ValueError),
    (lambda s: s.end_emulation(), tez.EmulationStateError),
])
def test_errors_raise_the_class_of_their_code(session_a, call, error):
    with pytest.raises(error):
        call(session_a)


def test_an_hllapi_failure_carries_the_extended_error(session_a, sim):
    sim.fail(SET_CURSOR, 1, 9)
    with pytest.raises(tez.HllapiError) as raised:
        session_a.move_cursor(9, 21)
    assert raised.value.extended == tez.ExtendedError(8, SET_CURSOR, 9)
    assert session_a.extended_error() == raised.value.extended
    assert "HLLAPI function 40, return code 9" in str(raised.value)


def test_cache_calls(session_a, sim):
    assert session_a.update(force=True) is True
    session_a.verify()
    assert session_a.update() is False
    session_a.set_screen(b"LOCAL COPY".ljust(1920))
    assert session_a.text(1).startswith("LOCAL COPY")
    assert session_a.data(1, 1, 5, options=0x40) == b"LOCAL"
    assert session_a.field_count() == 0
    assert tez.index_of(2, 1) == 81 and tez.position_of(3564, 3564) == (27, 132)


def test_other_threads_run_while_the_emulator_answers(session_a, sim):
    # The emulator takes its time over Query Host Update (24): a thread of
    # the program keeps running meanwhile, in the compiled calls and in
    # the ctypes ones alike, about as much as while the program sleeps
    # (holding the interpreter lock it would get one switch interval).
    import threading
    import time

    counted, stop = [0], threading.Event()

    def count() -> None:
        while not stop.is_set():
            counted[0] += 1

    def counted_during(work) -> int:
        before = counted[0]
        work()
        return counted[0] - before

    sim.command("latency 24 300")
    counter = threading.Thread(target=count)
    counter.start()
    try:
        asleep = counted_during(lambda: time.sleep(0.3))
        calling = counted_during(session_a.update)
    finally:
        stop.set()
        counter.join()
        sim.command("latency 24 0")
    assert calling > asleep // 10, (calling, asleep)

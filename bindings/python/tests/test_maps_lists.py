"""Screen maps (map in, map out, layout check), CS2 literals and match lists
with their maps and form parameters."""
from __future__ import annotations

import struct

import pytest

import tez
from conftest import log_on

COPY_STRING_TO_PS = 15


def to_account_screen(session) -> None:
    log_on(session)
    session.field_at(11, 21).value = "1"
    session.send(tez.Key.ENTER)
    session.field_at(3, 23).value = "1234567890"
    session.send(tez.Key.ENTER)


def test_map_in_reads_the_marked_fields_into_a_record(session_a):
    to_account_screen(session_a)
    screen_map = session_a.screen_map()
    fields = [session_a.field_at(row, 20) for row in (3, 5, 6, 7)]
    values = session_a.map_in(screen_map.mark(*fields))
    assert [v.rstrip() for v in values] == ["1234567890", "JOHN Q. PUBLIC", "     1,234.56",
                                            "2019-04-01"]
    assert [len(v) for v in values] == [f.length for f in fields]
    assert values.failed == 0 and session_a.check_map(screen_map) == 0
    session_a.send(tez.Key.PF3)  # the menu: the layout no longer holds
    assert session_a.check_map(screen_map) > 0


def test_map_in_marks_an_entry_it_cannot_read(session_a):
    screen_map = tez.ScreenMap([tez.MapEntry(5000, 4, flags=0x01),
                                tez.MapEntry(session_a.field_at(5, 35).attr_pos, 9, flags=0x01)])
    values = session_a.map_in(screen_map)
    assert values.failed == 1 and values[0] == "    "  # the failed slot stays blank
    assert screen_map.entries[0].failed and screen_map.entries[0].status == 121
    assert not screen_map.entries[1].failed


def test_map_out_writes_the_record_to_the_host(session_a, sim):
    screen_map = session_a.screen_map()
    screen_map.mark(*[f for f in session_a.fields() if not f.protected], map_in=False,
                    map_out=True)
    sim.clear_log()
    assert session_a.map_out(screen_map, ["DEMO", "SECRET"]) == 0
    assert [r.data_in for r in sim.requests(COPY_STRING_TO_PS)] == [b"DEMO    ", b"SECRET  "]
    with pytest.raises(ValueError):
        session_a.map_out(screen_map, ["ONLY ONE"])
    session_a.send(tez.Key.ENTER)
    assert sim.state("A")["screen"] == "menu"


@pytest.mark.scenario("""
session A
  screen cs2
end
screen cs2
  on @E -> cs2
|]DFS123456[    ]
end
""")
def test_cs2_literal_and_prefix(session_a, sim):
    literal = session_a.cs2_literal("DFS")
    assert (literal.pos, literal.row, literal.col, literal.length) == (2, 1, 2, 9)
    assert literal.answer_pos == 12
    assert session_a.cs2_literal("XYZ") is None
    session_a.set_cs2_prefix("DFS")
    session_a.update(force=True)  # the next refresh finds the literal
    session_a.verify()
    sim.clear_log()
    session_a.send(tez.Key.ENTER, wait=False)  # the answer field is cleared on the host first
    assert [r.data_in for r in sim.requests(COPY_STRING_TO_PS)] == [b"    "]
    with pytest.raises(tez.TimeoutError):  # the same literal, still blank: not answered
        session_a.wait(timeout=1)
    session_a.set_cs2_prefix(None)
    session_a.update(force=True)  # refreshed without a prefix: no literal any more
    assert session_a.wait(timeout=5) == 1
    session_a.update(force=True)
    session_a.verify()
    sim.clear_log()
    session_a.send(tez.Key.ENTER)
    assert sim.requests(COPY_STRING_TO_PS) == []


def form_record(values: list[int], texts: list[str]) -> bytes:
    """A form-parameter record as a form file holds it."""
    offsets, body = [], b""
    for text in texts:
        offsets.append(16 + len(body))
        body += text.encode() + b"\0"
    block = struct.pack("<H7H", 7, *offsets) + body
    return struct.pack("<HH", 16, len(block)) + bytes(values) + block


@pytest.fixture
def logon_list(env):
    """A match list of one entry, the demo's logon screen, with its form file."""
    form = env.dir / "logon.frm"
    form.write_bytes(b"MOD2".ljust(1976))  # the picture, as a design tool leaves it
    parms = tez.FormParms(tuple(range(1, 17)), ("T1", "T2", "T3", "T4", "T5", "T6", "T7"))
    tez.write_form(form, [tez.FormEntry(8, 20, 8, 0x01), tez.FormEntry(9, 20, 8, 0x02)], parms)
    written_map = struct.pack("<H", 2) + struct.pack("<HBBH", 580, 0, 1, 8) + \
        struct.pack("<HBBH", 660, 0, 2, 8)
    assert form.read_bytes()[1976:] == written_map + form_record(list(parms.values),
                                                                 list(parms.texts))
    assert tez.read_form_parms(form) == parms
    slot = "%05d%02d%s" % (5 * 80 - 80 + 35, 9, "L O G O N") + "0000000" * 7
    text = "001 V02    \r\n" + "%02d%s%-8s" % (len(str(form)), form, "LOGON") + slot + "\r\n"
    path = env.dir / "screens.lst"
    path.write_bytes(text.encode())
    tez.update_list(path)
    return path


def test_match_list_names_the_screen_with_its_map_and_form(session_a, logon_list):
    with tez.MatchList.load(logon_list, forms=True) as screens:
        assert screens.count == 1
        match = screens.match(session_a)
        assert (match.number, match.name) == (1, "LOGON")
        assert [(e.pos, e.length, e.flags) for e in match.map.entries] == [(580, 8, 1),
                                                                           (660, 8, 2)]
        assert match.form.values == tuple(range(1, 17))
        assert match.form.texts == ("T1", "T2", "T3", "T4", "T5", "T6", "T7")
        assert screens.entry("logon").number == 1 and screens.entry("NOSUCH") is None
        with pytest.raises(tez.NoProceduresError):  # loaded without the procedures
            screens.find_procedure("PAY01")
        log_on(session_a)
        assert screens.match(session_a) is None
    with pytest.raises(tez.BadHandleError):
        screens.handle = 12345
        screens.match(session_a)


def test_match_list_errors(env, session_a):
    with pytest.raises(tez.ListFileError):
        tez.MatchList.load(env.dir / "missing.lst")


@pytest.mark.parametrize("texts, start, options, found", [
    ("LOGON", 1, {}, 7),
    ("logon", 1, {"ignore_case": True}, 7),
    ("HOST", 2, {}, None),
    ("LOGON", 8, {}, tez.ScanLengthError),  # longer than the rest of the buffer
    ("LOGON", 7, {"anchored": True}, 7),
    (["LOGON", "MENU", ("HOST", 1)], 1, {}, [7, None, 1]),
])
def test_scan_a_buffer(env, texts, start, options, found):
    if isinstance(found, type):
        with pytest.raises(found):
            tez.scan(b"HOST: LOGON", texts, start, **options)
    else:
        assert tez.scan(b"HOST: LOGON", texts, start, **options) == found

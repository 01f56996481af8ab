"""The verbs of screen automation: waiting for a text or a pattern (also one
that appears late, on its own), a text at a place, waiting for an input
field, the screen as lines, a field by its label, keys by name, and the
screen's snapshot as HTML (parsed) and PNG."""
from __future__ import annotations

import builtins
import re
import time
from html.parser import HTMLParser

import pytest

import tez

SEND_KEY, COPY_STRING_TO_PS = 3, 15

SCENARIO = """
session A
  name VERBS
  size 24x80
  screen logon
  lock 50
end
screen logon
  on @E if field 1 = "ALICE" and field 2 = "PW" -> wait lock 100
  on @E -> logon
  on @3 -> bye
|  WELCOME ^TO THE TEST HOST]
|
|]USER[        ]]PASSWORD{        ]
|]ACCOUNT[          ]
|]PF3 = EXIT
end
screen wait
  after 600 -> menu
|  PLEASE WAIT
end
screen menu
  cursor 5 12
|  MAIN MENU
|
|]CHOICE ===>[  ]
|
|]NOTE[          ]
end
screen bye
|  GOOD BYE
end
"""

pytestmark = pytest.mark.scenario(SCENARIO)


def log_on(session):
    session.field(label="USER").value = "ALICE"
    session.field(label="PASSWORD").value = "PW"
    session.send("ENTER")


def test_field_by_label_is_the_input_field_after_the_text(session_a, sim):
    user = session_a.field(label="USER")
    assert (user.row, user.col, user.length, user.protected) == (3, 7, 8, False)
    assert session_a.field("PASSWORD").hidden and session_a.field("ACCOUNT").position == (4, 10)
    sim.clear_log()
    session_a.field(label="ACCOUNT").value = "12345"
    assert sim.text("A")[3][9:19] == "12345     "  # the host's screen has it
    cases = [("NOSUCH", "is not on the screen"), ("PF3", "no input field follows"),
             ("WELCOME", None)]
    for label, problem in cases:
        if problem is None:
            assert session_a.field(label).position == (3, 7)  # the first input after it
            continue
        with pytest.raises(tez.FieldNotFoundError, match=problem):
            session_a.field(label)


def test_a_label_inside_an_input_field_is_no_label(session_a):
    session_a.field("USER").value = "ACCOUNT"
    with pytest.raises(tez.FieldNotFoundError, match="inside an input field"):
        session_a.field("ACCOUNT")
    assert session_a.field("ACCOUNT", nth=2).position == (4, 10)


def test_keys_by_name_reach_the_host(session_a, sim):
    sim.clear_log()
    for key in ("ENTER", "pf3", tez.Key.CLEAR, int(tez.Key.PA1)):
        session_a.send(key)
    assert [r.data_in for r in sim.requests(SEND_KEY)] == [b"@E", b"@3", b"@C", b"@x"]
    with pytest.raises(ValueError, match="no key named 'ENTR'.*ENTER, ERASE_EOF"):
        session_a.send("ENTR")


def test_a_late_screen_is_waited_for(session_a, sim):
    log_on(session_a)
    assert session_a.lines()[0].startswith("  PLEASE WAIT")
    assert session_a.string_found(1, 3, "PLEASE") and not session_a.string_found(1, 4, "PLEASE")
    with pytest.raises(tez.TimeoutError) as raised:
        session_a.wait_for_text("MAIN MENU", timeout=0.05)
    assert isinstance(raised.value, builtins.TimeoutError) and raised.value.code == -137
    assert str(raised.value).startswith("Session.wait_for_text(): 'MAIN MENU' did not appear")
    started = time.monotonic()
    assert session_a.wait_for_text("MAIN MENU", timeout=10) == (1, 3)
    assert time.monotonic() - started < 5 and sim.state("A")["screen"] == "menu"
    field = session_a.wait_for_field(timeout=5)
    assert field.position == (5, 7)  # the one that holds the cursor (5, 12)


@pytest.mark.parametrize("wanted, row, col, where", [
    ("MENU", None, None, (1, 8)),
    ("MENU", 1, 8, (1, 8)),
    ("MENU", 1, 3, None),             # not at that place
    ("CHOICE", 1, None, None),        # not in that row
    ("CHOICE", 3, None, (3, 2)),
    (re.compile(r"CHOICE =+>"), None, None, (3, 2)),
    (re.compile(r"N\w+E"), 5, None, (5, 2)),
    (re.compile(r"MAIN"), 1, 3, (1, 3)),
    (re.compile(r"MAIN"), 1, 4, None),
])
def test_where_a_text_or_pattern_stands(session_a, wanted, row, col, where):
    log_on(session_a)
    session_a.wait_for_text("MAIN MENU", timeout=10)
    if where is None:
        with pytest.raises(TimeoutError):
            session_a.wait_for_text(wanted, timeout=0.05, row=row, col=col)
    else:
        assert session_a.wait_for_text(wanted, timeout=1, row=row, col=col) == where


def test_wait_for_field_gives_the_field_at_the_cursor(session_a):
    log_on(session_a)
    session_a.wait_for_text("MAIN MENU", timeout=10)
    session_a.move_cursor(3, 15)
    assert session_a.wait_for_field(timeout=1).position == (3, 14)
    session_a.move_cursor(1, 1)  # in no input field: the first one
    assert session_a.wait_for_field(timeout=1).position == (3, 14)


class Screen(HTMLParser):
    """The snapshot's screen: its text, and each span with its classes."""

    def __init__(self) -> None:
        super().__init__()
        self.text, self.spans, self.open, self.inside = "", [], [], False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "pre":
            self.inside, self.screen = True, attrs
        elif tag == "span" and self.inside:
            self.open.append({"classes": set(attrs["class"].split()), "text": "", **attrs})

    def handle_endtag(self, tag):
        if tag == "pre":
            self.inside = False
        elif tag == "span" and self.inside:
            self.spans.append(self.open.pop())

    def handle_data(self, data):
        if self.inside:
            self.text += data
            for span in self.open:
                span["text"] += data


def test_snapshot_shows_fields_and_cursor_and_never_a_hidden_value(session_a, env):
    session_a.field("USER").value = "ALICE"
    session_a.field("PASSWORD").value = "S3CRETPW"
    session_a.move_cursor(3, 9)
    page = session_a.snapshot(env.dir / "screen.html")
    assert (env.dir / "screen.html").read_text() == page and "S3CRETPW" not in page
    screen = Screen()
    screen.feed(page)
    rows = screen.text.split("\n")
    assert len(rows) == 24 and all(len(r) == 80 for r in rows)
    assert rows[0] == session_a.lines()[0] and screen.screen["data-cursor"] == "3,9"
    fields = {(s["data-row"], s["data-col"]): s for s in screen.spans if "field" in s["classes"]}
    user, password = fields[("3", "7")], fields[("3", "26")]
    assert {"input", "modified"} <= user["classes"] and user["text"] == "ALICE   "
    assert "hidden" in password["classes"] and password["text"] == "\u00b7" * 8
    assert "bright" in fields[("1", "12")]["classes"] and "protected" in fields[("1", "12")]["classes"]
    cursor = [s for s in screen.spans if s["classes"] == {"cursor"}]
    assert [c["text"] for c in cursor] == ["I"]  # row 3, column 9: "ALICE"'s third letter
    with pytest.raises(ValueError, match="neither .html nor .png"):
        session_a.snapshot(env.dir / "screen.txt")


def test_snapshot_as_png(session_a, env):
    pil = pytest.importorskip("PIL.Image", reason="Pillow (python3-pil) is not installed")
    session_a.snapshot(env.dir / "screen.png")
    with pil.open(env.dir / "screen.png") as image:
        assert image.format == "PNG" and image.width > 80 * 6 and image.height > 24 * 10
        assert len(set(image.getdata())) > 2  # text in colours, not a blank image

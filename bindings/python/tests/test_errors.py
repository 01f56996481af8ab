"""Errors in the caller's terms: the Python call and what was wrong in the
message, the C call and its code as attributes; the checks made before a
call; one exception, and no second one on leaving the block, after the
emulator died; the code page text is encoded in."""
from __future__ import annotations

import builtins

import pytest

import tez

COPY_STRING_TO_PS = 15


@pytest.mark.parametrize("call, error, message, c_call", [
    (lambda s: s.text(), tez.NotAllocatedError, "Session.text(): the session is closed",
     "TEZ_PsQuery"),
    (lambda s: s.cursor, tez.NotAllocatedError, "Session.cursor(): the session is closed",
     "TEZ_PsGetCursor"),
    (lambda s: s.field_at(1, 1).value, tez.NotAllocatedError,
     "Session.field_at(): the session is closed", "TEZ_PsGetFieldInfo"),
])
def test_a_closed_session_says_so(task, call, error, message, c_call):
    session = task.allocate(short_name="A")
    session.close()
    with pytest.raises(error) as raised:
        call(session)
    assert str(raised.value).startswith(message) and "TEZ_ERR_NOT_ALLOCATED" in str(raised.value)
    assert (raised.value.call, raised.value.code, raised.value.operation) == \
        (c_call, -120, message.split("(")[0])
    assert c_call not in str(raised.value)


def test_messages_name_the_python_call(session_a):
    with pytest.raises(tez.BadRowcolError) as raised:
        session_a.move_cursor(99, 1)
    assert str(raised.value) == ("Session.move_cursor(): the row or column is off the screen "
                                 "(TEZ_ERR_BAD_ROWCOL)")
    assert raised.value.call == "TEZ_PsSetCursor"
    with pytest.raises(tez.NotWrittenError, match=r"^Field.value\(\): nothing was written"):
        session_a.field_at(1, 2).value = "X"


def test_timeout_error_is_the_builtin_one():
    assert issubclass(tez.TimeoutError, builtins.TimeoutError)
    assert issubclass(tez.TimeoutError, tez.TezError) and tez.TimeoutError.code == -137
    assert "TimeoutError_" not in (tez.Session.wait.__doc__ or "")


@pytest.mark.parametrize("how", [{"short_name": "AB"}, {"short_name": "1"},
                                 {"short_name": ""}, {"long_name": "NINECHARS"}])
def test_allocate_checks_its_names(task, sim, how):
    sim.clear_log()
    with pytest.raises(ValueError, match=r"^Task.allocate\(\): "):
        task.allocate(**how)
    assert sim.requests(1) == []  # nothing was connected


@pytest.mark.parametrize("content, problem", [
    (b"", "shorter than a list's 13-byte header"),
    (b"not a list at all\r\n", "does not start with the three digits"),
])
def test_match_list_load_refuses_a_file_that_is_no_list(env, content, problem):
    path = env.dir / "notes.txt"
    path.write_bytes(content)
    with pytest.raises(tez.ListFileError, match=problem) as raised:
        tez.MatchList.load(path)
    assert str(raised.value).startswith(f"MatchList.load(): {path} is no match list")


def test_after_the_emulator_died_one_exception_says_so(sim):
    with pytest.raises(tez.EmulatorGoneError) as raised:
        with tez.open() as task, task.allocate(short_name="A") as session:
            sim.process.kill()
            sim.process.wait()
            session.text()
    text = str(raised.value)
    assert text.startswith("Session.text(): the emulator does not answer")
    assert "routine 0" not in text and "function 0" not in text
    assert isinstance(raised.value, tez.HllapiError) and raised.value.code == -101
    assert not getattr(raised.value, "__notes__", None)  # the releases raised nothing


def test_no_emulator_at_open_says_where_it_was_looked_for(env):
    with pytest.raises(tez.HllapiError) as raised:
        tez.open()
    assert str(raised.value).startswith("tez.open(): the emulator reported a system error")
    assert f"TEZSIM_SOCKET names {env.socket}, which is gone" in str(raised.value)


def test_a_caught_emulator_failure_leaves_the_block_quietly(sim):
    with tez.open() as task, task.allocate(short_name="A") as session:
        sim.process.kill()
        sim.process.wait()
        with pytest.raises(tez.EmulatorGoneError):
            session.send("ENTER")
    assert session._closed and task._closed


def test_text_is_encoded_in_the_presentation_spaces_code_page(session_a, sim):
    assert tez.encoding() == "cp850"
    sim.clear_log()
    session_a.field_at(8, 21).value = "Ä½é"
    assert sim.requests(COPY_STRING_TO_PS)[-1].data_in.startswith(b"\x8e\xab\x82")
    try:
        tez.set_encoding("latin-1")
        session_a.field_at(8, 21).value = "é"
        assert sim.requests(COPY_STRING_TO_PS)[-1].data_in.startswith(b"\xe9")
        assert session_a.field_at(8, 21).value == "é"
    finally:
        tez.set_encoding("cp850")
    with pytest.raises(LookupError):
        tez.set_encoding("no-such-codec")


@pytest.mark.parametrize("code_page", ["cp850", "cp437", "cp037", "latin-1", "utf-8"])
def test_the_fast_code_page_paths_agree_with_the_codec(code_page):
    import random
    from tez import _api
    encode, decode, _ = _api._codec(code_page)
    rng = random.Random(26)
    alphabet = [chr(c) for c in range(256) if chr(c).encode(code_page, "ignore")]
    for n in range(2000):
        text = "".join(rng.choice(alphabet) for _ in range(rng.randrange(12)))
        if n % 2:
            text = text.encode("ascii", "ignore").decode()  # the ASCII fast path
        data = text.encode(code_page)
        assert (encode(text), decode(data)) == (data, text), f"first difference: {text!r}"

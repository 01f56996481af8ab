"""Tasks and sessions: opening, allocating, the context managers, errors, and
two Python processes sharing the session table."""
from __future__ import annotations

import subprocess
import sys
import textwrap

import pytest

import tez

HLLAPI_CONNECT = 1


def test_sessions_lists_the_table_and_describes_the_held_ones(task):
    with task.allocate(short_name="B"):
        listed = {s.short_name: s for s in task.sessions()}
    assert sorted(listed) == ["A", "B", "C"]  # the printer P is no host session
    assert listed["B"] == tez.SessionInfo("B", "TESTTSO", True, True, 3564, "Ready")
    assert listed["A"].status == "Not held" and listed["A"].long_name is None


@pytest.mark.parametrize("how, letter", [
    ({"short_name": "C"}, "C"),
    ({"long_name": "TESTTSO"}, "B"),
    ({}, "A"),  # the first free session
])
def test_allocate_connects_the_chosen_session(task, sim, how, letter):
    sim.clear_log()
    with task.allocate(**how) as session:
        assert session.info().short_name == letter
        assert sim.requests(HLLAPI_CONNECT)[-1].data_in[:1] == letter.encode()


@pytest.mark.parametrize("how, error", [
    ({"short_name": "Z"}, tez.NoShortNameError),
    ({"long_name": "NOSUCH"}, tez.NoLongNameError),
    ({"mode": 7}, tez.BadModeError),
])
def test_allocate_errors_raise_their_class(task, how, error):
    with pytest.raises(error) as raised:
        task.allocate(**how)
    assert raised.value.code == error.code and raised.value.name.startswith("TEZ_ERR_")
    assert isinstance(raised.value, tez.TezError)


def test_a_held_session_is_not_given_twice(task):
    with task.allocate(short_name="A"):
        with pytest.raises(tez.NoSessionError) as raised:
            task.allocate(short_name="A")
        assert raised.value.code == -115 and "TEZ_ERR_NO_SESSION" in str(raised.value)


def test_session_context_deallocates_also_when_the_block_raises(task):
    with pytest.raises(KeyError):
        with task.allocate(short_name="A") as session:
            raise KeyError("the block fails")
    with pytest.raises(tez.NotAllocatedError):
        session.info()
    assert [s.status for s in task.sessions()] == ["Not held"] * 3
    with task.allocate(short_name="A"):  # free again
        pass


def test_task_context_closes_also_when_the_block_raises(sim):
    with pytest.raises(ZeroDivisionError):
        with tez.open() as task:
            task.allocate(short_name="A")
            1 / 0
    with pytest.raises(tez.NotOpenError):  # the library is closed
        task.allocate(short_name="A")
    with tez.open() as again:
        assert again.open_result == 0  # not TEZ_ALREADY_OPEN: the first task was closed
        again.allocate(short_name="A").close()


def test_a_release_failure_does_not_hide_the_blocks_exception(task):
    with pytest.raises(KeyError) as raised:
        with task.allocate(short_name="A") as session:
            tez.lib().TEZ_SessionDeallocate(session.handle)  # freed behind its back
            raise KeyError("first")
    assert any("NotAllocated" in note or "TEZ_ERR_NOT_ALLOCATED" in note
               for note in raised.value.__notes__)


def test_two_processes_share_the_session_table(task, env):
    holder = subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent("""
            import sys, tez
            with tez.open() as task, task.allocate(short_name="B") as session:
                print(session.info().long_name, flush=True)
                sys.stdin.readline()
            """)],
        env=env.child_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline().strip() == "TESTTSO"
        with pytest.raises(tez.NoSessionError):
            task.allocate(short_name="B")
        with task.allocate() as other:  # first free: not the one the other process holds
            assert other.info().short_name == "A"
        holder.stdin.write("\n")
        holder.stdin.flush()
        assert holder.wait(20) == 0
    finally:
        if holder.poll() is None:
            holder.kill()
            holder.wait()
    with task.allocate(short_name="B") as session:  # released by the other process
        assert session.info().status == "Ready"

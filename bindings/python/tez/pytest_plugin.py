"""pytest fixtures for tests of one's own automation against a scenario.

Installed with the package (entry point "tez" of pytest11), so a test
needs no import:

    import pytest

    @pytest.mark.tez_scenario("screens/logon.scn")
    def test_logon(tez_session):
        tez_session.field(label="USERID").value = "DEMO"
        tez_session.send("ENTER")
        tez_session.wait_for_text("MENU")

- ``tez_session``: session A (or the marker's ``session=``) of the marker's
  scenario (a file, relative to the test file's folder, or the text
  itself) on a private simulated emulator, closed after the test.
- ``tez_simulate``: a factory, ``tez_simulate(scenario, session="A")``,
  for a test that picks its scenario itself; what it gave is closed after
  the test.

The library keeps one private emulator per process: run each test in a
process of its own (pytest-forked, ``--forked``) when several use these.
"""
from __future__ import annotations

import os
from pathlib import Path
from typing import Callable, Iterator

import pytest

import tez


_PYTEST_PID = os.getpid()


def pytest_configure(config: pytest.Config) -> None:
    global _PYTEST_PID
    _PYTEST_PID = os.getpid()
    config.addinivalue_line(
        "markers", "tez_scenario(scenario, session='A'): the scenario of the tez_session fixture")


def _resolve(request: pytest.FixtureRequest, scenario: "str | os.PathLike") -> "str | Path":
    if isinstance(scenario, str) and "\n" in scenario:
        return scenario
    path = Path(scenario)
    return path if path.is_absolute() else Path(request.node.path).parent / path


@pytest.fixture
def tez_simulate(request: pytest.FixtureRequest) -> Iterator[Callable[..., "tez.Session"]]:
    opened: list[tez.Session] = []

    def simulate(scenario: "str | os.PathLike", session: str = "A") -> "tez.Session":
        opened.append(tez.simulate(_resolve(request, scenario), session=session))
        return opened[-1]

    try:
        yield simulate
    finally:
        from tez import _private
        for session in reversed(opened):
            table = session.task._emulator.session_table
            session.close()
            if os.getpid() != _PYTEST_PID:  # a forked test process ends without unloading
                _private.remove_session_table(table)


@pytest.fixture
def tez_session(request: pytest.FixtureRequest, tez_simulate) -> "tez.Session":
    marker = request.node.get_closest_marker("tez_scenario")
    if marker is None or not marker.args:
        raise pytest.UsageError("tez_session needs @pytest.mark.tez_scenario(SCENARIO)")
    return tez_simulate(marker.args[0], **marker.kwargs)

"""tez.connect() and tez.simulate(): a private emulator in a folder of its
own (owner only), nothing else to set up, all of it gone after close; the
pytest fixtures for one's own tests; connect() against tezhost serving a
scenario as a TN3270 host, through b3270."""
from __future__ import annotations

import os
import shutil
import stat
import subprocess
import sys

import pytest

import tez
from conftest import PACKAGE_DIR, RUNTIME_DIR

HOST_SCENARIO = """
session A
  name HOST
  size 24x80
  screen logon
end
screen logon
  on @E if field 1 = "ALICE" -> menu
  on @E -> logon
|]WELCOME
|]USER[        ]
end
screen menu
  on @3 -> logon
|]MENU FOR ALICE
|]CHOICE[  ]
end
session B
  name OTHER
  size 24x80
  screen other
end
screen other
|]THE OTHER LU
end
"""

VARIABLES = ("TEZ_REGISTRY", "TEZSIM_SOCKET", "TEZ_SESSION_TABLE", "TEZ_LOCK_DIR")


@pytest.fixture
def clean_environment(monkeypatch):
    """No TEZ variable but TEZ_RUNTIME_DIR (the build under test) is set."""
    for name in VARIABLES:
        monkeypatch.delenv(name, raising=False)


def test_simulate_runs_a_scenario_file_privately(tmp_path, clean_environment, private):
    scenario = tmp_path / "host.scn"
    scenario.write_text(HOST_SCENARIO)
    host = private(tez.simulate(scenario))
    folder = host.task._emulator.dir
    assert stat.S_IMODE(folder.stat().st_mode) == 0o700 and folder.stat().st_uid == os.getuid()
    assert os.environ["TEZSIM_SOCKET"] == str(folder / "tezsim.sock")
    assert host.lines()[0].startswith(" WELCOME")
    host.field(label="USER").value = "ALICE"
    host.send("ENTER")
    assert host.wait_for_text("MENU FOR ALICE", timeout=5) == (1, 2)
    with pytest.raises(RuntimeError, match="private emulator already"):
        tez.simulate(scenario)
    host.close()
    assert not folder.exists() and all(name not in os.environ for name in VARIABLES)


def test_simulate_takes_the_scenario_text_and_a_with_block(clean_environment, private):
    with private(tez.simulate(HOST_SCENARIO)) as host:
        process = host.task._emulator.process
        assert host.string_found(2, 2, "USER")
    assert process.poll() is not None and host.task._closed


def test_closing_the_task_or_leaving_the_program_stops_the_emulator(clean_environment, private,
                                                                    tmp_path):
    host = private(tez.simulate(HOST_SCENARIO))
    emulator = host.task._emulator
    host.task.close()
    assert emulator.process.poll() is not None and not emulator.dir.exists()
    script = tmp_path / "left_open.py"
    script.write_text("import sys, tez\n"
                      f"host = tez.simulate({HOST_SCENARIO!r})\n"
                      "print(host.task._emulator.process.pid, host.task._emulator.dir,"
                      " host.task._emulator.session_table, flush=True)\n")
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          timeout=60, env=dict(os.environ, PYTHONPATH=str(PACKAGE_DIR)))
    assert done.returncode == 0, done.stderr
    pid, folder, table = done.stdout.split()
    assert not os.path.exists(folder) and not os.path.exists(f"/proc/{pid}")  # stopped, reaped
    assert not [name for name in os.listdir("/dev/shm") if name.startswith(table)]


def test_the_private_emulators_end_is_told_once(clean_environment, private):
    with pytest.raises(tez.EmulatorGoneError) as raised:
        with private(tez.simulate(HOST_SCENARIO)) as host:
            host.task._emulator.process.kill()
            host.task._emulator.process.wait()
            host.lines()
    assert "the private tezsim was killed by signal 9" in str(raised.value)
    assert not getattr(raised.value, "__notes__", None)


def test_a_scenario_that_does_not_load_names_the_fault(clean_environment, monkeypatch, tmp_path):
    from conftest import remove_private_table
    from tez import _native, _private
    table = f"tezpy-unused-{os.getpid()}"
    monkeypatch.setenv("TEZ_SESSION_TABLE", table)  # the library is loaded before the start
    locks = tmp_path / "locks"  # the table's lock file goes with the test
    locks.mkdir(mode=0o700)
    monkeypatch.setenv("TEZ_LOCK_DIR", str(locks))
    _native.tez32()
    try:
        with pytest.raises(RuntimeError, match="tezsim did not start: .*line"):
            tez.simulate("session A\n  bogus directive\nend\n")
        assert _private._current is None and os.environ["TEZ_SESSION_TABLE"] == table
    finally:
        remove_private_table(table)


@pytest.mark.tez_scenario(HOST_SCENARIO)
def test_the_pytest_fixture_gives_a_session_of_the_marked_scenario(tez_session):
    tez_session.field(label="USER").value = "NOBODY"
    tez_session.send(tez.Key.ENTER)
    assert tez_session.string_found(2, 2, "USER")


@pytest.mark.parametrize("address, problem", [
    ("", "is no"), ("host:0", "is no"), ("host:http", "is no"),
])
def test_connect_checks_the_address(address, problem):
    with pytest.raises(ValueError, match=problem):
        tez.connect(address)
    with pytest.raises(ValueError, match="model"):
        tez.connect("localhost", model=7)


@pytest.fixture
def tn3270_host(tmp_path):
    """tezhost serving HOST_SCENARIO on a loopback port of its own."""
    if shutil.which("b3270") is None:
        pytest.skip("b3270 is not installed (Debian package b3270)")
    (tmp_path / "host.scn").write_text(HOST_SCENARIO)
    host = subprocess.Popen([str(RUNTIME_DIR / "tezhost"), "--listen", "127.0.0.1:0",
                             str(tmp_path / "host.scn")], stdout=subprocess.PIPE, text=True)
    try:
        line = host.stdout.readline()
        assert line.startswith("tezhost listening on "), line
        yield line.split()[-1]
    finally:
        host.terminate()
        host.wait(10)


def test_connect_reaches_a_tn3270_host_through_b3270(tn3270_host, clean_environment, private):
    host = private(tez.connect(tn3270_host, model=2))
    scenario = (host.task._emulator.dir / "scenario.scn").read_text()
    assert f"host tn3270 {tn3270_host}" in scenario and "model 2" in scenario
    assert "lu " not in scenario and "tls" not in scenario
    assert host.lines()[1].startswith(" USER")
    host.field(label="USER").value = "ALICE"
    host.send("ENTER")
    assert host.wait_for_text("MENU FOR ALICE", timeout=10) == (1, 2)
    host.send(tez.Key.PF3)
    assert host.wait_for_text("WELCOME", timeout=10, row=1, col=2) == (1, 2)


def test_connect_asks_the_host_for_the_lu_named(tn3270_host, clean_environment, private):
    host = private(tez.connect(tn3270_host, lu="OTHER"))
    assert host.wait_for_text("THE OTHER LU", timeout=10) == (1, 2)  # the host's session B


def test_the_first_screen_may_be_an_unformatted_banner(clean_environment, private):
    banner = "session A\n  screen banner\nend\nscreen banner\n|WELCOME TO THE HOST\nend\n"
    with private(tez.simulate(banner, ready_timeout=5)) as host:
        assert host.field_count() == 0 and host.lines()[0].startswith("WELCOME")


def test_connect_to_a_port_nobody_listens_on_times_out_and_cleans_up(clean_environment):
    import socket
    from tez import _private
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    if shutil.which("b3270") is None:
        pytest.skip("b3270 is not installed (Debian package b3270)")
    try:
        with pytest.raises(TimeoutError,
                           match=r"^tez.connect\(\): the host sent no screen within 2 s"):
            tez.connect(f"127.0.0.1:{port}", ready_timeout=2)
        assert _private._current is None and all(name not in os.environ for name in VARIABLES)
    finally:  # the table the library made under the private emulator's name
        from conftest import remove_private_table
        for name in os.listdir("/dev/shm"):
            if name.startswith(f"tezpriv-{os.getpid()}-"):
                remove_private_table(name.rsplit(".", 1)[0])

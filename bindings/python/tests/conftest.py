"""Fixtures of the tez tests: a private environment and the simulated emulator.

Every test runs in a forked process of its own (pytest-forked, see
pyproject.toml) and gets its own temporary folder, registry file, session
table name, lock folder and emulator socket, all removed afterwards, so the
tests run in parallel and leave nothing behind.  The simulator `tezsim` is
started from $TEZ_RUNTIME_DIR (default: build/runtime of the source tree)
with a scenario and spoken to over its control commands: its request log
and screens show what reached the host.
"""
from __future__ import annotations

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Iterator, NamedTuple, Optional

import pytest

PACKAGE_DIR = Path(__file__).resolve().parents[1]
SOURCE_DIR = PACKAGE_DIR.parents[1]
DEMO_SCENARIO = SOURCE_DIR / "sim" / "scenarios" / "demo.scn"
RUNTIME_DIR = Path(os.environ.get("TEZ_RUNTIME_DIR") or SOURCE_DIR / "build" / "runtime")
COMM_KEY = r"SOFTWARE\Norvane\TEZ\CurrentVersion\Comminfo\TEZ Comm"
PRODUCT_KEY = r"SOFTWARE\Norvane\TEZ\CurrentVersion"

sys.path.insert(0, str(PACKAGE_DIR))


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line("markers", "scenario(text): the emulator's scenario instead of the demo")
    # The package's fixtures, as an installed package's entry point gives them.
    if not config.pluginmanager.has_plugin("tez"):
        from tez import pytest_plugin
        config.pluginmanager.register(pytest_plugin, "tez")


class Request(NamedTuple):
    """One HLLAPI request as the emulator logged it."""
    seq: int
    connection: int
    pid: int
    function: int
    length_in: int
    rc_in: int
    length_out: int
    rc_out: int
    injected: bool
    data_in: bytes
    data_out: bytes


class Env:
    """The test's folder and environment variables; registry values are written as set."""

    def __init__(self, root: Path) -> None:
        self.dir = root
        self.registry = root / "registry.reg"
        self.socket = root / "tezsim.sock"
        self.values: dict[str, dict[str, str]] = {
            PRODUCT_KEY: {"Dir": str(root)},
            COMM_KEY: {"CommV": "1", "CommVDll": "libtezsim-pcm.so", "EmType": "3270",
                       "Trace": "OFF", "TraceDir": str(root / "teztrce.out")},
        }
        locks = root / "locks"
        locks.mkdir(mode=0o700)
        self.variables = {
            "TEZ_RUNTIME_DIR": str(RUNTIME_DIR), "TEZ_REGISTRY": str(self.registry),
            "TEZ_SESSION_TABLE": f"tezpy-{os.getpid()}-{time.monotonic_ns()}",
            "TEZSIM_SOCKET": str(self.socket), "TEZ_LOCK_DIR": str(locks), "TEZ_MSGBOX": "none",
        }
        os.environ.update(self.variables)
        self.write_registry()

    def set(self, name: str, data: str, key: str = COMM_KEY) -> None:
        self.values.setdefault(key, {})[name] = data
        self.write_registry()

    def write_registry(self) -> None:
        lines = ["Windows Registry Editor Version 5.00", ""]
        for key, values in self.values.items():
            lines.append(f"[HKEY_LOCAL_MACHINE\\{key}]")
            for name, data in values.items():
                escaped = data.replace("\\", "\\\\").replace('"', '\\"')
                lines.append(f'"{name}"="{escaped}"')
            lines.append("")
        self.registry.write_text("\n".join(lines))

    def child_env(self) -> dict[str, str]:
        """The environment for a child Python process that uses the package."""
        return dict(os.environ, PYTHONPATH=str(PACKAGE_DIR), **self.variables)


class Simulator:
    """The simulated emulator process and its control commands."""

    def __init__(self, env: Env, scenario: str) -> None:
        self.socket_path = str(env.socket)
        path = env.dir / "scenario.scn"
        path.write_text(scenario)
        self.output = open(env.dir / "tezsim.out", "wb")
        self.process = subprocess.Popen(
            [str(RUNTIME_DIR / "tezsim"), "--control", "--socket", self.socket_path, str(path)],
            stdout=self.output, stderr=subprocess.STDOUT)
        self.control: Optional[socket.socket] = None
        deadline = time.monotonic() + 20
        while True:
            try:
                self.command("ping")
                break
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    self.stop()
                    raise RuntimeError("tezsim did not start: " +
                                       (env.dir / "tezsim.out").read_text(errors="replace"))
                time.sleep(0.01)

    def command(self, text: str) -> str:
        """Send a control command; raises RuntimeError when it is refused."""
        if self.control is None:
            control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                control.connect(self.socket_path)
            except OSError:
                control.close()
                raise
            self.control = control
        data = text.encode()
        frame = b"TZS1" + struct.pack("<BBHIIIII", 2, 1, 0, os.getpid(), 0, 0, 0, len(data))
        self.control.sendall(frame + data)
        _, rc, size = struct.unpack("<III", self._read(12))
        reply = self._read(size).decode(errors="replace")
        if rc != 0:
            raise RuntimeError(f"tezsim command {text.splitlines()[0]!r} failed: {reply}")
        return reply

    def _read(self, n: int) -> bytes:
        assert self.control is not None
        chunks = b""
        while len(chunks) < n:
            chunk = self.control.recv(n - len(chunks))
            if not chunk:
                raise OSError("tezsim closed the control connection")
            chunks += chunk
        return chunks

    def requests(self, function: Optional[int] = None) -> list[Request]:
        """The request log, oldest first; or only the requests of one HLLAPI function."""
        out = []
        for line in self.command("log").splitlines():
            f = line.split()
            r = Request(*map(int, f[:8]), f[8] == "1", *(bytes.fromhex(h) if h != "-" else b""
                                                         for h in f[9:11]))
            if function is None or r.function == function:
                out.append(r)
        return out

    def clear_log(self) -> None:
        self.command("clearlog")

    def fail(self, function: int, nth: int, code: int, count: int = 1) -> None:
        """Answer `code` to the nth call of `function` from now (and count - 1 after it)."""
        self.command(f"fail {function} {nth} {code} {count}")

    def text(self, letter: str) -> list[str]:
        """The session's screen as text lines."""
        return self.command(f"text {letter}").split("\n")

    def state(self, letter: str) -> dict[str, str]:
        """"screen NAME keyboard free|busy|inhibited cursor N" as a dict."""
        words = self.command(f"state {letter}").split()
        return dict(zip(words[::2], words[1::2]))

    def type_keys(self, letter: str, keys: str) -> None:
        self.command(f"type {letter} {keys}")

    def stop(self) -> None:
        if self.process.poll() is None:
            try:
                self.command("quit")
                self.process.wait(5)
            except (OSError, RuntimeError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        if self.control is not None:
            self.control.close()
        self.output.close()


def remove_session_table() -> None:
    """Remove the test's session table: a forked test process ends without
    unloading the library, which would remove it."""
    from tez import _private
    _private.remove_session_table()


@pytest.fixture
def env() -> Iterator[Env]:
    saved = dict(os.environ)
    root = Path(tempfile.mkdtemp(prefix="tezpy."))
    try:
        yield Env(root)
    finally:
        remove_session_table()
        os.environ.clear()
        os.environ.update(saved)
        shutil.rmtree(root, ignore_errors=True)


@pytest.fixture
def sim(env: Env, request: pytest.FixtureRequest) -> Iterator[Simulator]:
    marker = request.node.get_closest_marker("scenario")
    scenario = marker.args[0] if marker else DEMO_SCENARIO.read_text()
    simulator = Simulator(env, scenario)
    try:
        yield simulator
    finally:
        simulator.stop()


@pytest.fixture
def task(sim: Simulator):
    import tez
    with tez.open() as opened:
        yield opened


@pytest.fixture
def session_a(task):
    with task.allocate(short_name="A") as session:
        yield session


def log_on(session) -> None:
    """Log on to the demo's session: the menu is on display afterwards."""
    import tez
    session.field_at(8, 20).value = "DEMO"
    session.field_at(9, 20).value = "SECRET"
    assert session.send(tez.Key.ENTER) == 1


def remove_private_table(name: str) -> None:
    """Remove the session table a private emulator (tez.simulate / connect) named."""
    from tez import _private
    _private.remove_session_table(name)


@pytest.fixture
def private():
    """tez.simulate / tez.connect sessions of the test, closed afterwards;
    checks that each left neither its folder nor its tezsim behind."""
    import tez
    from tez import _private
    opened = []

    def track(session):
        opened.append((session, session.task._emulator))
        return session

    yield track
    for session, emulator in opened:
        session.close()
        assert not emulator.dir.exists() and emulator.process.poll() is not None
        remove_private_table(emulator.session_table)
    assert _private._current is None

"""A private emulator for one program: tez.connect() and tez.simulate().

Each starts its own tezsim in a runtime folder of its own (mode 0700,
made by tempfile.mkdtemp) that holds the registry store, the scenario,
the emulator's socket, the lock folder and tezsim's output; the session
table gets a name of its own.  TEZ_REGISTRY, TEZSIM_SOCKET,
TEZ_SESSION_TABLE and TEZ_LOCK_DIR point there while the session is open
and are restored on close, when tezsim is stopped and the folder removed.
tezsim is started with only its socket and the scenario.

The library reads the session table's name and the socket when it is
first used, so a process has one private emulator at a time.
"""
from __future__ import annotations

import atexit
import os
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time
from pathlib import Path
from typing import Optional, Union

from . import _native

__all__ = ["connect", "simulate", "PrivateEmulator"]

COMM_KEY = r"SOFTWARE\Norvane\TEZ\CurrentVersion\Comminfo\TEZ Comm"
PRODUCT_KEY = r"SOFTWARE\Norvane\TEZ\CurrentVersion"
START_LIMIT_S = 20.0
STOP_LIMIT_S = 5.0
MODEL_SIZES = {2: (24, 80), 3: (32, 80), 4: (43, 80), 5: (27, 132)}

_current: Optional["PrivateEmulator"] = None
_current_lock = threading.Lock()


def _quoted(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class PrivateEmulator:
    """tezsim in a folder of its own, with the environment that reaches it."""

    VARIABLES = ("TEZ_REGISTRY", "TEZSIM_SOCKET", "TEZ_SESSION_TABLE", "TEZ_LOCK_DIR")

    def __init__(self, scenario: str) -> None:
        self.dir = Path(tempfile.mkdtemp(prefix="tez-"))  # 0700, this user's only
        self.process: Optional[subprocess.Popen] = None
        self._saved: dict[str, Optional[str]] = {}
        try:
            self._start(scenario)
        except BaseException:
            self.stop()
            raise

    def _start(self, scenario: str) -> None:
        (self.dir / "scenario.scn").write_text(scenario)
        locks = self.dir / "locks"
        locks.mkdir(mode=0o700)
        registry = self.dir / "registry.reg"
        registry.write_text("\n".join([
            "Windows Registry Editor Version 5.00", "",
            f"[HKEY_LOCAL_MACHINE\\{PRODUCT_KEY}]", f'"Dir"={_quoted(str(self.dir))}', "",
            f"[HKEY_LOCAL_MACHINE\\{COMM_KEY}]", '"CommV"="1"', '"CommVDll"="libtezsim-pcm.so"',
            '"EmType"="3270"', '"Trace"="OFF"',
            f'"TraceDir"={_quoted(str(self.dir / "teztrce.out"))}', ""]))
        self.socket = self.dir / "tezsim.sock"
        values = {"TEZ_REGISTRY": str(registry), "TEZSIM_SOCKET": str(self.socket),
                  "TEZ_SESSION_TABLE": f"tezpriv-{os.getpid()}-{time.monotonic_ns()}",
                  "TEZ_LOCK_DIR": str(locks)}
        self.session_table = values["TEZ_SESSION_TABLE"]
        for name, value in values.items():
            self._saved[name] = os.environ.get(name)
            os.environ[name] = value
        tezsim = _native.tool_path("tezsim")
        with open(self.dir / "tezsim.out", "wb") as output:
            self.process = subprocess.Popen(
                [tezsim, "--socket", str(self.socket), str(self.dir / "scenario.scn")],
                stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                start_new_session=True)
        deadline = time.monotonic() + START_LIMIT_S
        while not self._listening():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("tezsim did not start: " + (self.output() or "no output"))
            time.sleep(0.01)

    def _listening(self) -> bool:
        """Whether tezsim takes connections (its socket file comes before it listens)."""
        try:
            if not stat.S_ISSOCK(os.stat(self.socket).st_mode):
                return False
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                probe.settimeout(1.0)
                probe.connect(str(self.socket))
            return True
        except OSError:
            return False

    def output(self) -> str:
        """What tezsim wrote (its last lines)."""
        try:
            text = (self.dir / "tezsim.out").read_text(errors="replace").strip()
        except OSError:
            return ""
        return " / ".join(text.splitlines()[-5:])

    def state(self) -> str:
        """What is known of the emulator, for a message after it stopped answering."""
        if self.process is None:
            return "the private tezsim was not started"
        code = self.process.poll()
        if code is None:
            said = self.output()
            return "the private tezsim still runs" + (f"; it said: {said}" if said else "")
        how = f"was killed by signal {-code}" if code < 0 else f"exited with status {code}"
        said = self.output()
        return f"the private tezsim {how}" + (f"; it said: {said}" if said else "")

    def stop(self) -> None:
        """Stop tezsim, restore the environment and remove the folder."""
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(STOP_LIMIT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process is not None:
            try:  # what tezsim started (b3270) runs in its process group
                os.killpg(self.process.pid, signal.SIGTERM)
            except (ProcessLookupError, PermissionError):
                pass
        for name, value in self._saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        self._saved.clear()
        shutil.rmtree(self.dir, ignore_errors=True)


def _open_on(scenario: str, letter: str, ready_timeout: Optional[float]):
    """Start a private emulator for the scenario, open a task and allocate
    session `letter`; the session's close closes the task and stops it."""
    from ._api import Task
    global _current
    with _current_lock:
        if _current is not None:
            raise RuntimeError("this process has a private emulator already: close the "
                               "session tez.connect() or tez.simulate() gave first")
        emulator = PrivateEmulator(scenario)
        _current = emulator
    task = None
    try:
        task = Task()
        task._emulator = emulator
        session = task.allocate(short_name=letter)
        if ready_timeout is not None:
            _wait_for_a_screen(session, emulator, ready_timeout)
    except BaseException:
        _release(task, emulator)
        raise
    session._on_close = lambda: _release(task, emulator)
    return session


def _wait_for_a_screen(session, emulator: PrivateEmulator, timeout: float) -> None:
    """Wait until the host's first screen is there (some text, the keyboard
    free): a formatted logon screen or an unformatted banner alike."""
    from .errors import error_class
    deadline = time.monotonic() + timeout
    while True:
        if not session.locked() and any(line.strip() for line in session.lines()):
            return
        if time.monotonic() >= deadline or emulator.process.poll() is not None:
            said = emulator.output()
            raise error_class(-137)(-137, "", operation="tez.connect",
                                    detail=f"the host sent no screen within {timeout:g} s" +
                                    (f"; tezsim said: {said}" if said else ""))
        time.sleep(0.02)


def _release(task, emulator: PrivateEmulator) -> None:
    try:
        if task is not None:
            task.close()
    finally:
        ended(emulator)


def remove_session_table(name: Optional[str] = None) -> None:
    """Remove a session table (by default the one TEZ_SESSION_TABLE names).
    The library removes its table when the process unloads it; a process
    that ends without unloading (a forked test process) calls this."""
    if "libtez32.so" not in _native._loaded:
        return
    import ctypes
    saved = os.environ.get("TEZ_SESSION_TABLE")
    if name is not None:
        os.environ["TEZ_SESSION_TABLE"] = name
    try:
        where = _native.platform().PlatShmObjectPath
        where.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32]
        where.restype = ctypes.c_uint32
        path = ctypes.create_string_buffer(4096)
        where(b"tezsessiontable", path, len(path))
        if path.value:
            Path(os.fsdecode(path.value)).unlink(missing_ok=True)
    finally:
        if name is not None:
            if saved is None:
                os.environ.pop("TEZ_SESSION_TABLE", None)
            else:
                os.environ["TEZ_SESSION_TABLE"] = saved


def ended(emulator: PrivateEmulator) -> None:
    """Stop a private emulator whose task is closed (once; again does nothing)."""
    global _current
    emulator.stop()
    with _current_lock:
        if _current is emulator:
            _current = None


@atexit.register
def _stop_at_exit() -> None:
    """A program that ends without closing its session leaves no tezsim running."""
    if _current is not None:
        ended(_current)


def connect(host: str, model: int = 2, lu: Optional[str] = None, tls: Union[bool, str] = False,
            codepage: str = "cp037", ready_timeout: Optional[float] = 30.0):
    """A session on a real TN3270 host ("host[:port]", port 23 by default)
    through b3270, with a private emulator; its task is session.task.  The
    session is a context manager: closing it closes the task and stops the
    emulator.  With ready_timeout (seconds) the call returns once the host's
    first screen with an input field is there (None: at once).  tls=True
    checks the host's certificate, tls="noverify" does not."""
    if model not in MODEL_SIZES:
        raise ValueError(f"tez.connect(): model {model!r} is none of 2, 3, 4, 5")
    name, _, port = host.rpartition(":") if ":" in host and not host.endswith("]") else \
        (host, "", "23")
    name = name.strip("[]")
    if not name or not port.isdigit() or not 0 < int(port) < 65536:
        raise ValueError(f"tez.connect(): {host!r} is no \"host[:port]\"")
    for word, value in (("lu", lu), ("codepage", codepage)):
        if value is not None and (not value or any(ch.isspace() or ch == '"' for ch in value)):
            raise ValueError(f"tez.connect(): {word} {value!r} is no single word")
    lines = ["session A", "  name HOST", f"  host tn3270 {name}:{port}", f"  model {model}",
             f"  codepage {codepage}"]
    if lu:
        lines.append(f"  lu {lu}")
    if tls:
        lines.append("  tls noverify" if tls == "noverify" else "  tls")
    lines.append("end")
    return _open_on("\n".join(lines) + "\n", "A", ready_timeout)


def simulate(scenario: Union[str, os.PathLike], session: str = "A",
             ready_timeout: Optional[float] = None):
    """A session of a scenario (a file, or the scenario's text when it has
    a line break) on a private simulated emulator; as connect()."""
    text = scenario if isinstance(scenario, str) and "\n" in scenario else \
        Path(scenario).read_text()
    return _open_on(text, session, ready_timeout)

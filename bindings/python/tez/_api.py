"""The Python face of TEZ: tasks, host sessions, fields, screen maps, match lists.

Each method makes one or a few C calls of libtez32.so.  A negative code
raises the TezError subclass named after it, with a message that names the
Python call; positive codes that carry a result (found or not, ready or
not, a key code, a count) are return values.  The calls a loop makes on
every screen (update, cursor, find, get_field) use the C functions bound
at load and buffers of their session, so they cost little beyond the C
call; where the compiled module tez._speedups is there, it answers them
(Session's base class), and the Python methods written here answer what
it leaves to them.
"""
from __future__ import annotations

import builtins
import codecs
import importlib
import ctypes
import os
import re
import sys
import time
from dataclasses import dataclass, field as dataclass_field
from typing import Callable, Iterable, Mapping, NamedTuple, Optional, Sequence, Union

from . import _native
from . import _types as T
from .errors import EmulatorGoneError, ExtendedError, TezError, error_class, raise_for
from .keys import Key

__all__ = [
    "open", "Task", "Session", "SessionInfo", "Field", "MapEntry", "ScreenMap", "MapValues",
    "LockStatus", "Cs2Literal", "HllapiResult", "Version", "FormParms", "Match", "MatchList",
    "translate_trace", "update_list", "index_of", "position_of", "FormEntry", "write_form",
    "read_form_parms", "find_procedure", "scan", "set_encoding", "encoding",
    "FieldNotFoundError",
]

# The code page of the presentation space: screen text is decoded from it
# and text to type encoded into it.  The simulated emulator's presentation
# space uses code page 850; an emulator whose presentation space uses
# another one is matched with tez.set_encoding().
ENCODING = "cp850"


def _codec(name: str) -> tuple[Callable[[str], bytes], Callable[[bytes], str], bool]:
    """Encoder and decoder of a code page, and whether its lower half is
    ASCII: the charmap tables themselves for a table codec (cp850, cp437,
    cp037: several times faster than the codec by name), else the codec.
    Where the lower half is ASCII, ASCII text (most of a screen) takes the
    interpreter's own fast path."""
    info = codecs.lookup(name)
    ascii_half = bytes(range(128)).decode(info.name, "replace") == "".join(map(chr, range(128)))
    try:
        module = importlib.import_module("encodings." + info.name.replace("-", "_"))
    except ImportError:
        module = None
    decoding = getattr(module, "decoding_table", None)
    if decoding is None:
        return ((lambda text: text.encode(info.name)), (lambda data: data.decode(info.name)),
                ascii_half)
    charmap_encode, charmap_decode = codecs.charmap_encode, codecs.charmap_decode
    encoding_ = codecs.charmap_build(decoding)  # the fast map (cp850 has only a dict)
    if ascii_half:
        return ((lambda text: text.encode("ascii") if text.isascii() else
                 charmap_encode(text, "strict", encoding_)[0]),
                (lambda data: data.decode("ascii") if data.isascii() else
                 charmap_decode(data, "strict", decoding)[0]), True)
    return ((lambda text: charmap_encode(text, "strict", encoding_)[0]),
            (lambda data: charmap_decode(data, "strict", decoding)[0]), False)


_encode, _decode, _ASCII_BELOW_128 = _codec(ENCODING)
WIDE_SIZE, WIDE_COLUMNS, COLUMNS = 3564, 132, 80
STATUS_NAMES = {0: "Free", 1: "Ready", 2: "Reserved", 4: "Emulating"}

Position = tuple[int, int]
Text = Union[str, bytes]


def set_encoding(name: str) -> None:
    """Decode screen text from, and encode typed text into, code page `name`
    (a Python codec: "cp850", the default; "cp437", "latin-1", ...)."""
    global ENCODING, _encode, _decode, _ASCII_BELOW_128
    _encode, _decode, _ASCII_BELOW_128 = _codec(name)
    ENCODING = codecs.lookup(name).name
    _searched.clear()
    if _speedups is not None:
        _speedups.codec(_decode, _ASCII_BELOW_128)


def encoding() -> str:
    """The code page screen text is decoded from (see set_encoding)."""
    return ENCODING


# The texts find() looked for lately, encoded, with their lengths (a loop
# looks for the same ones).
_searched: dict[Text, tuple[bytes, int]] = {}
_SEARCHED_MOST = 256


def _search_bytes(text: Text) -> tuple[bytes, int]:
    data = _bytes(text)
    if len(_searched) >= _SEARCHED_MOST:
        _searched.clear()
    entry = _searched[text] = (data, len(data))
    return entry


def _bytes(text: Text) -> bytes:
    return text if isinstance(text, bytes) else _encode(text)


def _str(data: bytes) -> str:
    return _decode(data)


class FieldNotFoundError(LookupError):
    """Session.field() found no input field for what it was asked."""


_C = _native.calls
_F = _native.fast
_speedups = _native.speedups()
_speedups_bound = False
builtins_open = builtins.open  # this module's open() opens the library
_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))


def _operation(method: str = "") -> str:
    """The public tez call that is running: the outermost frame of this
    package on the stack ("Session.text", "tez.open").  `method` is a
    compiled Session method that called the caller: it has no frame, and
    stands where its frame would be."""
    frame = sys._getframe(1)
    name = ""
    while frame is not None:
        if os.path.dirname(frame.f_code.co_filename) == _PACKAGE_DIR and \
                not frame.f_code.co_filename.endswith("pytest_plugin.py"):
            name = getattr(frame.f_code, "co_qualname", frame.f_code.co_name)
        elif name:
            break
        if method:
            name, method = method, ""
        frame = frame.f_back
    name = name.split(".<locals>")[0]
    return name if "." in name else f"tez.{name}"


def _extended(handle: int) -> Optional[ExtendedError]:
    info = T.ErrorInfo()
    if _C.TEZ_ExtendedError(handle, ctypes.byref(info)) != 0:
        return None
    return ExtendedError(info.ErrRoutine, info.ErrFunction, info.ErrCode)


def _fail(rc: int, call: str, handle: int = 0, session: Optional["Session"] = None,
          report: bool = False, method: str = "") -> None:
    """Raise the exception of a negative code, saying what was wrong in the
    terms of the Python call that met it (`method`: the compiled Session
    method that called)."""
    extended = _extended(handle) if rc == -101 else None
    detail = ""
    task = session.task if session is not None else None
    if rc == -101 and extended is not None and not any(extended):
        # No HLLAPI answer to report: the emulator is no longer there.
        detail = "the emulator does not answer: it has ended or the connection to it is lost"
        known = task._emulator_state() if task is not None else _socket_state()
        if known:
            detail += f" ({known})"
        if task is not None:
            task._gone = True
        raise EmulatorGoneError(rc, call, None, operation=_operation(method),
                                detail=detail + "; the session can only be closed now")
    if rc == -101 and extended is not None and extended.rc == 9:
        known = _socket_state()
        detail = "the emulator reported a system error: is it running?" + \
            (f" ({known})" if known else "")
    elif rc == -120 and session is not None and session._closed:
        detail = "the session is closed"
    elif rc == -110 and task is not None and task._closed:
        detail = "the task is closed"
    raise_for(rc, call, extended, report=report, operation=_operation(method), detail=detail)


def _socket_state() -> str:
    path = os.environ.get("TEZSIM_SOCKET")
    if path and not os.path.exists(path):
        return f"TEZSIM_SOCKET names {path}, which is gone"
    return ""


def _call(name: str, *args: object, handle: int = 0) -> int:
    """Make one TEZ32 call; raise for a negative code, else return the code."""
    rc = getattr(_C, name)(*args)
    if rc < 0:
        _fail(rc, name, handle)
    return rc


def _width(size: int) -> int:
    return WIDE_COLUMNS if size == WIDE_SIZE else COLUMNS


def index_of(row: int, col: int, size: int = 1920) -> int:
    """The 1-based screen index of a row and column on a screen of `size` positions."""
    return _call("TEZ_PsGetindex", size, row, col)


def position_of(index: int, size: int = 1920) -> Position:
    """Row and column of a 1-based screen index on a screen of `size` positions."""
    row, col = ctypes.c_uint16(), ctypes.c_uint16()
    _call("TEZ_PsGetrowcol", size, index, ctypes.byref(row), ctypes.byref(col))
    return row.value, col.value


def _cleanup(exc: Optional[BaseException], action: Callable[[], object]) -> None:
    """Run a release step of a context manager.  When the block already
    raised, a failure of the release is noted on that exception instead of
    replacing it."""
    if exc is None:
        action()
        return
    try:
        action()
    except TezError as error:
        exc.add_note(f"while releasing: {error}")


# ----------------------------------------------------------------- records

@dataclass(frozen=True)
class SessionInfo:
    """A host session of the session table.  The library describes only the
    sessions this task holds; the others (free, or held by another task)
    have their letter only, with status "Not held"."""
    short_name: str
    long_name: Optional[str] = None
    host_session: Optional[bool] = None
    display_3270: Optional[bool] = None
    size: Optional[int] = None
    status: str = "Not held"
    """"Ready", "Reserved" or "Emulating" for a session of this task, else "Not held"."""

    @classmethod
    def _from(cls, info: T.SessionInfo) -> "SessionInfo":
        return cls(_str(info.ShortName), _str(info.LongName).rstrip(), bool(info.HostSession),
                   info.DisplayType == 2, info.PsSize,
                   STATUS_NAMES.get(info.Status, str(info.Status)))


class LockStatus(NamedTuple):
    """TEZ_PsLockedStatus: whether the keyboard is locked, and why.  True when locked."""
    locked: bool
    system_wait: bool
    """Locked by a system wait or time status (the host is still working)."""
    reason: int
    """The decoded OIA status number (0 free)."""
    host_changed: bool
    """The host changed the screen since the last refresh."""

    def __bool__(self) -> bool:
        return self.locked


class Cs2Literal(NamedTuple):
    """Where the CS2 literal of a screen stands."""
    pos: int
    row: int
    col: int
    length: int
    answer_pos: int
    """First data position of the answer field, 0 when there is none."""


class HllapiResult(NamedTuple):
    """What a direct HLLAPI call answered."""
    rc: int
    data: bytes
    length: int


class Version(NamedTuple):
    """TEZ_Version: the library's and the driver's versions."""
    library: tuple[int, int]
    library_date: str
    driver: tuple[int, int]
    emulator_kind: int
    driver_date: str
    driver_answered: bool


@dataclass(frozen=True)
class FormParms:
    """A form's parameters: Value1 to Value16 and Text1 to Text7 (trailing blanks cut)."""
    values: tuple[int, ...]
    texts: tuple[str, ...]

    @classmethod
    def _from(cls, record: T.FormParmsRecord) -> "FormParms":
        return cls(tuple(getattr(record, f"Value{k}") for k in range(1, 17)),
                   tuple(_str(getattr(record, f"Text{k}")).rstrip() for k in range(1, 8)))


# ------------------------------------------------------------- screen maps

MAP_IN, MAP_OUT, MAP_DATA_AREA, MAP_FAILED = 0x01, 0x02, 0x04, 0x08


@dataclass
class MapEntry:
    """One field of a screen map: where it stands, how long its record slot
    is, and whether map in / map out handle it.  After a map in or out,
    `status` is 0 for a done entry and `failed` tells the others."""
    pos: int
    length: int
    flags: int = 0
    status: int = 0

    @property
    def map_in(self) -> bool:
        """Map in reads this entry into the record."""
        return bool(self.flags & MAP_IN)

    @map_in.setter
    def map_in(self, on: bool) -> None:
        self.flags = self.flags | MAP_IN if on else self.flags & ~MAP_IN

    @property
    def map_out(self) -> bool:
        """Map out writes this entry from the record."""
        return bool(self.flags & MAP_OUT)

    @map_out.setter
    def map_out(self, on: bool) -> None:
        self.flags = self.flags | MAP_OUT if on else self.flags & ~MAP_OUT

    @property
    def failed(self) -> bool:
        """The last map in or out could not handle this entry (status: the code's low byte)."""
        return bool(self.flags & MAP_FAILED)


@dataclass
class ScreenMap:
    """A screen map: the entries that map in and map out exchange with a
    record, in screen order.  Session.screen_map() gives the map of the
    screen on display with no entry selected; mark() selects entries."""
    entries: list[MapEntry] = dataclass_field(default_factory=list)

    def mark(self, *fields: Union["Field", int], map_in: bool = True,
             map_out: bool = False) -> "ScreenMap":
        """Select the entries of the given fields (Field objects or attribute
        positions) for map in and/or map out; returns the map."""
        wanted = {f.attr_pos if isinstance(f, Field) else f for f in fields}
        for entry in self.entries:
            if entry.pos in wanted:
                entry.map_in, entry.map_out = map_in, map_out
        return self

    def selected(self, flag: int) -> list[MapEntry]:
        """The entries with a flag (0x01 map in, 0x02 map out), in map order."""
        return [e for e in self.entries if e.flags & flag]

    def _to_c(self) -> ctypes.Array:
        buffer = (ctypes.c_uint8 * (2 + 6 * len(self.entries)))()
        T.ScreenMapHeader.from_buffer(buffer).MapCount = len(self.entries)
        for k, e in enumerate(self.entries):
            c = T.MapEntry.from_buffer(buffer, 2 + 6 * k)
            c.MapPos, c.MapStatus, c.MapFlags, c.MapLength = e.pos, e.status, e.flags, e.length
        return buffer

    def _update(self, buffer: ctypes.Array) -> None:
        for k, e in enumerate(self.entries):
            c = T.MapEntry.from_buffer(buffer, 2 + 6 * k)
            e.status, e.flags = c.MapStatus, c.MapFlags

    @classmethod
    def _at(cls, address: int) -> "ScreenMap":
        count = T.ScreenMapHeader.from_address(address).MapCount
        entries = [T.MapEntry.from_address(address + 2 + 6 * k) for k in range(count)]
        return cls([MapEntry(e.MapPos, e.MapLength, e.MapFlags, e.MapStatus) for e in entries])


class MapValues(list):
    """The values a map in read, one string per map-in entry; `failed` is
    the number of entries that could not be read (their values are blank)."""
    failed: int = 0


# ------------------------------------------------------------------ fields

class Field:
    """A field of the screen as it stood when the field was listed.  `value`
    reads the field's current value (trailing blanks and NULs cut) and, when
    assigned, writes it (blank-padded)."""

    def __init__(self, session: "Session", entry: T.FieldEntry, size: int) -> None:
        self.session = session
        self.attr_pos: int = entry.AttrPos
        """Screen index of the field's attribute byte (0 on a screen without fields)."""
        self.attribute: int = entry.Attr
        self.length: int = entry.FieldLength
        self.wraps: bool = bool(entry.FieldFlags & 0x01)
        width = _width(size)
        start = entry.AttrPos % size + 1 if entry.AttrPos else 1
        self.row, self.col = (start - 1) // width + 1, (start - 1) % width + 1
        attr = entry.AttrPos or 1
        self._at = ((attr - 1) // width + 1, (attr - 1) % width + 1)

    @property
    def position(self) -> Position:
        """Row and column of the field's first data position."""
        return self.row, self.col

    @property
    def protected(self) -> bool:
        """The field takes no input."""
        return bool(self.attribute & 0x20)

    @property
    def modified(self) -> bool:
        """The field's modified-data tag is set (it was typed or written into)."""
        return bool(self.attribute & 0x01)

    @property
    def value(self) -> str:
        return self.session.get_field(*self._at).rstrip(" \0")

    @value.setter
    def value(self, text: Text) -> None:
        if len(_bytes(text)) > self.length:
            raise ValueError(f"{len(_bytes(text))} characters do not fit a field of {self.length}")
        self.session.put_field(*self._at, text)

    @property
    def hidden(self) -> bool:
        """The field's value is not displayed (a password field)."""
        return self.attribute & 0x0C == 0x0C

    @property
    def intensified(self) -> bool:
        """The field is displayed bright."""
        return self.attribute & 0x0C == 0x08

    def holds(self, row: int, col: int) -> bool:
        """Whether row, col is one of the field's data positions."""
        size = self.session.size
        width = _width(size)
        offset = ((row - 1) * width + col - 1 - (self.row - 1) * width - (self.col - 1)) % size
        return offset < self.length

    def __repr__(self) -> str:
        kind = "protected" if self.protected else "input"
        return f"<Field {kind} at {self.row},{self.col} length {self.length}>"


# ----------------------------------------------------------------- session

class Session(object if _speedups is None else _speedups.SessionCore):
    """A host session allocated to this task; a context manager that
    deallocates it.  Rows and columns are 1-based."""

    def __init__(self, task: "Task", handle: int) -> None:
        self.task = task
        self.handle = handle
        self._closed = False
        self._on_close: Optional[Callable[[], None]] = None
        # The words (row, column, length) and the buffer the per-screen
        # calls pass, made once, with their references; the words are read
        # and written through a view, cheaper than a ctypes value each.
        words = self._words = (ctypes.c_uint16 * 3)()
        self._word = memoryview(words).cast("B").cast("H")
        self._row_ref, self._col_ref = ctypes.byref(words, 0), ctypes.byref(words, 2)
        self._length_ref = ctypes.byref(words, 4)
        self._field_buffer = ctypes.create_string_buffer(WIDE_SIZE)
        self._field_ref = ctypes.byref(self._field_buffer)
        self._ps_update, self._ps_get_cursor = _F.TEZ_PsUpdate, _F.TEZ_PsGetCursor
        self._ps_scan, self._ps_get_field = _F.TEZ_PsScan, _F.TEZ_PsGetField
        global _speedups_bound
        if _speedups is not None and not _speedups_bound:
            _speedups.bind(*_native.fast_addresses())
            _speedups_bound = True

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, exc_type: object, exc: Optional[BaseException], tb: object) -> None:
        _cleanup(exc, self.close)

    def __repr__(self) -> str:
        return f"<tez.Session handle {self.handle}{' closed' if self._closed else ''}>"

    def _call(self, name: str, *args: object) -> int:
        rc = getattr(_C, name)(self.handle, *args)
        if rc < 0:
            _fail(rc, name, self.handle, self)
        return rc

    def close(self) -> None:
        """Deallocate the session (once; later calls do nothing).  After the
        emulator has gone the session is only forgotten: nothing is raised."""
        if self._closed:
            return
        self._closed = True
        self.task._sessions.discard(self)
        try:
            if not self.task._gone:
                self._call("TEZ_SessionDeallocate")
        finally:
            if self._on_close is not None:
                on_close, self._on_close = self._on_close, None
                on_close()

    # -- what the session is
    def info(self) -> SessionInfo:
        """The session's description (TEZ_SessionQuery)."""
        info = T.SessionInfo()
        self._call("TEZ_SessionQuery", b" ", ctypes.byref(info))
        return SessionInfo._from(info)

    def query(self) -> T.PsQueryInfo:
        """The cached screen's state: field count, wait settings, cursor, length."""
        info = T.PsQueryInfo()
        self._call("TEZ_PsQuery", ctypes.byref(info))
        return info

    @property
    def size(self) -> int:
        """The number of screen positions."""
        return self.query().QueryPsLength

    def extended_error(self) -> ExtendedError:
        """The driver's details of the session's last HLLAPI failure."""
        info = T.ErrorInfo()
        _call("TEZ_ExtendedError", self.handle, ctypes.byref(info))
        return ExtendedError(info.ErrRoutine, info.ErrFunction, info.ErrCode)

    # -- cache
    def update(self, force: bool = False) -> bool:
        """Whether the cached screen must be reloaded; force marks it stale."""
        ps_update = self._ps_update  # an attribute read, not a method look-up
        rc = ps_update(self.handle, 1 if force else 0)
        if rc < 0:
            _fail(rc, "TEZ_PsUpdate", self.handle, self)
        return rc == 1

    def verify(self) -> None:
        """Bring the cached screen up to date."""
        self._call("TEZ_PsVerify")

    def set_screen(self, data: bytes) -> None:
        """Replace the cached screen with data (at most 3564 bytes) and rebuild its fields."""
        self._call("TEZ_SetPs", data, len(data))

    # -- cursor and status line
    @property
    def cursor(self) -> Position:
        """Row and column of the cursor, as the emulator tells."""
        ps_get_cursor = self._ps_get_cursor
        rc = ps_get_cursor(self.handle, self._row_ref, self._col_ref)
        if rc < 0:
            _fail(rc, "TEZ_PsGetCursor", self.handle, self)
        word = self._word
        return word[0], word[1]

    def move_cursor(self, row: int, col: int) -> None:
        """Move the cursor to row, col."""
        self._call("TEZ_PsSetCursor", row, col)

    @property
    def status_line(self) -> Optional[str]:
        """The emulator's status line (80 characters), None when it could not be read."""
        buffer = ctypes.create_string_buffer(102)
        length = ctypes.c_uint16(80)
        if self._call("TEZ_PsGetStatusLine", buffer, ctypes.byref(length)) == 1:
            return None
        return _str(buffer.raw[:min(length.value, 80)]).replace("\0", " ")

    def locked(self) -> LockStatus:
        """Whether the keyboard is locked (the result is true then), and why."""
        reason, host = ctypes.c_uint16(), ctypes.c_uint16()
        rc = self._call("TEZ_PsLockedStatus", ctypes.byref(reason), ctypes.byref(host))
        return LockStatus(rc != 7, rc == 8, reason.value, bool(host.value & 1))

    # -- screen text and data
    def data(self, row: int = 1, col: int = 1, length: Optional[int] = None,
             options: int = 0, fill: str = " ") -> bytes:
        """Raw bytes of the cached screen from row, col on (TEZ_PsGetData options)."""
        if length is None:
            length = self.size
        buffer = ctypes.create_string_buffer(max(length, 1))
        n = ctypes.c_uint16(length)
        self._call("TEZ_PsGetData", row, col, buffer, ctypes.byref(n), options, ord(fill))
        return buffer.raw[:n.value]

    def text(self, row: Optional[int] = None) -> Union[list[str], str]:
        """The screen as text lines (attribute bytes and NULs as blanks); one
        line when row is given."""
        size = self.size
        width = _width(size)
        if row is not None:
            return _str(self.data(row, 1, width, 0x08 | 0x20))
        screen = _str(self.data(1, 1, size, 0x08 | 0x20))
        return [screen[k:k + width] for k in range(0, len(screen), width)]

    def lines(self) -> list[str]:
        """The screen as a list of text lines, one per row."""
        return self.text()

    def string_found(self, row: int, col: int, text: Text) -> bool:
        """Whether text stands at row, col."""
        return self.find(text, row, col, anchored=True) == (row, col)

    def _seen(self, wanted: Union[Text, "re.Pattern[str]"], row: Optional[int],
              col: Optional[int]) -> Optional[Position]:
        """Where wanted stands now (at row, col when given, in that row when
        only row is given), None when it does not."""
        if isinstance(wanted, re.Pattern):
            lines = self.text()
            width = len(lines[0]) if lines else COLUMNS
            screen = "\n".join(lines)
            if row is not None:
                start = (row - 1) * (width + 1) + ((col or 1) - 1)
                found = (wanted.match(screen, start) if col is not None else
                         wanted.search(screen, start, start + width))
            else:
                found = wanted.search(screen)
            if found is None:
                return None
            return found.start() // (width + 1) + 1, found.start() % (width + 1) + 1
        if row is not None and col is not None:
            return (row, col) if self.string_found(row, col, wanted) else None
        found = self.find(wanted, row or 1, 1)
        if found is not None and row is not None and found[0] != row:
            return None
        return found

    def wait_for_text(self, text: Union[Text, "re.Pattern[str]"], timeout: float = 10.0,
                      row: Optional[int] = None, col: Optional[int] = None,
                      interval: float = 0.02) -> Position:
        """Wait until text (or a compiled re pattern) stands on the screen, at
        row, col when given; returns where it stands.  Raises tez.TimeoutError
        (also the built-in TimeoutError) when it does not within timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            found = self._seen(text, row, col)
            if found is not None:
                return found
            if time.monotonic() >= deadline:
                where = f" at {row},{col}" if col is not None else f" in row {row}" if row else ""
                shown = text.pattern if isinstance(text, re.Pattern) else text
                raise error_class(-137)(-137, "", operation="Session.wait_for_text",
                                        detail=f"{shown!r} did not appear{where} within "
                                               f"{timeout:g} s")
            time.sleep(interval)

    def wait_for_field(self, timeout: float = 10.0, interval: float = 0.02) -> "Field":
        """Wait until the screen has an input field and the keyboard is free;
        returns the input field that holds the cursor, else the first one."""
        deadline = time.monotonic() + timeout
        while True:
            if not self.locked():
                inputs = [f for f in self.fields() if not f.protected]
                if inputs:
                    cursor = self.cursor
                    for f in inputs:
                        if f.holds(*cursor):
                            return f
                    return inputs[0]
            if time.monotonic() >= deadline:
                raise error_class(-137)(-137, "", operation="Session.wait_for_field",
                                        detail=f"no input field within {timeout:g} s")
            time.sleep(interval)

    def field(self, label: Text, nth: int = 1) -> "Field":
        """The input field that follows the protected text `label` (the
        nth such text on the screen).  Raises tez.FieldNotFoundError."""
        row, col, size, where = 1, 1, self.size, 0
        fields = self.fields()
        for k in range(nth):
            found = self.find(label, row, col) if k == 0 or where < size else None
            if found is None:
                raise FieldNotFoundError(f"Session.field(): {label!r} is not on the screen"
                                         + (f" {nth} times" if nth > 1 else ""))
            where = index_of(found[0], found[1], size)
            if where < size:  # the next one is looked for from the position after it
                row, col = position_of(where + 1, size)
        holder = next((f for f in reversed(fields) if f.attr_pos and f.attr_pos < where), None)
        if holder is not None and not holder.protected:
            raise FieldNotFoundError(f"Session.field(): {label!r} at {found[0]},{found[1]} is "
                                     "inside an input field, not a protected text")
        following = [f for f in fields if not f.protected and f.attr_pos > where]
        if not following:
            raise FieldNotFoundError(f"Session.field(): no input field follows {label!r} "
                                     f"at {found[0]},{found[1]}")
        return following[0]

    def snapshot(self, path: Union[str, os.PathLike, None] = None) -> str:
        """A picture of the screen: HTML (fields marked, the cursor shown,
        hidden fields' values never shown) written to path when it ends in
        .html, a PNG image for .png (Pillow needed); returns the HTML."""
        from . import _snapshot
        return _snapshot.write(self, path)

    def put(self, row: int, col: int, text: Text, *, following_fields: bool = False,
            compare: bool = False) -> int:
        """Write text from row, col on into the input field there (with
        following_fields also into the next input fields); returns the
        number of bytes written."""
        data = _bytes(text)
        n = ctypes.c_uint16(len(data))
        options = (0 if following_fields else 0x01) | (0x100 if compare else 0)
        if options == 0:
            options = 0x02  # a bit without meaning: 0 would count as "this field only"
        self._call("TEZ_PsPutData", row, col, data, ctypes.byref(n), options)
        return n.value

    def put_stream(self, row: int, col: int, values: Iterable[Text], delimiter: str = ",",
                   pad: Optional[str] = None) -> bool:
        """Spread values over the input fields from row, col on, one per
        field; pad "blank" or "nul" fills each field's rest.  Returns True
        when the fields ran out before the values."""
        stream = _bytes(delimiter).join(_bytes(v) for v in values)
        n = ctypes.c_uint16(len(stream))
        options = {None: 0, "nul": 0x10, "blank": 0x20}[pad]
        return self._call("TEZ_PsPutStream", row, col, stream, ctypes.byref(n), options,
                          ord(delimiter)) == 104

    # -- fields
    def field_count(self) -> int:
        """The number of fields of the screen (0 on a blank or unformatted screen)."""
        count = ctypes.c_uint16()
        self._call("TEZ_PsGetFieldCount", ctypes.byref(count))
        return count.value

    def field_at(self, row: int, col: int) -> Field:
        """The field that holds row, col."""
        entry = T.FieldEntry()
        self._call("TEZ_PsGetFieldInfo", row, col, ctypes.byref(entry))
        return Field(self, entry, self.size)

    def _map_entries(self) -> list[T.MapEntry]:
        count, block = ctypes.c_uint16(), ctypes.c_uint32(0)
        if self._call("TEZ_PsGetMap", ctypes.byref(count), ctypes.byref(block)) == 5:
            return []
        plat = _native.platform()
        try:
            address = plat.PlatMemLock(block.value)
            entries = [T.MapEntry.from_buffer_copy(ctypes.string_at(address + 6 * k, 6))
                       for k in range(count.value)]
            plat.PlatMemUnlock(block.value)
        finally:
            plat.PlatMemFree(block.value)
        return entries

    def fields(self) -> list[Field]:
        """Every field of the screen, in screen order."""
        size = self.size
        return [Field(self, T.FieldEntry(e.MapPos, e.MapStatus, e.MapFlags, e.MapLength), size)
                for e in self._map_entries()]

    def get_field(self, row: int, col: int, options: int = 0x20) -> str:
        """The value of the field that holds row, col, with its trailing NULs
        as blanks (TEZ_PsGetField options)."""
        word = self._word
        word[2] = WIDE_SIZE
        ps_get_field = self._ps_get_field
        rc = ps_get_field(self.handle, row, col, self._field_ref, self._length_ref, options)
        if rc < 0:
            _fail(rc, "TEZ_PsGetField", self.handle, self)
        data = self._field_buffer[:word[2]]
        return data.decode("ascii") if _ASCII_BELOW_128 and data.isascii() else _decode(data)

    def put_field(self, row: int, col: int, text: Text, *, pad: str = "blank",
                  compare: bool = False, move_cursor: bool = False) -> int:
        """Write a value into the field that holds row, col (pad "blank",
        "nul" or None).  Returns TEZ_OK (0), 13 when compare found the value
        there already, or 101 when the value was cut to the field."""
        data = _bytes(text)
        n = ctypes.c_uint16(len(data))
        options = {None: 0, "nul": 0x10, "blank": 0x20}[pad] | (0x100 if compare else 0) | \
            (0x04 if move_cursor else 0)
        return self._call("TEZ_PsPutField", row, col, data, ctypes.byref(n), options)

    # -- scan and match
    def find(self, text: Text, row: int = 1, col: int = 1, *, ignore_case: bool = False,
             blank_is_nul: bool = False, anchored: bool = False) -> Optional[Position]:
        """Where text stands on the screen, searching from row, col (row 0:
        from the cursor); None when it is not there."""
        try:
            data, length = _searched[text]
        except KeyError:
            data, length = _search_bytes(text)
        word = self._word
        try:
            word[0] = row
            word[1] = col
        except (TypeError, ValueError):  # what a ctypes word takes (cut to 16 bits) or refuses
            self._set_words(row, col)
        options = 0
        if ignore_case or blank_is_nul or anchored:
            options = (0x01 if ignore_case else 0) | (0x02 if blank_is_nul else 0) | \
                (0x04 if anchored else 0)
        ps_scan = self._ps_scan
        rc = ps_scan(self.handle, data, length, self._row_ref, self._col_ref, options)
        if rc == 4:
            return word[0], word[1]
        if rc < 0:
            _fail(rc, "TEZ_PsScan", self.handle, self)
        return None

    def _set_words(self, row: object, col: object) -> None:
        """Row and column words set as ctypes sets a 16-bit word."""
        ctypes.c_uint16.from_buffer(self._words, 0).value = row
        ctypes.c_uint16.from_buffer(self._words, 2).value = col

    def match(self, items: Union[Mapping[object, tuple[Text, int, int]],
                                 Sequence[tuple[Text, int, int]]],
              *, ignore_case: bool = False) -> object:
        """Which of the items (text, row, col) stands at its own place: the
        key of the first one for a mapping, its index for a sequence; None
        when none does."""
        keys = list(items.keys()) if isinstance(items, Mapping) else list(range(len(items)))
        values = list(items.values()) if isinstance(items, Mapping) else list(items)
        texts = [_bytes(t) for t, _, _ in values]
        array = (T.MatchItem * len(values))()
        for k, (text, (_, row, col)) in enumerate(zip(texts, values)):
            array[k] = T.MatchItem(text, len(text), row, col)
        request = T.MatchRequest(len(values), 0, array)
        rc = self._call("TEZ_PsMatch", ctypes.byref(request), 0x01 if ignore_case else 0)
        return keys[request.MatchedItem - 1] if rc == 4 and request.MatchedItem else None

    # -- keys and waits
    def send(self, key: Union[Key, int, str], wait: bool = True, reset: bool = False) -> int:
        """Press a key: tez.Key.PF3, its name ("ENTER", "pf3") or its code;
        with wait, wait until the host has answered.  Returns TEZ_OK (0), or
        TEZ_WAIT_READY (1) after the wait."""
        if isinstance(key, str):
            key = Key.named(key)
        return self._call("TEZ_PsSendKey", int(key), (0x01 if wait else 0) | (0x02 if reset else 0))

    def set_wait(self, mode: Optional[int] = None, timeout: Optional[int] = None,
                 position: Optional[Position] = None) -> None:
        """Change the wait settings: mode 0 (keyboard free), 1 (and the cursor
        left position), 2 (and the cursor stands at position); timeout in
        seconds.  What is not given stays."""
        now = self.query()
        row, col = (position if position is not None else
                    position_of(now.QueryWaitPosition, now.QueryPsLength)
                    if now.QueryWaitPosition else (1, 1))
        self._call("TEZ_PsSetWait", now.QueryWaitTimeout if timeout is None else timeout,
                   now.QueryWaitMode if mode is None else mode, row, col)

    def wait(self, mode: Optional[int] = None, timeout: Optional[int] = None,
             position: Optional[Position] = None) -> int:
        """Wait until the host has answered (settings as set_wait, which they
        change).  Returns TEZ_WAIT_READY (1); raises tez.TimeoutError (TEZ_ERR_TIMEOUT),
        which is also the built-in TimeoutError."""
        if mode is not None or timeout is not None or position is not None:
            self.set_wait(mode, timeout, position)
        return self._call("TEZ_PsWait")

    def ready(self) -> bool:
        """One test whether the host has answered, without waiting."""
        return self._call("TEZ_PsTWait") == 1

    def confirm(self, text: Optional[Text] = None, timeout: int = 30,
                on_failure: Optional[Callable[[], object]] = None) -> int:
        """Wait until the host has answered and, with text, until the text
        stands on the screen; on_failure is called when the first wait
        fails.  Returns TEZ_WAIT_READY (1)."""
        raised: list[BaseException] = []

        def failed() -> None:  # an exception cannot cross the C call: kept for after it
            try:
                on_failure()
            except BaseException as error:  # noqa: BLE001 - re-raised below
                raised.append(error)

        callback = _native.FAILURE_PROC(failed) if on_failure else _native.FAILURE_PROC()
        try:
            return self._call("TEZ_Confirm", 1 if text is not None else 0,
                              _bytes(text) if text is not None else None, timeout, callback)
        finally:
            if raised:
                raise raised[0]

    # -- screen maps
    def screen_map(self) -> ScreenMap:
        """The map of the screen on display: one entry per field, none selected."""
        return ScreenMap([MapEntry(e.MapPos, e.MapLength, 0, e.MapStatus)
                          for e in self._map_entries()])

    def check_map(self, screen_map: ScreenMap, out_only: bool = False) -> int:
        """The number of map entries whose field no longer stands as mapped (0: the layout holds)."""
        mismatches = ctypes.c_uint16()
        buffer = screen_map._to_c()
        self._call("TEZ_PsCheckMap", buffer, ctypes.byref(mismatches), 0x02 if out_only else 0)
        return mismatches.value

    def map_in(self, screen_map: ScreenMap, options: int = 0) -> MapValues:
        """Read the map-in entries of the screen: one value per entry, as
        long as the entry (blank-padded).  The entries' status and failed
        flag tell how each went."""
        slots = [e.length for e in screen_map.selected(MAP_IN)]
        record = ctypes.create_string_buffer(b" " * sum(slots), max(sum(slots), 1))
        n = ctypes.c_uint16(sum(slots))
        buffer = screen_map._to_c()
        failed = self._call("TEZ_PsMapin", buffer, record, ctypes.byref(n), options & ~0x08)
        screen_map._update(buffer)
        values, offset = MapValues(), 0
        for length in slots:
            values.append(_str(record.raw[offset:offset + length]))
            offset += length
        values.failed = failed
        return values

    def map_out(self, screen_map: ScreenMap, record: Sequence[Text], options: int = 0x20) -> int:
        """Write one value per map-out entry (cut or blank-padded to the
        entry's length) with the TEZ_PsPutField options (default: pad with
        blanks).  Returns the number of entries that failed."""
        out = screen_map.selected(MAP_OUT)
        if len(record) != len(out):
            raise ValueError(f"{len(out)} map-out entries, {len(record)} values")
        data = b"".join(_bytes(v)[:e.length].ljust(e.length) for v, e in zip(record, out))
        n = ctypes.c_uint16(len(data))
        buffer = screen_map._to_c()
        failed = self._call("TEZ_PsMapout", buffer, data, ctypes.byref(n), options & ~0x08)
        screen_map._update(buffer)
        return failed

    # -- CS2 literals
    def set_cs2_prefix(self, prefix: Optional[str]) -> None:
        """Set the CS2 prefix (up to 8 characters) the waits use; None clears it."""
        if prefix is None:
            self._call("TEZ_ReSetCS2")
        else:
            self._call("TEZ_SetCS2Prefix", _bytes(prefix))

    def cs2_literal(self, prefix: str) -> Optional[Cs2Literal]:
        """Where the screen's CS2 literal with the given prefix stands, None when it has none."""
        screen = self.data(options=0x40)
        count, block = ctypes.c_uint16(), ctypes.c_uint32(0)
        if self._call("TEZ_PsGetMap", ctypes.byref(count), ctypes.byref(block)) == 5:
            return None
        result = T.Cs2Result()
        try:
            rc = _call("TEZ_FindCS2Literal", screen, len(screen), block.value, count.value,
                       _bytes(prefix), ctypes.byref(result))
        finally:
            _native.platform().PlatMemFree(block.value)
        if rc != 0:
            return None
        return Cs2Literal(result.Cs2Pos, result.Cs2Row, result.Cs2Col, result.Cs2Len,
                          result.Cs2AnswerPos)

    # -- emulator control
    def emulation(self, attention_key: bool = False) -> int:
        """Hand the session to the user until end_emulation (returns 60) or,
        with attention_key, until the user presses one (returns its key code)."""
        return self._call("TEZ_Emulation", 0x80 if attention_key else 0)

    def end_emulation(self) -> None:
        """End the session's emulation (from a window procedure, for instance)."""
        self._call("TEZ_EndEmulation", 0)

    @property
    def emulator_window(self) -> int:
        """The emulator's session window, 0 when it is not found."""
        window = ctypes.c_uint32()
        self._call("TEZ_GetEmulatorHandle", ctypes.byref(window))
        return window.value

    def window_state(self, state: Optional[int] = None) -> int:
        """Read the session window's status word, or set it to state (show
        0x0008, hide 0x0010, activate 0x0080, minimise 0x0400, maximise
        0x0800, restore 0x1000)."""
        word = ctypes.c_uint16(state or 0)
        self._call("TEZ_EmulatorState", ctypes.byref(word), 1 if state is not None else 0)
        return word.value

    def hllapi(self, function: int, data: Text = b"", length: Optional[int] = None,
               size: Optional[int] = None) -> HllapiResult:
        """Call the emulator's HLLAPI entry point on this session (connected
        first): the data buffer holds data and is size bytes long."""
        return _hllapi(self.handle, function, data, length, size)


# The per-screen calls as written above: the reference, and what answers
# where the compiled ones are not there or leave a call to them.
PYTHON_CALLS = {name: Session.__dict__[name] for name in ("update", "cursor", "find", "get_field")}
if _speedups is not None:
    for _name in PYTHON_CALLS:
        delattr(Session, _name)  # the compiled base class's calls answer
    _speedups.adopt(*PYTHON_CALLS.values(), _fail)
    _speedups.codec(_decode, _ASCII_BELOW_128)


def _hllapi(handle: int, function: int, data: Text, length: Optional[int],
            size: Optional[int]) -> HllapiResult:
    raw = _bytes(data)
    word = ctypes.c_uint16(len(raw) if length is None else length)
    size = max(size or 0, len(raw), word.value, 1)
    buffer = ctypes.create_string_buffer(raw, size)
    rc = _call("TEZ_HLLAPI", handle, function, buffer, ctypes.byref(word), handle=handle)
    return HllapiResult(rc, buffer.raw[:size], word.value)


# -------------------------------------------------------------------- task

class Task:
    """This process's use of the library, from TEZ_Open to TEZ_Close; a
    context manager that deallocates its sessions and closes the library,
    also when the block raises.  tez.open() makes one."""

    def __init__(self) -> None:
        self._sessions: set[Session] = set()
        self._closed = False
        self._gone = False
        self._emulator: Optional[object] = None  # a private emulator of tez.connect / simulate
        self.open_result = _call("TEZ_Open", handle=0)
        """TEZ_OK (0), or TEZ_ALREADY_OPEN (100)."""

    def _emulator_state(self) -> str:
        """What is known of the emulator after it stopped answering."""
        if self._emulator is not None:
            return self._emulator.state()  # type: ignore[attr-defined]
        return _socket_state()

    def __enter__(self) -> "Task":
        return self

    def __exit__(self, exc_type: object, exc: Optional[BaseException], tb: object) -> None:
        _cleanup(exc, self.close)

    def close(self, end_emulation: bool = False) -> None:
        """Deallocate the task's sessions and close the library (once)."""
        if self._closed:
            return
        # On a refusal (a session in emulation) the library stays open and
        # the sessions stay allocated: nothing is marked closed then.  After
        # the emulator has gone, closing raises nothing more.
        rc = _C.TEZ_Close(1 if end_emulation else 0)
        if rc < 0 and not self._gone:
            _fail(rc, "TEZ_Close")
        for session in list(self._sessions):
            session._closed = True
        self._sessions.clear()
        self._closed = True
        if self._emulator is not None:  # the private emulator ends with its task
            from . import _private
            _private.ended(self._emulator)  # type: ignore[arg-type]

    def allocate(self, short_name: Optional[str] = None, long_name: Optional[str] = None,
                 mode: Optional[int] = None) -> Session:
        """Reserve a host session: by short name (a letter), by long name, or
        the first free one.  mode overrides the mode the names choose."""
        if short_name is not None and not (isinstance(short_name, str) and len(short_name) == 1
                                           and "A" <= short_name.upper() <= "Z"):
            raise ValueError(f"Task.allocate(): short_name {short_name!r} is no session letter "
                             "(one letter A to Z)")
        if long_name is not None and len(_bytes(long_name)) > 8:
            raise ValueError(f"Task.allocate(): long_name {long_name!r} is longer than the "
                             "8 characters of a session's long name")
        if mode is None:
            mode = 1 if short_name is not None else 2 if long_name is not None else 0
        name = (_bytes(short_name) if short_name is not None else
                _bytes(long_name).ljust(32)[:32] if long_name is not None else None)
        handle = ctypes.c_int16(0)
        rc = _C.TEZ_SessionAllocate(ctypes.byref(handle), mode, name)
        if rc < 0:
            extended = _extended(handle.value) if rc == -101 else None
            if handle.value > 0 and rc != -115:
                _C.TEZ_SessionDeallocate(handle.value)
            raise_for(rc, "TEZ_SessionAllocate", extended, operation="Task.allocate")
        session = Session(self, handle.value)
        self._sessions.add(session)
        return session

    def sessions(self) -> list[SessionInfo]:
        """The host sessions of the session table, by letter: described in
        full when this task holds them, else by their letter only."""
        found = []
        for letter in "ABCDEFGHIJKLMNOPQRSTUVWXYZ":
            info = T.SessionInfo()
            rc = _native.tez32().TEZ_SessionQuery(0, letter.encode(), ctypes.byref(info))
            if rc == 0:
                found.append(SessionInfo._from(info))
            elif rc == -120:  # listed, but not held by this task
                found.append(SessionInfo(letter))
            elif rc != -117:  # -117: no session of that letter
                raise_for(rc, "TEZ_SessionQuery")
        return found

    def trace(self, on: Optional[bool] = True) -> int:
        """Start (on=True) or stop (False) tracing; None starts it when the
        "Trace" setting is "ON".  Returns TEZ_OK (0) or TEZ_TRACE_PARTIAL (106:
        the driver's calls are not traced)."""
        return _call("TEZ_Trace", 0 if on is None else 1 if on else 2)

    def comment(self, text: str) -> None:
        """Write a comment into the trace (while tracing is on)."""
        _call("TEZ_TraceComment", _bytes(text))

    def version(self) -> Version:
        """The library's and the driver's versions."""
        info = T.VersionInfo()
        rc = _call("TEZ_Version", ctypes.byref(info))
        d = info.Driver
        return Version((info.LibraryMajor, info.LibraryMinor), _str(info.LibraryDate),
                       (d.Major, d.Minor), d.EmulatorKind, _str(d.Date), rc == 0)

    def extended_error(self) -> ExtendedError:
        """The driver's start-up failure, if any."""
        return _extended(0) or ExtendedError(0, 0, 0)

    def pump(self) -> int:
        """Handle at most one waiting window message of this thread (TEZ_Yield)."""
        return _native.tez32().TEZ_Yield()

    def hllapi(self, function: int, data: Text = b"", length: Optional[int] = None,
               size: Optional[int] = None) -> HllapiResult:
        """Call the emulator's HLLAPI entry point without a session."""
        return _hllapi(0, function, data, length, size)


def open() -> Task:  # noqa: A001 - the library's verb
    """Open the library for this process: ``with tez.open() as task: ...``."""
    return Task()


# ------------------------------------------------------------- match lists

@dataclass(frozen=True)
class Match:
    """An entry of a match list: its 1-based number, name, map and form parameters."""
    number: int
    name: str
    map: Optional[ScreenMap]
    form: Optional[FormParms]


class MatchList:
    """A loaded match-list file; a context manager that unloads it."""

    def __init__(self, handle: int, count: int) -> None:
        self.handle = handle
        self.count = count
        """The number of entries read."""

    @classmethod
    def load(cls, path: Union[str, os.PathLike], maps: bool = True, forms: bool = False,
             procedures: bool = False) -> "MatchList":
        """Load a match-list file with its maps, form parameters and user procedures as asked."""
        problem = _not_a_list(path)
        if problem:
            raise error_class(-159)(-159, "", operation="MatchList.load",
                                    detail=f"{os.fspath(path)} is no match list: {problem}")
        handle = ctypes.c_uint32(0)
        options = 3 if procedures else 2 if forms else 1 if maps else 0
        count = _call("TEZ_LoadMatchList", os.fsencode(path), ctypes.byref(handle), options)
        return cls(handle.value, count)

    def __enter__(self) -> "MatchList":
        return self

    def __exit__(self, exc_type: object, exc: Optional[BaseException], tb: object) -> None:
        _cleanup(exc, self.close)

    def close(self) -> None:
        """Unload the list (once)."""
        if self.handle:
            handle = ctypes.c_uint32(self.handle)
            self.handle = 0
            _call("TEZ_UnLoadMatchList", ctypes.byref(handle))

    def _form(self, number: int) -> Optional[FormParms]:
        record = T.FormParmsRecord()
        ctypes.memset(ctypes.byref(record), 0xFF, ctypes.sizeof(record))
        name = ctypes.create_string_buffer(9)
        _call("TEZQF_GetMatchEntry", self.handle, number, name, ctypes.byref(record), 0)
        # An unpacked record has a value byte widened into Value1: its high byte is 0.
        return FormParms._from(record) if ctypes.string_at(ctypes.byref(record), 2)[1] == 0 \
            else None

    def _entry(self, number: int, name: str) -> Match:
        address = ctypes.c_void_p()
        buffer = ctypes.create_string_buffer(9)
        _call("TEZQF_GetMapEntry", self.handle, number, buffer, ctypes.byref(address), 0)
        screen_map = ScreenMap._at(address.value) if address.value else None
        return Match(number, name, screen_map, self._form(number))

    def match(self, session: Session) -> Optional[Match]:
        """The entry whose screen is on the session, None when none matches."""
        data, name = ctypes.c_void_p(), ctypes.c_void_p()
        number = session._call("TEZ_MatchList", self.handle, ctypes.byref(data),
                               ctypes.byref(name), 0)
        if number == 0:
            return None
        return self._entry(number, _str(ctypes.string_at(name.value, 8)).rstrip())

    def entry(self, which: Union[int, str]) -> Optional[Match]:
        """An entry by 1-based number or by name; None for a name not in the list."""
        name = ctypes.create_string_buffer(_bytes(which)[:8].ljust(8) if isinstance(which, str)
                                           else b"", 9)
        by_name = isinstance(which, str)
        number = _call("TEZQF_GetMapEntry", self.handle, 0 if by_name else which, name, None,
                       0x01 if by_name else 0)
        if number == 3 and by_name:
            return None
        return self._entry(number, _str(name.raw[:8]).rstrip())

    def find_procedure(self, name: str) -> Optional[int]:
        """The number of a user procedure of this list, None when it is not there."""
        number = _call("TEZ_FindUserProcedure", self.handle, _bytes(name))
        return number or None

    def procedures(self) -> list[tuple[int, str]]:
        """The list's user procedures as (number, name)."""
        address, count = ctypes.c_void_p(), ctypes.c_uint16()
        _call("TEZQF_GetProcedureList", self.handle, ctypes.byref(address), ctypes.byref(count))
        found, at = [], address.value
        for _ in range(count.value if at else 0):
            number = ctypes.c_uint16.from_address(at).value
            length = ctypes.c_uint8.from_address(at + 2).value
            found.append((number, _str(ctypes.string_at(at + 3, length))))
            at += 3 + length
        return found


def _not_a_list(path: Union[str, os.PathLike]) -> str:
    """Why a file is no match list ("" when its header reads as one): the
    header is 13 bytes, the entry count in its first three digits."""
    try:
        with builtins_open(path, "rb") as file:
            header = file.read(13)
    except OSError as error:
        return error.strerror or str(error)
    if len(header) < 13:
        return f"{len(header)} bytes, shorter than a list's 13-byte header"
    if not header[:3].isdigit():
        return f"its header {header!r} does not start with the three digits of an entry count"
    return ""


class FormEntry(NamedTuple):
    """One map record of a form file: a field (or with data_area a data
    area) at row, col of length positions, with the map flags (0x01 map in,
    0x02 map out)."""
    row: int
    col: int
    length: int
    flags: int = 0
    data_area: bool = False


_FILE_OPEN_FAILED = 0xFFFFFFFF & -161
_TEXT_SLOTS = {1: 12, 2: 32, 3: 80, 4: 80, 5: 32, 6: 32, 7: 32}


def _open_form(path: Union[str, os.PathLike], write: bool) -> ctypes.c_uint32:
    handle = _native.tez32().wOpenHandle(os.fsencode(path), 1 if write else 0)
    if handle == _FILE_OPEN_FAILED:
        raise_for(-161, "wOpenHandle")
    return ctypes.c_uint32(handle)


def write_form(path: Union[str, os.PathLike], entries: Sequence[FormEntry],
               parms: Optional[FormParms] = None, columns: int = 80) -> None:
    """Append a map (its count record, then one record per entry, positions
    counted in rows of `columns`) and, when given, the form parameters to an
    existing form file whose picture the caller wrote."""
    handle = _open_form(path, True)
    try:
        _call("TEZVB_AddMapEntry", handle, b"C", len(entries), columns, 0, 0)
        for e in entries:
            _call("TEZVB_AddMapEntry", handle, b"D" if e.data_area else b"F", e.row, e.col,
                  e.length, e.flags)
        if parms is not None:
            record = T.FormParmsRecord()
            for k, value in enumerate(parms.values, 1):
                setattr(record, f"Value{k}", value)
            for k, text in enumerate(parms.texts, 1):
                setattr(record, f"Text{k}", _bytes(text)[:_TEXT_SLOTS[k]].ljust(_TEXT_SLOTS[k]))
            _call("TEZQF_AddFormParms", handle, ctypes.byref(record))
    finally:
        _native.tez32().wCloseHandle(ctypes.byref(handle))


def read_form_parms(path: Union[str, os.PathLike]) -> FormParms:
    """The form parameters of a form file (the record after its map)."""
    handle = _open_form(path, False)
    record = T.FormParmsRecord()
    try:
        _call("TEZQF_GetFormParms", handle, ctypes.byref(record))
    finally:
        _native.tez32().wCloseHandle(ctypes.byref(handle))
    return FormParms._from(record)


def find_procedure(name: str) -> Optional[int]:
    """The number of a user procedure in the procedure tables of the list
    loaded last with its procedures; None when the name is not there."""
    return _call("TEZ_FindUserProc", _bytes(name)) or None


def scan(buffer: bytes, texts: Union[Text, Sequence[Union[Text, tuple[Text, int]]]],
         start: int = 1, *, ignore_case: bool = False, blank_is_nul: bool = False,
         anchored: bool = False) -> Union[Optional[int], list[Optional[int]]]:
    """Where a text stands in a buffer (1-based position from start on,
    None when not found); for a list of texts (each optionally with its own
    start) a list of positions (TEZ_BuffScan / TEZ_ScanExtended)."""
    options = (0x01 if ignore_case else 0) | (0x02 if blank_is_nul else 0) | \
        (0x04 if anchored else 0)
    if isinstance(texts, (str, bytes)):
        data = _bytes(texts)
        where = ctypes.c_uint16(start)
        rc = _call("TEZ_BuffScan", buffer, len(buffer), data, len(data), ctypes.byref(where),
                   options)
        return start + where.value - 1 if rc == 4 else None
    wanted = [(t, start) if isinstance(t, (str, bytes)) else t for t in texts]
    encoded = [_bytes(t) for t, _ in wanted]
    items = (T.ScanItem * len(wanted))()
    for k, (data, (_, first)) in enumerate(zip(encoded, wanted)):
        items[k] = T.ScanItem(data, len(data), first, 0)
    listing = T.ScanList(len(wanted), 0, None, items)
    _call("TEZ_ScanExtended", buffer, len(buffer), ctypes.byref(listing), options)
    return [item.FoundIndex or None for item in items]


def update_list(path: Union[str, os.PathLike]) -> None:
    """Add the maps and form parameters of its form files to a match-list file (once per file)."""
    _call("TEZVB_UpdateList", os.fsencode(path))


# ------------------------------------------------------------ trace report

def translate_trace(trace: Union[str, os.PathLike], report: Union[str, os.PathLike],
                    summary: bool = False, collapse: bool = False) -> None:
    """Turn a trace file into its text report (replacing report); summary
    appends the two summaries, collapse folds runs of the same call."""
    rc = _native.teztrc32().TEZ_Xlate_Trace(os.fsencode(trace), os.fsencode(report),
                                            (1 if summary else 0) | (2 if collapse else 0))
    if rc < 0:
        raise_for(rc, "TEZ_Xlate_Trace", report=True)

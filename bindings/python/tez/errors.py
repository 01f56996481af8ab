"""Result codes of the TEZ calls and the exceptions raised for the negative ones.

Every negative code raises a subclass of :class:`TezError` named after the
code (``TEZ_ERR_NO_SESSION`` raises :class:`NoSessionError`).  The message
says which Python call failed and what was wrong, in the user's terms; the
exception carries the code, its C name, the C call that answered it and,
for an HLLAPI failure, the driver's extended error.  Positive codes are
results and come back as return values.  :class:`TimeoutError` is also the
built-in ``TimeoutError``.
"""
from __future__ import annotations

import builtins
from typing import NamedTuple, Optional

__all__ = ["TezError", "LibraryNotFoundError", "ExtendedError", "CODE_NAMES", "error_class",
           "raise_for", "EmulatorGoneError"]

# The result codes of tez/tez_codes.h, value -> name; several positive
# codes share a value, the first name is the one given here.
CODE_NAMES: dict[int, str] = {
    0: "TEZ_OK", 1: "TEZ_WAIT_READY", 2: "TEZ_WAIT_NOT_READY", 3: "TEZ_NOT_FOUND",
    4: "TEZ_FOUND", 5: "TEZ_UNFORMATTED", 6: "TEZ_LOCKED_OTHER", 7: "TEZ_UNLOCKED",
    8: "TEZ_LOCKED_WAIT", 13: "TEZ_FIELD_UNCHANGED", 55: "TEZ_EMULATION_KEY",
    60: "TEZ_EMULATION_ENDED", 100: "TEZ_ALREADY_OPEN", 101: "TEZ_DATA_TRUNCATED",
    104: "TEZ_STREAM_LEFT_OVER", 106: "TEZ_TRACE_PARTIAL",
    -101: "TEZ_ERR_HLLAPI", -109: "TEZ_ERR_NO_MEMORY", -110: "TEZ_ERR_NOT_OPEN",
    -111: "TEZ_ERR_VENDOR_DLL", -113: "TEZ_ERR_VENDOR_ENTRY", -115: "TEZ_ERR_NO_SESSION",
    -116: "TEZ_ERR_NO_LONG_NAME", -117: "TEZ_ERR_NO_SHORT_NAME", -118: "TEZ_ERR_BAD_HANDLE",
    -119: "TEZ_ERR_NOT_OWNER", -120: "TEZ_ERR_NOT_ALLOCATED", -121: "TEZ_ERR_BAD_POSITION",
    -122: "TEZ_ERR_BAD_ROWCOL", -126: "TEZ_ERR_BAD_MODE", -128: "TEZ_ERR_SESSION_RESERVED",
    -129: "TEZ_ERR_SCAN_LENGTH", -130: "TEZ_ERR_BAD_OPTION", -131: "TEZ_ERR_NOT_WRITTEN",
    -132: "TEZ_ERR_PS_BUFFER", -133: "TEZ_ERR_BUSY", -134: "TEZ_ERR_BAD_KEY",
    -135: "TEZ_ERR_TABLE_FULL", -137: "TEZ_ERR_TIMEOUT", -138: "TEZ_ERR_MAP_TOO_SMALL",
    -139: "TEZ_ERR_KEY_RETRY", -140: "TEZ_ERR_INHIBITED", -141: "TEZ_ERR_WINDOW_SERVICES",
    -142: "TEZ_ERR_EMULATION_STATE", -143: "TEZ_ERR_SESSION_NOT_RESERVED",
    -146: "TEZ_ERR_BUFFER_TOO_SMALL", -158: "TEZ_ERR_NOT_SUPPORTED",
    -159: "TEZ_ERR_LIST_FILE", -160: "TEZ_ERR_WRITE", -161: "TEZ_ERR_FILE_OPEN",
    -162: "TEZ_ERR_NO_PROCEDURES", -170: "TEZ_ERR_CS2_PREFIX", -171: "TEZ_ERR_CS2_LITERAL",
    -180: "TEZ_ERR_NULL_ARGUMENT", -181: "TEZ_ERR_TABLE_LOCKED", -209: "TEZ_ERR_LINE_LENGTH",
    -250: "TEZ_ERR_FORM_FILE",
}

# What each failure means, as the message says it.
DESCRIPTIONS: dict[int, str] = {
    -101: "the emulator failed the request",
    -109: "out of memory",
    -110: "the library is not open (use tez.open(), or the task was closed)",
    -111: "the emulator's HLLAPI library (CommVDll in the registry store) could not be loaded",
    -113: "the emulator's HLLAPI library lacks its entry point",
    -115: "no free host session of that name (held by another task, or none is listed)",
    -116: "no host session has that long name",
    -117: "no host session has that short name",
    -118: "the handle is not valid",
    -119: "the session belongs to another task",
    -120: "the session is not allocated to this task",
    -121: "the position is off the screen",
    -122: "the row or column is off the screen",
    -126: "the mode is not one of those allowed",
    -128: "the session is reserved",
    -129: "the text is empty or longer than the screen",
    -130: "an option is not valid",
    -131: "nothing was written: the position is protected or holds no input field",
    -132: "the screen buffer could not be read",
    -133: "the session is busy",
    -134: "no such key",
    -135: "the table is full",
    -137: "the host did not answer in time",
    -138: "the map is too small for the screen's fields",
    -139: "the emulator refused the key again and again (keyboard inhibited)",
    -140: "the keyboard is inhibited",
    -141: "the emulator's window services failed",
    -142: "the session is not in that emulation state",
    -143: "the session is not reserved",
    -146: "the buffer is too small",
    -158: "not supported",
    -159: "the file is no match list, or could not be read",
    -160: "the file could not be written",
    -161: "the file could not be opened",
    -162: "the list has no user procedures",
    -170: "the CS2 prefix is not valid (at most 8 characters)",
    -171: "the screen's CS2 literal does not match",
    -180: "a required argument is missing",
    -181: "the session table is locked",
    -209: "a line is too long",
    -250: "the form file is damaged",
}

# The report generator's own failures (tez/teztrc.h); -161 is shared.
REPORT_CODE_NAMES: dict[int, str] = {
    -1: "TEZTRC_ERR_REPORT_OPEN", -2: "TEZTRC_ERR_TRACE_DAMAGED",
}


class ExtendedError(NamedTuple):
    """The driver's details of an HLLAPI failure (TEZ_ExtendedError)."""
    routine: int
    """The driver routine that met the failure (TEZ_ROUTINE_* numbers)."""
    function: int
    """The HLLAPI function number."""
    rc: int
    """The HLLAPI return code."""


class TezError(Exception):
    """A TEZ call answered a negative code.

    The message reads "Session.text(): the session is not allocated to this
    task (TEZ_ERR_NOT_ALLOCATED)".  Attributes: ``code`` (the 16-bit code),
    ``name`` (its C name, e.g. ``"TEZ_ERR_NO_SESSION"``), ``call`` (the C
    function that answered it), ``operation`` (the Python call) and
    ``extended`` (the driver's :class:`ExtendedError` for an HLLAPI
    failure, else None).
    """
    code: int = 0
    name: str = "TEZ_ERR"

    def __init__(self, code: Optional[int] = None, call: str = "",
                 extended: Optional[ExtendedError] = None, message: str = "",
                 operation: str = "", detail: str = "") -> None:
        if code is not None:
            self.code = code
        self.call = call
        self.extended = extended
        self.operation = operation
        if not message:
            what = detail or DESCRIPTIONS.get(self.code) or f"failed with code {self.code}"
            message = f"{operation + '(): ' if operation else ''}{what} ({self.name})"
            if extended is not None and any(extended):
                message += (f"; HLLAPI function {extended.function}, return code {extended.rc}"
                            f" (driver routine {extended.routine})")
        super().__init__(message)


class LibraryNotFoundError(TezError, ImportError):
    """libtez32.so (or a library beside it) was found in none of the places tried."""
    name = "TEZ_LIBRARY_NOT_FOUND"

    def __init__(self, library: str, tried: list[str]) -> None:
        self.tried = tried
        super().__init__(0, message=f"{library} not found; tried: " + ", ".join(tried) +
                         ". Set TEZ_RUNTIME_DIR to the folder that holds it (build/runtime"
                         " of a TEZ build tree, or the library folder it was installed into).")


def _class_name(code_name: str) -> str:
    words = code_name.split("_")[2:] if code_name.startswith("TEZ_ERR_") else \
        code_name.split("_")[1:]
    words = [w for w in words if w != "ERR"]
    return "".join(w.capitalize() for w in words) + "Error"


_CLASSES: dict[int, type[TezError]] = {}
_REPORT_CLASSES: dict[int, type[TezError]] = {}


# Codes whose class is also a built-in exception that users catch.
_ALSO: dict[int, type[BaseException]] = {-137: builtins.TimeoutError}


def _make(code: int, code_name: str) -> type[TezError]:
    bases = (TezError, _ALSO[code]) if code in _ALSO else (TezError,)
    cls = type(_class_name(code_name), bases,
               {"code": code, "name": code_name, "__module__": __name__,
                "__doc__": f"{code_name} ({code})."})
    globals()[cls.__name__] = cls
    __all__.append(cls.__name__)
    return cls


for _code, _name in CODE_NAMES.items():
    if _code < 0:
        _CLASSES[_code] = _make(_code, _name)
for _code, _name in REPORT_CODE_NAMES.items():
    _REPORT_CLASSES[_code] = _make(_code, _name)
_REPORT_CLASSES[-161] = _CLASSES[-161]


class EmulatorGoneError(_CLASSES[-101]):  # type: ignore[misc,valid-type]
    """The emulator stopped answering (it ended, or its socket is gone): an
    HllapiError that says so.  The task and its sessions can only be closed
    afterwards; closing them then raises nothing more."""



def error_class(code: int, report: bool = False) -> type[TezError]:
    """The exception class of a negative code (TezError itself for an unnamed one)."""
    table = _REPORT_CLASSES if report else _CLASSES
    return table.get(code, TezError)


def raise_for(code: int, call: str, extended: Optional[ExtendedError] = None,
              report: bool = False, operation: str = "", detail: str = "") -> None:
    """Raise the exception of a negative code."""
    raise error_class(code, report)(code, call, extended, operation=operation, detail=detail)

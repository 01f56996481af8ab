"""Result codes of the TEZ calls and the exceptions raised for the negative ones.

Every negative code raises a subclass of :class:`TezError` named after the
code (``TEZ_ERR_NO_SESSION`` raises :class:`NoSessionError`); the exception
carries the code, its C name and, for an HLLAPI failure, the driver's
extended error.  Positive codes are results and come back as return values.
"""
from __future__ import annotations

from typing import NamedTuple, Optional

__all__ = ["TezError", "LibraryNotFoundError", "ExtendedError", "CODE_NAMES", "error_class",
           "raise_for"]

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

    Attributes: ``code`` (the 16-bit code), ``name`` (its C name, e.g.
    ``"TEZ_ERR_NO_SESSION"``), ``call`` (the C function) and ``extended``
    (the driver's :class:`ExtendedError` for an HLLAPI failure, else None).
    """
    code: int = 0
    name: str = "TEZ_ERR"

    def __init__(self, code: Optional[int] = None, call: str = "",
                 extended: Optional[ExtendedError] = None, message: str = "") -> None:
        if code is not None:
            self.code = code
        self.call = call
        self.extended = extended
        text = message or f"{call + ' returned ' if call else ''}{self.code} ({self.name})"
        if extended is not None:
            text += (f"; routine {extended.routine}, HLLAPI function {extended.function},"
                     f" return code {extended.rc}")
        super().__init__(text)


class LibraryNotFoundError(TezError, ImportError):
    """libtez32.so (or a library beside it) was found in none of the places tried."""
    name = "TEZ_LIBRARY_NOT_FOUND"

    def __init__(self, library: str, tried: list[str]) -> None:
        self.tried = tried
        super().__init__(0, message=f"{library} not found; tried: " + ", ".join(tried))


def _class_name(code_name: str) -> str:
    words = code_name.split("_")[2:] if code_name.startswith("TEZ_ERR_") else \
        code_name.split("_")[1:]
    words = [w for w in words if w != "ERR"]
    return "".join(w.capitalize() for w in words) + "Error"


_CLASSES: dict[int, type[TezError]] = {}
_REPORT_CLASSES: dict[int, type[TezError]] = {}


def _make(code: int, code_name: str) -> type[TezError]:
    cls = type(_class_name(code_name), (TezError,),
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


def error_class(code: int, report: bool = False) -> type[TezError]:
    """The exception class of a negative code (TezError itself for an unnamed one)."""
    table = _REPORT_CLASSES if report else _CLASSES
    return table.get(code, TezError)


def raise_for(code: int, call: str, extended: Optional[ExtendedError] = None,
              report: bool = False) -> None:
    """Raise the exception of a negative code."""
    raise error_class(code, report)(code, call, extended)

"""TEZ for Python: automate IBM 3270 and 5250 host screens through TEZ32.

    import tez
    with tez.connect("tn3270.example.com:23") as host:   # or tez.simulate("logon.scn")
        host.field(label="USERID").value = "DEMO"
        host.send("ENTER")
        host.wait_for_text("MENU")
        print("\\n".join(host.lines()))

tez.open() / task.allocate() reach the emulator the registry store names.

Pure Python over ctypes: libtez32.so is loaded at the first call, from
$TEZ_RUNTIME_DIR, the installed library directory, lib/tez/, or build/runtime
of the source tree (tez.library_path() tells which).  Negative result codes
raise tez.TezError subclasses (tez.errors); tez.lib() gives the C calls
themselves with their prototypes, for anything the classes do not cover.
"""
from __future__ import annotations

from . import errors
from ._api import (Cs2Literal, Field, FieldNotFoundError, FormEntry, FormParms, HllapiResult,
                   LockStatus, MapEntry, MapValues, Match, MatchList, ScreenMap, Session,
                   SessionInfo, Task, Version, encoding, find_procedure, index_of, open,
                   position_of, read_form_parms, scan, set_encoding, translate_trace,
                   update_list, write_form)
from ._private import connect, simulate
from ._native import library_path, platform as platform_lib, tez32 as lib, teztrc32 as report_lib
from .errors import *  # noqa: F401,F403 - the exception classes
from .errors import ExtendedError, LibraryNotFoundError, TezError
from .keys import Key

__version__ = "1.0.0"

WAIT_KEYBOARD, WAIT_CURSOR_LEFT, WAIT_CURSOR_AT = 0, 1, 2
"""Wait modes of Session.wait: keyboard free; and the cursor left / stands at the position."""

__all__ = ["connect", "simulate", "set_encoding", "encoding", "FieldNotFoundError", "open", "Task", "Session", "SessionInfo", "Field", "MapEntry", "ScreenMap",
           "MapValues", "LockStatus", "Cs2Literal", "HllapiResult", "Version", "FormParms",
           "Match", "MatchList", "translate_trace", "update_list", "index_of", "position_of",
           "FormEntry", "write_form", "read_form_parms", "find_procedure", "scan",
           "Key", "TezError", "LibraryNotFoundError", "ExtendedError", "errors", "lib",
           "report_lib", "platform_lib", "library_path", "WAIT_KEYBOARD", "WAIT_CURSOR_LEFT",
           "WAIT_CURSOR_AT"] + errors.__all__

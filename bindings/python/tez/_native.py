"""Finding and loading the TEZ libraries, and the C prototypes of their calls.

libtez32.so is looked for in $TEZ_RUNTIME_DIR (and the library folder
above it, when it names the runtime folder PREFIX/lib/tez), then by name
through the system loader (the installed library folder), then in lib/,
lib/<multiarch>/ and their tez/ below sys.prefix, /usr/local and /usr, then
in build/runtime of the clone the package was installed from and of the
source tree it sits in.  libteztrc32.so and libtezplatform.so are taken
from the folder libtez32.so came from, else looked for the same way.
Loading happens at the first call, not at import.  The compiled
per-screen calls (tez._speedups, see speedups()) are found at import.

The prototypes are set once, at load; `calls` then holds every bound C
function as a plain attribute, so a call costs one attribute read and the
ctypes call itself (no lock, no look-up by name).
"""
from __future__ import annotations

import ctypes
import importlib.machinery
import importlib.util
import os
import sys
import sysconfig
import threading
from pathlib import Path
from types import ModuleType
from typing import Optional

from . import _types as T
from .errors import LibraryNotFoundError

__all__ = ["tez32", "teztrc32", "platform", "library_path", "FAILURE_PROC", "calls",
           "places_tried", "tool_path", "speedups", "fast_addresses"]

c_i16, c_u16, c_u32, c_i32 = ctypes.c_int16, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_int32
P = ctypes.POINTER
c_char_p, c_void_p = ctypes.c_char_p, ctypes.c_void_p

# The routine TEZ_Confirm calls when its first wait fails.
FAILURE_PROC = ctypes.CFUNCTYPE(None)

# name -> (result, argument types) of every TEZ32 export an application calls.
TEZ32_CALLS: dict[str, tuple] = {
    "TEZ_Open": (c_i16, []),
    "TEZ_Close": (c_i16, [c_u16]),
    "TEZ_CloseTask": (c_i16, [c_u16, c_u16]),
    "TEZ_Trace": (c_i16, [c_u16]),
    "TEZ_TraceComment": (c_i16, [c_char_p]),
    "TEZ_SessionAllocate": (c_i16, [P(c_i16), c_u16, c_char_p]),
    "TEZ_SessionDeallocate": (c_i16, [c_i16]),
    "TEZ_SessionQuery": (c_i16, [c_i16, ctypes.c_char, P(T.SessionInfo)]),
    "TEZ_PsUpdate": (c_i16, [c_i16, c_u16]),
    "TEZ_SetPs": (c_i16, [c_i16, c_void_p, c_u16]),
    "TEZ_PsGetrowcol": (c_i16, [c_u16, c_i16, P(c_u16), P(c_u16)]),
    "TEZ_PsGetindex": (c_i16, [c_u16, c_u16, c_u16]),
    "TEZ_PsGetCursor": (c_i16, [c_i16, P(c_u16), P(c_u16)]),
    "TEZ_PsSetCursor": (c_i16, [c_i16, c_u16, c_u16]),
    "TEZ_PsGetStatusLine": (c_i16, [c_i16, c_void_p, P(c_u16)]),
    "TEZ_PsQuery": (c_i16, [c_i16, P(T.PsQueryInfo)]),
    "TEZ_PsLockedStatus": (c_i16, [c_i16, P(c_u16), P(c_u16)]),
    "TEZ_BuffScan": (c_i16, [c_void_p, c_u16, c_char_p, c_u16, P(c_u16), c_u16]),
    "TEZ_ScanExtended": (c_i16, [c_void_p, c_u16, P(T.ScanList), c_u16]),
    "TEZ_PsScan": (c_i16, [c_i16, c_char_p, c_u16, P(c_u16), P(c_u16), c_u16]),
    "TEZ_PsMatch": (c_i16, [c_i16, P(T.MatchRequest), c_u16]),
    "TEZ_PsSetWait": (c_i16, [c_i16, c_u16, c_u16, c_u16, c_u16]),
    "TEZ_PsTWait": (c_i16, [c_i16]),
    "TEZ_PsWait": (c_i16, [c_i16]),
    "TEZ_PsSendKey": (c_i16, [c_i16, c_u16, c_u16]),
    "TEZ_Confirm": (c_i16, [c_i16, c_u16, c_char_p, c_u16, FAILURE_PROC]),
    "TEZ_FindCS2Lit": (c_i16, [c_void_p, c_u16, P(T.FieldEntry), c_u16, c_char_p,
                               P(T.Cs2Result)]),
    "TEZ_Emulation": (c_i16, [c_i16, c_u16]),
    "TEZ_EndEmulation": (c_i16, [c_i16, c_u16]),
    "TEZ_GetEmulatorHandle": (c_i16, [c_i16, P(c_u32)]),
    "TEZ_EmulatorState": (c_i16, [c_i16, P(c_u16), c_u16]),
    "TEZ_HLLAPI": (c_i16, [c_i16, c_u16, c_void_p, P(c_u16)]),
    "TEZ_ExtendedError": (c_i16, [c_i16, P(T.ErrorInfo)]),
    "TEZ_Yield": (c_i32, []),
    "TEZ_Version": (c_i16, [P(T.VersionInfo)]),
    "TEZ_PsPutData": (c_i16, [c_i16, c_u16, c_u16, c_void_p, P(c_u16), c_u16]),
    "TEZ_PsGetData": (c_i16, [c_i16, c_u16, c_u16, c_void_p, P(c_u16), c_u16, c_u16]),
    "StreamCopy": (c_i16, [c_void_p, c_u16, c_void_p, c_u16, P(c_u16), c_u16, c_i16]),
    "TEZ_PsPutStream": (c_i16, [c_i16, c_u16, c_u16, c_void_p, P(c_u16), c_u16, c_u16]),
    "TEZ_PsPutField": (c_i16, [c_i16, c_u16, c_u16, c_void_p, P(c_u16), c_u16]),
    "TEZ_PsGetField": (c_i16, [c_i16, c_u16, c_u16, c_void_p, P(c_u16), c_u16]),
    "TEZ_PsGetFieldCount": (c_i16, [c_i16, P(c_u16)]),
    "TEZ_PsGetFieldInfo": (c_i16, [c_i16, c_i16, c_u16, P(T.FieldEntry)]),
    "TEZ_PsVerify": (c_i16, [c_i16]),
    "TEZ_PsCheckMap": (c_i16, [c_i16, c_void_p, P(c_u16), c_u16]),
    "TEZ_PsMapin": (c_i16, [c_i16, c_void_p, c_void_p, P(c_u16), c_u16]),
    "TEZ_PsMapout": (c_i16, [c_i16, c_void_p, c_void_p, P(c_u16), c_u16]),
    "TEZ_PsGetMap": (c_i16, [c_i16, P(c_u16), P(c_u32)]),
    "TEZ_BuildPsMapStructure": (c_i16, [c_u32] * 5),
    "TEZ_FindCS2Literal": (c_i16, [c_void_p, c_u16, c_u32, c_u16, c_char_p, P(T.Cs2Result)]),
    "TEZ_SetCS2Prefix": (c_i16, [c_i16, c_char_p]),
    "TEZ_ReSetCS2": (c_i16, [c_i16]),
    "TEZ_LoadMatchList": (c_i16, [c_char_p, P(c_u32), c_u16]),
    "TEZ_UnLoadMatchList": (c_i16, [P(c_u32)]),
    "TEZ_MatchList": (c_i16, [c_i16, c_u32, P(c_void_p), P(c_void_p), c_u16]),
    "TEZQF_MatchList": (c_i16, [c_i16, c_u32, c_void_p, P(T.FormParmsRecord), c_u16]),
    "TEZQF_GetMatchEntry": (c_i16, [c_u32, c_i16, c_void_p, P(T.FormParmsRecord), c_u16]),
    "TEZVB_AddMapEntry": (c_i16, [c_u32, ctypes.c_char, c_u16, c_u16, c_u16, c_u16]),
    "TEZQF_AddFormParms": (c_i16, [c_u32, P(T.FormParmsRecord)]),
    "TEZQF_GetFormParms": (c_i16, [c_u32, P(T.FormParmsRecord)]),
    "TEZVB_UpdateList": (c_i16, [c_char_p]),
    "TEZQF_GetMapEntry": (c_i16, [c_u32, c_i16, c_void_p, P(c_void_p), c_u16]),
    "TEZ_FindUserProc": (c_i16, [c_char_p]),
    "TEZ_FindUserProcedure": (c_i16, [c_u32, c_char_p]),
    "TEZQF_GetProcedureList": (c_i16, [c_u32, P(c_void_p), P(c_u16)]),
    # Exports kept for programs written against the original library.
    "Get_Registry": (c_i16, [c_char_p, c_char_p, c_char_p, c_void_p, c_u16]),
    "MsgBox": (None, [c_char_p, c_char_p, c_u32]),
    "Init_Low_Level_DLL": (c_i16, []),
    "TEZ_FindTaskTraceHandle": (c_u32, [c_u32, c_u32]),
    "wOpenHandle": (c_u32, [c_char_p, c_u16]),
    "wCloseHandle": (c_i16, [P(c_u32)]),
    "Internal_SessionDeallocate": (c_i16, [c_i16, c_u16]),
    "GetandVerify_Session": (c_i16, [c_i16, P(c_void_p), c_u16, c_u16]),  # SessionRecord**
    "UpdatePSifNecessary": (c_i16, [c_void_p]),  # SessionRecord*
}

TEZTRC32_CALLS: dict[str, tuple] = {
    "TEZ_Xlate_Trace": (c_i16, [c_char_p, c_char_p, c_u32]),
}

# The platform's movable memory blocks, which hold maps and loaded lists.
PLATFORM_CALLS: dict[str, tuple] = {
    "PlatMemAlloc": (c_u32, [c_u32, c_u32]),
    "PlatMemLock": (c_void_p, [c_u32]),
    "PlatMemUnlock": (ctypes.c_int, [c_u32]),
    "PlatMemSize": (c_u32, [c_u32]),
    "PlatMemFree": (c_u32, [c_u32]),
}


class _Calls:
    """The bound TEZ32 calls as attributes; the first read loads the library."""

    def __getattr__(self, name: str) -> object:
        library = tez32()
        if name not in TEZ32_CALLS:
            raise AttributeError(name)
        function = getattr(library, name)
        setattr(self, name, function)
        return function


calls = _Calls()
"""TEZ32's C functions with their prototypes: ``calls.TEZ_PsUpdate(handle, 0)``."""

# The calls an automation makes on every screen, which read the session's
# state and never wait for the host.  The binding calls them without
# argument conversion (it passes ints, bytes, buffers and byref words of
# the right kinds), which costs more than the call itself.  Like every
# call they let other threads run meanwhile: they still ask the emulator.
FAST_CALLS = ("TEZ_PsUpdate", "TEZ_PsGetCursor", "TEZ_PsScan", "TEZ_PsGetField")


class _FastCalls:
    """FAST_CALLS bound with their result type only."""

    def __getattr__(self, name: str) -> object:
        if name not in FAST_CALLS:
            raise AttributeError(name)
        tez32()
        function = getattr(ctypes.CDLL(_paths["libtez32.so"]), name)
        function.restype = TEZ32_CALLS[name][0]
        setattr(self, name, function)
        return function


fast = _FastCalls()


def fast_addresses() -> tuple[int, ...]:
    """The addresses of FAST_CALLS in the loaded libtez32.so, in that order."""
    return tuple(ctypes.cast(getattr(fast, name), c_void_p).value for name in FAST_CALLS)


_lock = threading.Lock()
_loaded: dict[str, ctypes.CDLL] = {}
_paths: dict[str, str] = {}


def _source_runtime() -> Path:
    """build/runtime of the source tree this package sits in (bindings/python/tez)."""
    return Path(__file__).resolve().parents[3] / "build" / "runtime"


def _is_clone(root: Path) -> bool:
    return (root / "CMakeLists.txt").is_file() and (root / "bindings" / "python").is_dir()


def _clone_runtimes() -> list[Path]:
    """build/runtime of the clone the package was installed from (recorded
    at build time in _origin.py) and of the source tree it sits in, where
    that is a clone (an installed package sits in none)."""
    found = []
    try:
        from ._origin import SOURCE_DIR  # written by the build backend
        found.append(Path(SOURCE_DIR) / "build" / "runtime")
    except ImportError:
        pass
    here = _source_runtime()
    if _is_clone(here.parents[1]):
        found.append(here)
    return found


def _candidates(name: str, near: Optional[str]) -> list[str]:
    places: list[str] = []
    runtime = os.environ.get("TEZ_RUNTIME_DIR")
    if runtime:
        places.append(str(Path(runtime) / name))
        if Path(runtime).name == "tez":  # PREFIX/lib/tez: the libraries sit in PREFIX/lib
            places.append(str(Path(runtime).parent / name))
    if near:
        places.append(str(Path(near) / name))
    places.append(name)
    multiarch = sysconfig.get_config_var("MULTIARCH") or ""
    for prefix in dict.fromkeys([sys.prefix, "/usr/local", "/usr"]):
        lib = Path(prefix) / "lib"
        places.append(str(lib / name))
        places.append(str(lib / "tez" / name))
        if multiarch:
            places.append(str(lib / multiarch / name))
            places.append(str(lib / multiarch / "tez" / name))
    places.extend(str(folder / name) for folder in _clone_runtimes())
    return list(dict.fromkeys(places))


def places_tried(name: str = "libtez32.so") -> list[str]:
    """Where a library is looked for, in order (a bare name: the system loader's path)."""
    return _candidates(name, None)


def _where(library: ctypes.CDLL, symbol: str) -> str:
    """The file a loaded library came from, asked of the loader (dladdr)."""
    class DlInfo(ctypes.Structure):
        _fields_ = [("dli_fname", c_char_p), ("dli_fbase", c_void_p),
                    ("dli_sname", c_char_p), ("dli_saddr", c_void_p)]
    try:
        libc = ctypes.CDLL(None)
        libc.dladdr.argtypes = [c_void_p, P(DlInfo)]
        info = DlInfo()
        address = ctypes.cast(getattr(library, symbol), c_void_p)
        if libc.dladdr(address, ctypes.byref(info)) and info.dli_fname:
            return os.path.realpath(info.dli_fname.decode())
    except (AttributeError, OSError):
        pass
    return library._name


def _load(name: str, calls_table: dict[str, tuple], symbol: str,
          near: Optional[str]) -> ctypes.CDLL:
    library = _loaded.get(name)
    if library is not None:
        return library
    with _lock:
        if name in _loaded:
            return _loaded[name]
        tried: list[str] = []
        for place in _candidates(name, near):
            if os.sep in place and not os.path.exists(place):
                tried.append(place)
                continue
            try:
                library = ctypes.CDLL(place, mode=ctypes.RTLD_GLOBAL)
            except OSError as error:
                tried.append(f"{place} ({error})" if os.sep in place else
                             f"{place} (system loader)")
                continue
            for call, (restype, argtypes) in calls_table.items():
                function = getattr(library, call, None)
                if function is not None:
                    function.restype = restype
                    function.argtypes = argtypes
            _paths[name] = _where(library, symbol)
            _loaded[name] = library
            return library
        raise LibraryNotFoundError(name, tried)


def tez32() -> ctypes.CDLL:
    """The API library TEZ32 (libtez32.so), loaded at the first use."""
    return _load("libtez32.so", TEZ32_CALLS, "TEZ_Open", None)


def _beside_tez32() -> str:
    tez32()
    return os.path.dirname(_paths["libtez32.so"])


def teztrc32() -> ctypes.CDLL:
    """The trace report generator TEZTRC32 (libteztrc32.so)."""
    return _load("libteztrc32.so", TEZTRC32_CALLS, "TEZ_Xlate_Trace", _beside_tez32())


def platform() -> ctypes.CDLL:
    """The platform layer (libtezplatform.so): movable memory blocks and the rest."""
    return _load("libtezplatform.so", PLATFORM_CALLS, "PlatMemLock", _beside_tez32())


def library_path(name: str = "libtez32.so") -> str:
    """The file a TEZ library was loaded from (loading it when needed)."""
    {"libtez32.so": tez32, "libteztrc32.so": teztrc32,
     "libtezplatform.so": platform}[name]()
    return _paths[name]


# The protocol of the compiled per-screen calls this package speaks.
SPEEDUPS_VERSION = 1


def speedups() -> Optional[ModuleType]:
    """The compiled per-screen calls, tez._speedups: the module built into
    the package (by its build backend), else the one a build tree made for
    this interpreter in the python/ folder of its runtime folder
    ($TEZ_RUNTIME_DIR, then the clone's build/runtime).  None where there is
    none, where it speaks another protocol, or where TEZ_PY_PURE=1 asks for
    the ctypes calls alone."""
    if os.environ.get("TEZ_PY_PURE") == "1":
        return None
    try:
        from . import _speedups as module  # type: ignore[attr-defined]
    except ImportError:
        module = _build_speedups()
    return module if getattr(module, "VERSION", None) == SPEEDUPS_VERSION else None


def _build_speedups() -> Optional[ModuleType]:
    runtime = os.environ.get("TEZ_RUNTIME_DIR")
    folders = [Path(runtime) / "python"] if runtime else []
    folders.extend(folder / "python" for folder in _clone_runtimes())
    for folder in dict.fromkeys(folders):
        for suffix in importlib.machinery.EXTENSION_SUFFIXES:
            path = folder / f"_speedups{suffix}"
            if not path.is_file():
                continue
            spec = importlib.util.spec_from_file_location(f"{__package__}._speedups", path)
            try:
                module = importlib.util.module_from_spec(spec)
                spec.loader.exec_module(module)
            except ImportError:  # built for another interpreter
                continue
            sys.modules[spec.name] = module
            return module
    return None


def tool_path(tool: str) -> str:
    """A TEZ program (tezsim, tezhost): beside libtez32.so (a build tree's
    runtime folder), in the bin/ folder of the prefix it was installed
    into, else on PATH.  FileNotFoundError names the places tried."""
    import shutil
    library = Path(library_path())
    places = [library.parent / tool]
    for up in library.parents[:3]:
        places.append(up / "bin" / tool)
    for place in places:
        if place.is_file() and os.access(place, os.X_OK):
            return str(place)
    found = shutil.which(tool)
    if found:
        return found
    raise FileNotFoundError(f"{tool} not found: tried " + ", ".join(map(str, places)) +
                            " and PATH")

"""The packed records that the TEZ C calls take and fill, as ctypes structures.

Each structure mirrors a record of tez/tez_types.h field by field (packed,
little-endian, pointer fields of pointer width); the test suite compares
their sizes and offsets with the C compiler's.
"""
from __future__ import annotations

import ctypes

__all__ = [
    "FieldEntry", "SessionInfo", "PsQueryInfo", "ErrorInfo", "DriverVersion",
    "VersionInfo", "ScanItem", "ScanList", "MatchItem", "MatchRequest",
    "MapEntry", "ScreenMapHeader", "Cs2Result", "FormParmsRecord", "RECORDS",
]

LONG_NAME_SIZE = 33


class _Packed(ctypes.LittleEndianStructure):
    _pack_ = 1


class FieldEntry(_Packed):
    """One field of the cached screen."""
    _fields_ = [("AttrPos", ctypes.c_uint16), ("Attr", ctypes.c_uint8),
                ("FieldFlags", ctypes.c_uint8), ("FieldLength", ctypes.c_uint16)]


class SessionInfo(_Packed):
    """Filled by TEZ_SessionQuery."""
    _fields_ = [("ShortName", ctypes.c_char), ("LongName", ctypes.c_char * LONG_NAME_SIZE),
                ("HostSession", ctypes.c_uint8), ("DisplayType", ctypes.c_uint8),
                ("PsSize", ctypes.c_int16), ("Status", ctypes.c_uint8)]


class PsQueryInfo(_Packed):
    """Filled by TEZ_PsQuery."""
    _fields_ = [("QueryFieldCount", ctypes.c_uint16), ("Reserved2", ctypes.c_uint8),
                ("QueryWaitMode", ctypes.c_uint8), ("QueryWaitTimeout", ctypes.c_uint16),
                ("QueryCursor", ctypes.c_uint16), ("QueryPsLength", ctypes.c_uint16),
                ("QueryWaitPosition", ctypes.c_uint16)]


class ErrorInfo(_Packed):
    """Filled by TEZ_ExtendedError: the driver's last failure."""
    _fields_ = [("ErrRoutine", ctypes.c_int16), ("ErrFunction", ctypes.c_int16),
                ("ErrCode", ctypes.c_int16)]


class DriverVersion(_Packed):
    """The driver's part of VersionInfo."""
    _fields_ = [("Major", ctypes.c_int16), ("Minor", ctypes.c_int16),
                ("EmulatorKind", ctypes.c_int16), ("Date", ctypes.c_char * 13)]


class VersionInfo(_Packed):
    """Filled by TEZ_Version."""
    _fields_ = [("LibraryMajor", ctypes.c_int16), ("LibraryMinor", ctypes.c_int16),
                ("LibraryDate", ctypes.c_char * 12), ("Driver", DriverVersion)]


class ScanItem(_Packed):
    """One text to look for in a buffer (TEZ_ScanExtended)."""
    _fields_ = [("Text", ctypes.c_char_p), ("TextLength", ctypes.c_uint16),
                ("StartIndex", ctypes.c_uint16), ("FoundIndex", ctypes.c_uint16)]


class ScanList(_Packed):
    """The list argument of TEZ_ScanExtended; also each entry of a loaded match list."""
    _fields_ = [("ItemCount", ctypes.c_uint16), ("FoundCount", ctypes.c_uint16),
                ("ListName", ctypes.c_char_p), ("Items", ctypes.POINTER(ScanItem))]


class MatchItem(_Packed):
    """One text at a row and column (TEZ_PsMatch)."""
    _fields_ = [("Text", ctypes.c_char_p), ("TextLength", ctypes.c_uint16),
                ("Row", ctypes.c_uint16), ("Col", ctypes.c_uint16)]


class MatchRequest(_Packed):
    """The argument of TEZ_PsMatch."""
    _fields_ = [("ItemCount", ctypes.c_uint16), ("MatchedItem", ctypes.c_uint16),
                ("Items", ctypes.POINTER(MatchItem))]


class MapEntry(_Packed):
    """One field of a screen map."""
    _fields_ = [("MapPos", ctypes.c_uint16), ("MapStatus", ctypes.c_uint8),
                ("MapFlags", ctypes.c_uint8), ("MapLength", ctypes.c_uint16)]


class ScreenMapHeader(_Packed):
    """A screen map's count word (C: ScreenMap); MapCount MapEntry records follow."""
    _fields_ = [("MapCount", ctypes.c_uint16)]


class Cs2Result(_Packed):
    """Filled by the CS2 literal search."""
    _fields_ = [("Cs2Pos", ctypes.c_uint16), ("Cs2Row", ctypes.c_uint16),
                ("Cs2Col", ctypes.c_uint16), ("Cs2Len", ctypes.c_uint16),
                ("Cs2AnswerPos", ctypes.c_uint16)]


_u16 = ctypes.c_uint16


class FormParmsRecord(_Packed):
    """A form file's parameters as the application sees them (C: FormParms)."""
    _fields_ = [("Value1", _u16), ("Value2", _u16), ("Value3", _u16),
                ("Text1", ctypes.c_char * 12),
                ("Value4", _u16), ("Value5", _u16), ("Value6", _u16),
                ("Text4", ctypes.c_char * 80),
                ("Value7", _u16), ("Value8", _u16), ("Value9", _u16), ("Value10", _u16),
                ("Value11", _u16), ("Value12", _u16), ("Value13", _u16), ("Value14", _u16),
                ("Value15", _u16),
                ("Text2", ctypes.c_char * 32), ("Text3", ctypes.c_char * 80),
                ("Value16", _u16),
                ("Text5", ctypes.c_char * 32), ("Text6", ctypes.c_char * 32),
                ("Text7", ctypes.c_char * 32)]


# C record name -> structure, for the layout check against the header.
RECORDS: dict[str, type[ctypes.Structure]] = {
    "FieldEntry": FieldEntry, "SessionInfo": SessionInfo, "PsQueryInfo": PsQueryInfo,
    "ErrorInfo": ErrorInfo, "DriverVersion": DriverVersion, "VersionInfo": VersionInfo,
    "ScanItem": ScanItem, "ScanList": ScanList, "MatchItem": MatchItem,
    "MatchRequest": MatchRequest, "MapEntry": MapEntry, "ScreenMap": ScreenMapHeader,
    "Cs2Result": Cs2Result, "FormParms": FormParmsRecord,
}

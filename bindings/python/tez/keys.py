"""The keys of the driver's key table, by the HLLAPI keystroke each one sends."""
from __future__ import annotations

import enum

__all__ = ["Key"]


class Key(enum.IntEnum):
    """A key code of the driver's key table (0 to 61), for Session.send.

    Names follow the HLLAPI keystroke each entry sends; the entries that send
    nothing are NONE_<code>, the two whose keystroke has no usual name are
    named after it (ALT_P sends "@A@P", ALT_X80 the bytes '@', 'A', 0x80).
    """
    NONE_0 = 0
    INSERT_TOGGLE = 1      # @A@I
    ATTENTION = 2          # @A@Q
    CURSOR_RIGHT = 3       # @Z
    BACKTAB = 4            # @B
    NONE_5 = 5
    CLEAR = 6              # @C
    NONE_7 = 7
    CURSOR_SELECT = 8      # @A@J
    DELETE = 9             # @D
    CURSOR_DOWN = 10       # @V
    DUP = 11               # @S@x
    DEVICE_CANCEL = 12     # @A@R
    ENTER = 13             # @E
    ERASE_EOF = 14         # @F
    ERASE_INPUT = 15       # @A@F
    NONE_16 = 16
    FIELD_MARK = 17        # @S@y
    HOME = 18              # @0
    ALT_P = 19             # @A@P
    INSERT = 20            # @I
    CURSOR_LEFT = 21       # @L
    INSERT_TOGGLE_22 = 22  # @A@I again
    NEWLINE = 23           # @N
    PA1 = 24               # @x
    PA2 = 25               # @y
    NONE_26 = 26           # an attention key without keystroke
    PF1 = 27
    PF10 = 28
    PF11 = 29
    PF12 = 30
    PF13 = 31
    PF14 = 32
    PF15 = 33
    PF16 = 34
    PF17 = 35
    PF18 = 36
    PF19 = 37
    PF2 = 38
    PF20 = 39
    PF21 = 40
    PF22 = 41
    PF23 = 42
    PF24 = 43
    PF3 = 44
    PF4 = 45
    PF5 = 46
    PF6 = 47
    PF7 = 48
    PF8 = 49
    PF9 = 50
    PRINT = 51             # @P
    RESET = 52             # @R
    CURSOR_RIGHT_53 = 53   # @Z again
    SYSREQ = 54            # @A@H
    TAB = 55               # @T
    TEST = 56              # @A@C
    CURSOR_UP = 57         # @U
    ALT_X80 = 58           # '@', 'A', 0x80
    ROLL_DOWN = 59         # @v
    ROLL_UP = 60           # @u
    HELP = 61              # @H


def _named(name: str) -> Key:
    """The key of a name ("ENTER", "pf3", "PF 3", "erase-eof"); ValueError names the keys."""
    wanted = name.strip().upper().replace("-", "_").replace(" ", "")
    key = Key.__members__.get(wanted)
    if key is None:
        raise ValueError(f"no key named {name!r}; the keys are: " +
                         ", ".join(k for k in Key.__members__ if not k.startswith("NONE_")))
    return key


Key.named = staticmethod(_named)  # type: ignore[attr-defined]

/*
 * tez/tez_keys.h - the key codes of TEZ_PsSendKey.
 *
 * A key code is an index of the driver's key table: 0 to 61, each entry
 * sending one HLLAPI keystroke mnemonic.  TEZ_KEY_TABLE is that table, one
 * line per key: X(code, name, mnemonic, attention, whenLocked), where
 * - name is the key's name after TEZ_K_ (TEZ_K_ENTER is 13);
 * - mnemonic is what the driver sends ("" sends nothing);
 * - attention is 1 for an attention (AID) key, which the driver paces and
 *   whose acceptance by the host it watches;
 * - whenLocked is 1 for a key sent even while the keyboard is locked.
 * The PF keys stand in the order of their names: PF1, PF10 to PF19, PF2,
 * PF20 to PF24, PF3 to PF9.  Entries that send nothing are NONE_<code>;
 * the two whose keystroke has no usual name are named after it (ALT_P
 * sends "@A@P", ALT_X80 the bytes '@', 'A', 0x80).
 *
 * The same table builds the driver's key table, so a name here always
 * sends what its line says.  Include tez/tez.h, which includes this.
 */
#ifndef TEZ_TEZ_KEYS_H
#define TEZ_TEZ_KEYS_H

/* clang-format off */
#define TEZ_KEY_TABLE(X)                                  \
    X( 0, NONE_0,           "",               0, 0)       \
    X( 1, INSERT_TOGGLE,    "@A@I",           0, 1)       \
    X( 2, ATTENTION,        "@A@Q",           0, 1)       \
    X( 3, CURSOR_RIGHT,     "@Z",             0, 0)       \
    X( 4, BACKTAB,          "@B",             0, 0)       \
    X( 5, NONE_5,           "",               0, 0)       \
    X( 6, CLEAR,            "@C",             1, 0)       \
    X( 7, NONE_7,           "",               0, 0)       \
    X( 8, CURSOR_SELECT,    "@A@J",           1, 0)       \
    X( 9, DELETE,           "@D",             0, 0)       \
    X(10, CURSOR_DOWN,      "@V",             0, 0)       \
    X(11, DUP,              "@S@x",           0, 0)       \
    X(12, DEVICE_CANCEL,    "@A@R",           0, 1)       \
    X(13, ENTER,            "@E",             1, 0)       \
    X(14, ERASE_EOF,        "@F",             0, 0)       \
    X(15, ERASE_INPUT,      "@A@F",           0, 0)       \
    X(16, NONE_16,          "",               0, 0)       \
    X(17, FIELD_MARK,       "@S@y",           0, 0)       \
    X(18, HOME,             "@0",             0, 0)       \
    X(19, ALT_P,            "@A@P",           0, 1)       \
    X(20, INSERT,           "@I",             0, 0)       \
    X(21, CURSOR_LEFT,      "@L",             0, 0)       \
    X(22, INSERT_TOGGLE_22, "@A@I",           0, 1)       \
    X(23, NEWLINE,          "@N",             0, 0)       \
    X(24, PA1,              "@x",             1, 0)       \
    X(25, PA2,              "@y",             1, 0)       \
    X(26, NONE_26,          "",               1, 0)       \
    X(27, PF1,              "@1",             1, 0)       \
    X(28, PF10,             "@a",             1, 0)       \
    X(29, PF11,             "@b",             1, 0)       \
    X(30, PF12,             "@c",             1, 0)       \
    X(31, PF13,             "@d",             1, 0)       \
    X(32, PF14,             "@e",             1, 0)       \
    X(33, PF15,             "@f",             1, 0)       \
    X(34, PF16,             "@g",             1, 0)       \
    X(35, PF17,             "@h",             1, 0)       \
    X(36, PF18,             "@i",             1, 0)       \
    X(37, PF19,             "@j",             1, 0)       \
    X(38, PF2,              "@2",             1, 0)       \
    X(39, PF20,             "@k",             1, 0)       \
    X(40, PF21,             "@l",             1, 0)       \
    X(41, PF22,             "@m",             1, 0)       \
    X(42, PF23,             "@n",             1, 0)       \
    X(43, PF24,             "@o",             1, 0)       \
    X(44, PF3,              "@3",             1, 0)       \
    X(45, PF4,              "@4",             1, 0)       \
    X(46, PF5,              "@5",             1, 0)       \
    X(47, PF6,              "@6",             1, 0)       \
    X(48, PF7,              "@7",             1, 0)       \
    X(49, PF8,              "@8",             1, 0)       \
    X(50, PF9,              "@9",             1, 0)       \
    X(51, PRINT,            "@P",             0, 0)       \
    X(52, RESET,            "@R",             0, 1)       \
    X(53, CURSOR_RIGHT_53,  "@Z",             0, 0)       \
    X(54, SYSREQ,           "@A@H",           0, 1)       \
    X(55, TAB,              "@T",             0, 0)       \
    X(56, TEST,             "@A@C",           1, 1)       \
    X(57, CURSOR_UP,        "@U",             0, 0)       \
    X(58, ALT_X80,          "@A\x80",         0, 1)       \
    X(59, ROLL_DOWN,        "@v",             1, 0)       \
    X(60, ROLL_UP,          "@u",             1, 0)       \
    X(61, HELP,             "@H",             0, 1)
/* clang-format on */

#define TEZ_K_ENUMERATOR_(code, name, mnemonic, attention, whenLocked) TEZ_K_##name = code,

/* The key codes by name. */
enum TezKeyCode {
    TEZ_KEY_TABLE(TEZ_K_ENUMERATOR_)
    /* The number of entries in the key table. */
    TEZ_K_COUNT = 62,
    /* Not a table entry: the driver's COMM_SendKey sends the caller's own
     * keystrokes; TEZ_PsSendKey passes no text and gets TEZ_ERR_BAD_KEY. */
    TEZ_K_LITERAL = 127
};

#undef TEZ_K_ENUMERATOR_

#endif /* TEZ_TEZ_KEYS_H */

/*
 * tez/tez_compat.h - exports kept for programs written against the
 * original TEZ32.
 *
 * The original library exported these helpers of its own beside the API of
 * tez/tez.h, and programs and the link driver call them by these names and
 * ordinals, so TEZ32 keeps them; new programs need none of them.  They are:
 * the configuration reader (Get_Registry) and message box (MsgBox,
 * gSilentMode), the start-up helper (Init_Low_Level_DLL), the trace handles
 * (g_hTrace, TEZ_FindTaskTraceHandle, wOpenHandle, wCloseHandle), the
 * deallocation with flags (Internal_SessionDeallocate), and the session
 * gate with the cache refresh (GetandVerify_Session, UpdatePSifNecessary),
 * which hand out the library's own SessionRecord.
 *
 * Include this header where these are needed; it includes tez/tez.h.
 */
#ifndef TEZ_TEZ_COMPAT_H
#define TEZ_TEZ_COMPAT_H

#include <stdint.h>

#include "tez/tez.h"

TEZ_EXTERN_C_BEGIN

/* ===================================================== configuration */

/* The keys of the configuration store, below HKEY_LOCAL_MACHINE: the
 * product key (values "Dir", "Product") and the driver key, read with the
 * subkey "TEZ Comm" (values "Trace", "CommV", "CommVDll", ...). */
#define TEZ_PRODUCT_KEY "SOFTWARE\\Norvane\\TEZ\\CurrentVersion"
#define TEZ_DRIVER_KEY TEZ_PRODUCT_KEY "\\Comminfo"
#define TEZ_DRIVER_SUBKEY "TEZ Comm"

/*
 * Get_Registry - read one configuration value.
 *
 * key:          path below HKEY_LOCAL_MACHINE, e.g.
 *               "SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\Comminfo".
 * subkey:       appended to key after a backslash, or NULL for none (an
 *               empty string still appends the backslash).
 * valueName:    the value to read (names compare without case).
 * buffer:       receives the data with its zero byte; at least 128 bytes,
 *               more when defaultValue is longer.
 * defaultValue: copied into buffer when the value cannot be read.
 *
 * Returns 0 when the value was read, else the store's error code (2 no such
 * key or value, 5 access refused, 234 longer than 128 bytes); buffer then
 * holds defaultValue.  TEZ_ERR_NULL_ARGUMENT when key, valueName, buffer or
 * defaultValue is null.  Ordinal 90.
 */
TEZ_PUBLIC int16_t TEZAPI Get_Registry(const char* key, const char* subkey, const char* valueName,
                                       char* buffer, const char* defaultValue);

/*
 * MsgBox - show a modal message box without owner window.
 *
 * text, caption: the box's text and caption.
 * type:          message-box style bits (0 plain, 16 stop icon, 64
 *                information icon, ...).
 *
 * Does nothing while gSilentMode is non-zero.  Ordinal 91.
 */
TEZ_PUBLIC void TEZAPI MsgBox(const char* text, const char* caption, uint32_t type);

/* 0 when the "SilentMode" setting is "OFF" (any case), else 1; read at
 * TEZ_Open.  Exported data. */
TEZ_PUBLIC extern int16_t gSilentMode;

/* ========================================================= start-up */

/*
 * Init_Low_Level_DLL - read the settings "BuildAttrTable" and "SilentMode".
 * Its 32-bit Windows export is "_Init_Low_Level_DLL@0".  Always returns
 * TEZ_OK.  Ordinal 31.
 */
TEZ_PUBLIC int16_t TEZAPI Init_Low_Level_DLL(void);

/* ==================================================== trace handles */

/* The open trace file's handle, 0 while tracing is off.  Exported data;
 * the driver writes its records to the same file. */
TEZ_PUBLIC extern uint32_t g_hTrace;

/*
 * TEZ_FindTaskTraceHandle - the trace file handle (g_hTrace); both
 * arguments are ignored.  Ordinal 58.
 */
TEZ_PUBLIC uint32_t TEZAPI TEZ_FindTaskTraceHandle(uint32_t a, uint32_t b);

/*
 * wOpenHandle - open an existing file, others may read it meanwhile.
 *
 * mode: 0 = read, else read and write.
 *
 * Returns the file handle, or (uint32_t)TEZ_ERR_FILE_OPEN after a message
 * box telling why.  Ordinal 88.
 */
TEZ_PUBLIC uint32_t TEZAPI wOpenHandle(const char* path, uint16_t mode);

/*
 * wCloseHandle - close the file whose handle is at handleRef; on success
 * set *handleRef to 0.  Always returns TEZ_OK.  Ordinal 89.
 */
TEZ_PUBLIC int16_t TEZAPI wCloseHandle(uint32_t* handleRef);

/* ====================================================== the session record */

/* The window procedure type of the platform's window system (identical to
 * PlatWndProc of tez/platform.h). */
typedef intptr_t (*TezWndProc)(uint32_t window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);

#pragma pack(push, 1)

/* One allocated session of this process, owned by the library: the gate
 * hands it out for reading.  The first 54 bytes have the layout of the
 * shared session table's entry; the link driver writes the fields marked
 * "driver" in place, the library all others. */
typedef struct SessionRecord {
    uint8_t Status;    /* SessionStatus */
    uint8_t Connected; /* 1: the link was last connected here */
    char LongName[TEZ_LONG_NAME_SIZE];
    char ShortName; /* session letter used in every HLLAPI request */
    uint8_t HostSession;
    uint8_t DisplayType;
    uint16_t PsSize; /* screen size; the length of every copy */
    uint8_t Reserved40;
    uint8_t NeedsRefresh;       /* 1: reload the cached screen before use */
    uint32_t OwnerProcess;      /* process id of the allocating task */
    int16_t ConnectErrRoutine;  /* driver: failed connect, routine (12) */
    int16_t ConnectErrFunction; /* driver: its HLLAPI function (1) */
    int16_t ConnectErrCode;     /* driver: its HLLAPI return code */
    int16_t ConnectBusy;        /* driver: 1 when a connect was busy */
    uint8_t Reserved54[4];
    uint32_t EmulatorWindow;    /* emulator window while the user has it */
    TezWndProc SavedWindowProc; /* driver: the window's own procedure */
    int16_t ErrRoutine;         /* driver: last failure, routine number */
    int16_t ErrFunction;        /* driver: last failure, HLLAPI function */
    int16_t ErrCode;            /* driver: last failure, HLLAPI return code */
    uint16_t HostBusy;          /* driver: 1 when HLLAPI answered busy */
    uint16_t EmulationOptions;  /* 141 or 0, set by TEZ_Emulation */
    int16_t EmulationKey;       /* driver: key that ended emulation */
    uint32_t ReturnCommand;     /* driver: menu command that gives control back */
    uint32_t NextKeyTime;       /* driver: earliest tick for the next AID key */
    uint32_t KeyWaitDeadline;   /* driver: deadline while sending a key */
    uint8_t Reserved90[8];
    uint16_t KeyRejectCount;  /* driver counter */
    uint16_t KeyInhibitCount; /* driver counter */
    uint16_t KeyRetryCount;   /* driver counter */
    uint8_t WaitMode;         /* 0, 1 or 2 */
    uint8_t Reserved105;
    uint16_t WaitTimeout; /* seconds; 30 at allocation */
    int16_t WaitPosition;
    int16_t Cursor;         /* cursor index at the last refresh */
    uint16_t FieldCount;    /* valid entries of FieldTable */
    uint16_t FieldCapacity; /* entries allocated; the table has one more */
    uint8_t Reserved116[2];
    uint16_t PsLength;      /* bytes held in PsBuffer */
    uint8_t* PsBuffer;      /* the cached screen, TEZ_PS_BUFFER_SIZE bytes */
    FieldEntry* FieldTable; /* FieldCapacity + 1 entries */
    char Cs2Prefix[TEZ_CS2_PREFIX_MAX + 1];
    int16_t Cs2PrefixLength;
    uint8_t Cs2Enabled; /* 1: every refresh looks for the literal */
    char Cs2Literal[TEZ_CS2_LITERAL_SIZE];
    uint16_t Cs2LiteralLength;
    int16_t Cs2LiteralPosition;
    uint16_t Cs2LiteralField;
    char Cs2SavedLiteral[TEZ_CS2_LITERAL_SIZE];
    uint16_t Cs2SavedLength;
    int16_t Cs2SavedPosition;
} SessionRecord;

#pragma pack(pop)

TEZ_STATIC_ASSERT(sizeof(SessionRecord) == TEZ_LAYOUT(190, 202), "SessionRecord size");

/* ==================================================== sessions and cache */

/* Gate kinds of GetandVerify_Session. */
#define TEZ_GATE_PLAIN 0        /* check handle, record and owner */
#define TEZ_GATE_NOT_RESERVED 1 /* also refuse a Reserved session */
#define TEZ_GATE_RESERVED 2     /* require a Reserved session (also 4) */
#define TEZ_GATE_ANY_OWNER 3    /* do not check the owner */

/*
 * Internal_SessionDeallocate - free a session of this task.  Its 32-bit Windows export is
 * "_Internal_SessionDeallocate@8".
 *
 * flags: bit 0 = end emulation first when the session is in emulation.
 *
 * Returns the driver's detach code (the session is freed even when that
 * failed), TEZ_ERR_EMULATION_STATE (in emulation; nothing changed),
 * TEZ_ERR_TABLE_LOCKED (the table's lock stayed held beyond the lock bound;
 * the session is freed all the same) or a gate code.  Ordinal 32, trace 6.
 */
TEZ_PUBLIC int16_t TEZAPI Internal_SessionDeallocate(int16_t handle, uint16_t flags);

/*
 * GetandVerify_Session - the check every handle-taking call passes first.
 *
 * recordOut: receives the session's record.
 * kind:      TEZ_GATE_*.
 * traceNo:   the caller's trace number (0 = write no trace record).
 *
 * Checks handle, record and owner, writes the trace record, connects the
 * emulator link to the session.  Returns TEZ_OK, TEZ_ERR_BAD_HANDLE,
 * TEZ_ERR_NOT_ALLOCATED, TEZ_ERR_NOT_OWNER, TEZ_ERR_SESSION_RESERVED,
 * TEZ_ERR_SESSION_NOT_RESERVED or the driver's connect code.  Ordinal 73.
 */
TEZ_PUBLIC int16_t TEZAPI GetandVerify_Session(int16_t handle, SessionRecord** recordOut,
                                               uint16_t kind, uint16_t traceNo);

/*
 * UpdatePSifNecessary - make a record's cached screen, field table and
 * cursor current (one host-update query while nothing changed).
 *
 * Returns TEZ_OK, TEZ_ERR_NO_MEMORY, or a driver code (TEZ_ERR_HLLAPI also
 * for a cursor position below 1).  Ordinal 76.
 */
TEZ_PUBLIC int16_t TEZAPI UpdatePSifNecessary(SessionRecord* record);

TEZ_EXTERN_C_END

#endif /* TEZ_TEZ_COMPAT_H */

/*
 * tez/tez_types.h - the records that TEZ32, TEZcom32 and applications share.
 *
 * Every record is packed (no padding) and little-endian, because the library
 * and the driver read and write them at fixed offsets and the shared session
 * table is one block of memory used by several processes.
 *
 * Pointer fields have pointer width.  On a 32-bit target every record has
 * exactly its documented size and offsets; on a 64-bit target each pointer
 * field is 4 bytes wider and everything after it moves accordingly.  Records
 * without pointers are the same on every target.  The sizes are checked
 * below; tests/layout/records_layout.c checks every offset on both widths.
 *
 * Taking the address of a 16- or 32-bit field of a packed record gives a
 * pointer that the compiler cannot assume aligned; pass such fields through
 * a local variable when a call wants a pointer to them.
 */
#ifndef TEZ_TEZ_TYPES_H
#define TEZ_TEZ_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include "tez_base.h"

/* 1 on a target with 64-bit pointers, 0 with 32-bit pointers. */
#if UINTPTR_MAX > 0xFFFFFFFFu
#define TEZ_POINTERS_64 1
#else
#define TEZ_POINTERS_64 0
#endif

/* Picks the documented 32-bit value or its 64-bit counterpart. */
#if TEZ_POINTERS_64
#define TEZ_LAYOUT(bits32, bits64) (bits64)
#else
#define TEZ_LAYOUT(bits32, bits64) (bits32)
#endif

/* ------------------------------------------------------------- constants */

#define TEZ_MAX_SESSIONS 26         /* entries of the shared session table */
#define TEZ_SHARED_TABLE_SIZE 1412  /* bytes of the shared session table */
#define TEZ_LONG_NAME_SIZE 33       /* 32 characters and a zero byte */
#define TEZ_PS_BUFFER_SIZE 3564     /* largest screen: 27 rows of 132 */
#define TEZ_PS_WIDE_SIZE 3564       /* the one screen size that is 132 wide */
#define TEZ_PS_WIDE_COLUMNS 132
#define TEZ_PS_COLUMNS 80           /* width of every other screen size */
#define TEZ_FIELD_CAPACITY_START 100 /* field entries at allocation */
#define TEZ_FIELD_CAPACITY_STEP 50   /* growth of the field table */
#define TEZ_REGISTRY_VALUE_SIZE 128 /* registry data incl. its zero byte */
#define TEZ_SESSION_CLASS_HOST 3    /* SharedSessionEntry.SessionClass */
#define TEZ_DISPLAY_3270 2          /* DisplayType of a 3270 display */
#define TEZ_DISPLAY_OTHER 1         /* DisplayType of any other session */
#define TEZ_WAIT_TIMEOUT_START 30   /* WaitTimeout at allocation, seconds */
#define TEZ_CS2_PREFIX_MAX 8        /* characters of a CS2 prefix */
#define TEZ_CS2_LITERAL_SIZE 20     /* bytes kept of a CS2 literal */

/* SessionStatus: one byte in the shared entry and in the session record. */
enum {
    TEZ_STATUS_FREE = 0,      /* not allocated */
    TEZ_STATUS_READY = 1,     /* allocated; the library drives the session */
    TEZ_STATUS_RESERVED = 2,  /* set by nothing in TEZ; see the gate kinds */
    TEZ_STATUS_EMULATING = 4  /* the user works in the emulator window */
};

#ifdef __cplusplus
namespace tez {
/* The same values for C++ code: tez::SessionStatus::Ready converts to the
 * byte of the records without a cast. */
enum SessionStatus : uint8_t {
    Free = TEZ_STATUS_FREE,
    Ready = TEZ_STATUS_READY,
    Reserved = TEZ_STATUS_RESERVED,
    Emulating = TEZ_STATUS_EMULATING
};
}  // namespace tez
#endif

/* The window procedure type of the platform's window system (identical to
 * PlatWndProc of tez/platform.h). */
typedef intptr_t (*TezWndProc)(uint32_t window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);

#pragma pack(push, 1)

/* ------------------------------------------- the shared session table */

/* Bytes 0 to 7 of the shared table. */
typedef struct SharedTableHeader {
    int16_t Initialized;     /* 1 after the first successful TEZ_Open */
    int16_t MaxSessions;     /* 26, set by the first TEZ_Open */
    int16_t AllocatedCount;  /* sessions allocated by all processes */
    uint16_t SessionCount;   /* entries filled by the driver; handles 1..n */
} SharedTableHeader;

/* One host session; the entry for handle h is Entries[h - 1]. */
typedef struct SharedSessionEntry {
    uint8_t Status;          /* SessionStatus, written by the library */
    uint8_t Connected;       /* set by the driver when it connects here */
    char LongName[TEZ_LONG_NAME_SIZE]; /* 8-char name, blank-padded to 32, zero */
    char ShortName;          /* the emulator's session letter */
    uint8_t HostSession;     /* 1 for every listed host session */
    uint8_t DisplayType;     /* TEZ_DISPLAY_3270 or TEZ_DISPLAY_OTHER */
    int16_t PsSize;          /* rows times columns */
    uint8_t SessionClass;    /* TEZ_SESSION_CLASS_HOST */
    uint8_t Reserved41;      /* 1 for entries the driver added after start-up */
    uint32_t OwnerProcess;   /* process id of the allocating task, 0 when free */
    int16_t ErrRoutine;      /* driver failure: routine number */
    int16_t ErrFunction;     /* driver failure: HLLAPI function */
    int16_t ErrCode;         /* driver failure: HLLAPI return code */
    int16_t ConnectBusy;     /* 1 when a connect through this entry was busy */
} SharedSessionEntry;

/* The machine-wide shared memory block (1412 bytes). */
typedef struct SharedSessionTable {
    SharedTableHeader Header;
    SharedSessionEntry Entries[TEZ_MAX_SESSIONS];
} SharedSessionTable;

/* ------------------------------------------------------- field table */

/* One field of the cached screen. */
typedef struct FieldEntry {
    uint16_t AttrPos;      /* index of the field's attribute byte */
    uint8_t Attr;          /* the attribute byte */
    uint8_t FieldFlags;    /* bit 0: the field wraps to index 1 */
    uint16_t FieldLength;  /* positions up to the next attribute byte */
} FieldEntry;

/* --------------------------------------------------- the session record */

/* One allocated session of this process.  The first 54 bytes have the
 * SharedSessionEntry layout; the driver writes the fields marked "driver"
 * in place. */
typedef struct SessionRecord {
    uint8_t Status;             /* SessionStatus */
    uint8_t Connected;          /* 1: the link was last connected here */
    char LongName[TEZ_LONG_NAME_SIZE];
    char ShortName;             /* session letter used in every HLLAPI request */
    uint8_t HostSession;
    uint8_t DisplayType;
    uint16_t PsSize;            /* screen size; the length of every copy */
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
    uint16_t KeyRejectCount;    /* driver counter */
    uint16_t KeyInhibitCount;   /* driver counter */
    uint16_t KeyRetryCount;     /* driver counter */
    uint8_t WaitMode;           /* 0, 1 or 2 */
    uint8_t Reserved105;
    uint16_t WaitTimeout;       /* seconds; 30 at allocation */
    int16_t WaitPosition;
    int16_t Cursor;             /* cursor index at the last refresh */
    uint16_t FieldCount;        /* valid entries of FieldTable */
    uint16_t FieldCapacity;     /* entries allocated; the table has one more */
    uint8_t Reserved116[2];
    uint16_t PsLength;          /* bytes held in PsBuffer */
    uint8_t* PsBuffer;          /* the cached screen, TEZ_PS_BUFFER_SIZE bytes */
    FieldEntry* FieldTable;     /* FieldCapacity + 1 entries */
    char Cs2Prefix[TEZ_CS2_PREFIX_MAX + 1];
    int16_t Cs2PrefixLength;
    uint8_t Cs2Enabled;         /* 1: every refresh looks for the literal */
    char Cs2Literal[TEZ_CS2_LITERAL_SIZE];
    uint16_t Cs2LiteralLength;
    int16_t Cs2LiteralPosition;
    uint16_t Cs2LiteralField;
    char Cs2SavedLiteral[TEZ_CS2_LITERAL_SIZE];
    uint16_t Cs2SavedLength;
    int16_t Cs2SavedPosition;
} SessionRecord;

/* Per process: a copy of the shared header and this process's records,
 * Records[h - 1] for handle h (null when this process holds none). */
typedef struct SessionTable {
    int16_t Initialized;
    int16_t MaxSessions;
    int16_t AllocatedCount;  /* this process's allocations */
    int16_t SessionCount;
    SessionRecord* Records[TEZ_MAX_SESSIONS];
} SessionTable;

/* -------------------------------------------------- records of the API */

/* Filled by TEZ_SessionQuery. */
typedef struct SessionInfo {
    char ShortName;
    char LongName[TEZ_LONG_NAME_SIZE]; /* zero-terminated */
    uint8_t HostSession;
    uint8_t DisplayType;
    int16_t PsSize;
    uint8_t Status;
} SessionInfo;

/* Filled by TEZ_PsQuery. */
typedef struct PsQueryInfo {
    uint16_t QueryFieldCount;
    uint8_t Reserved2;          /* always 0 */
    uint8_t QueryWaitMode;
    uint16_t QueryWaitTimeout;
    uint16_t QueryCursor;
    uint16_t QueryPsLength;
    uint16_t QueryWaitPosition;
} PsQueryInfo;

/* Filled by TEZ_ExtendedError: the driver's last failure. */
typedef struct ErrorInfo {
    int16_t ErrRoutine;   /* driver routine number (TEZ_ROUTINE_*) */
    int16_t ErrFunction;  /* HLLAPI function number */
    int16_t ErrCode;      /* HLLAPI return code */
} ErrorInfo;

/* The driver's part of VersionInfo, filled by COMM_GetVerType. */
typedef struct DriverVersion {
    int16_t Major;         /* 5 */
    int16_t Minor;         /* 0 */
    int16_t EmulatorKind;  /* the configured vendor number */
    char Date[13];         /* preset "UNKNOWN     "; the driver's date text */
} DriverVersion;

/* Filled by TEZ_Version. */
typedef struct VersionInfo {
    int16_t LibraryMajor;  /* 5 */
    int16_t LibraryMinor;  /* 0 */
    char LibraryDate[12];  /* "20-SEP-1996" */
    DriverVersion Driver;
} VersionInfo;

/* One text to look for in a buffer (TEZ_ScanExtended). */
typedef struct ScanItem {
    const char* Text;      /* not zero-terminated */
    uint16_t TextLength;
    uint16_t StartIndex;   /* 1-based position where the search begins */
    uint16_t FoundIndex;   /* set by the search; 0 when not found */
} ScanItem;

/* The list argument of TEZ_ScanExtended; also each entry of a loaded
 * match list. */
typedef struct ScanList {
    uint16_t ItemCount;
    uint16_t FoundCount;   /* set by the search */
    char* ListName;        /* not used by the search */
    ScanItem* Items;
} ScanList;

/* One text at a row and column (TEZ_PsMatch). */
typedef struct MatchItem {
    const char* Text;
    uint16_t TextLength;
    uint16_t Row;          /* 0: the cursor position (stored back) */
    uint16_t Col;
} MatchItem;

/* The argument of TEZ_PsMatch. */
typedef struct MatchRequest {
    uint16_t ItemCount;
    uint16_t MatchedItem;  /* set by the call: 1-based, 0 when none */
    MatchItem* Items;
} MatchRequest;

/* MapEntry.MapFlags */
#define TEZ_MAP_IN 0x01
#define TEZ_MAP_OUT 0x02
#define TEZ_MAP_DATA_AREA 0x04
#define TEZ_MAP_FAILED 0x08

/* One field of a screen map. */
typedef struct MapEntry {
    uint16_t MapPos;      /* the field's attribute position (or data start) */
    uint8_t MapStatus;    /* attribute byte, or the result of map in/out */
    uint8_t MapFlags;     /* TEZ_MAP_* */
    uint16_t MapLength;   /* record bytes of the field */
} MapEntry;

/* A screen map: MapCount, then MapCount MapEntry records. */
typedef struct ScreenMap {
    uint16_t MapCount;
} ScreenMap;

/* The entries that follow a ScreenMap's count word. */
static inline MapEntry* TezScreenMapEntries(ScreenMap* map)
{
    return (MapEntry*)(void*)((uint8_t*)map + sizeof(ScreenMap));
}

/* Filled by the CS2 literal search. */
typedef struct Cs2Result {
    uint16_t Cs2Pos;        /* first data position of the literal field */
    uint16_t Cs2Row;
    uint16_t Cs2Col;
    uint16_t Cs2Len;        /* the literal field's length */
    uint16_t Cs2AnswerPos;  /* first data position of the answer field, or 0 */
} Cs2Result;

/* The application's view of a form file's parameters.  Text slots are
 * blank-padded and not zero-terminated. */
typedef struct FormParms {
    uint16_t Value1;
    uint16_t Value2;
    uint16_t Value3;
    char Text1[12];
    uint16_t Value4;
    uint16_t Value5;
    uint16_t Value6;
    char Text4[80];
    uint16_t Value7;
    uint16_t Value8;
    uint16_t Value9;
    uint16_t Value10;
    uint16_t Value11;
    uint16_t Value12;
    uint16_t Value13;
    uint16_t Value14;
    uint16_t Value15;
    char Text2[32];
    char Text3[80];
    uint16_t Value16;
    char Text5[32];
    char Text6[32];
    char Text7[32];
} FormParms;

#pragma pack(pop)

/* ------------------------------------------------------------ sizes */

TEZ_STATIC_ASSERT(sizeof(SharedTableHeader) == 8, "SharedTableHeader size");
TEZ_STATIC_ASSERT(sizeof(SharedSessionEntry) == 54, "SharedSessionEntry size");
TEZ_STATIC_ASSERT(sizeof(SharedSessionTable) == TEZ_SHARED_TABLE_SIZE, "SharedSessionTable size");
TEZ_STATIC_ASSERT(sizeof(FieldEntry) == 6, "FieldEntry size");
TEZ_STATIC_ASSERT(sizeof(SessionRecord) == TEZ_LAYOUT(190, 202), "SessionRecord size");
TEZ_STATIC_ASSERT(sizeof(SessionTable) == TEZ_LAYOUT(112, 216), "SessionTable size");
TEZ_STATIC_ASSERT(sizeof(SessionInfo) == 39, "SessionInfo size");
TEZ_STATIC_ASSERT(sizeof(PsQueryInfo) == 12, "PsQueryInfo size");
TEZ_STATIC_ASSERT(sizeof(ErrorInfo) == 6, "ErrorInfo size");
TEZ_STATIC_ASSERT(sizeof(DriverVersion) == 19, "DriverVersion size");
TEZ_STATIC_ASSERT(sizeof(VersionInfo) == 35, "VersionInfo size");
TEZ_STATIC_ASSERT(sizeof(ScanItem) == TEZ_LAYOUT(10, 14), "ScanItem size");
TEZ_STATIC_ASSERT(sizeof(ScanList) == TEZ_LAYOUT(12, 20), "ScanList size");
TEZ_STATIC_ASSERT(sizeof(MatchItem) == TEZ_LAYOUT(10, 14), "MatchItem size");
TEZ_STATIC_ASSERT(sizeof(MatchRequest) == TEZ_LAYOUT(8, 12), "MatchRequest size");
TEZ_STATIC_ASSERT(sizeof(MapEntry) == 6, "MapEntry size");
TEZ_STATIC_ASSERT(sizeof(ScreenMap) == 2, "ScreenMap size");
TEZ_STATIC_ASSERT(sizeof(Cs2Result) == 10, "Cs2Result size");
TEZ_STATIC_ASSERT(sizeof(FormParms) == 332, "FormParms size");

#endif /* TEZ_TEZ_TYPES_H */

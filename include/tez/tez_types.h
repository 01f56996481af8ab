/*
 * tez/tez_types.h - the records an application passes to TEZ32 and gets
 * back from it.
 *
 * Every record is packed (no padding) and little-endian, because the library
 * and the driver read and write them at fixed offsets.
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

#include "tez/tez_base.h"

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

#define TEZ_MAX_SESSIONS 26        /* entries of the shared session table */
#define TEZ_SHARED_TABLE_SIZE 1412 /* bytes of the shared session table */
#define TEZ_LONG_NAME_SIZE 33      /* 32 characters and a zero byte */
#define TEZ_PS_BUFFER_SIZE 3564    /* largest screen: 27 rows of 132 */
#define TEZ_PS_WIDE_SIZE 3564      /* the one screen size that is 132 wide */
#define TEZ_PS_WIDE_COLUMNS 132
#define TEZ_PS_COLUMNS 80            /* width of every other screen size */
#define TEZ_FIELD_CAPACITY_START 100 /* field entries at allocation */
#define TEZ_FIELD_CAPACITY_STEP 50   /* growth of the field table */
#define TEZ_REGISTRY_VALUE_SIZE 128  /* registry data incl. its zero byte */
#define TEZ_SESSION_CLASS_HOST 3     /* SharedSessionEntry.SessionClass */
#define TEZ_DISPLAY_3270 2           /* DisplayType of a 3270 display */
#define TEZ_DISPLAY_OTHER 1          /* DisplayType of any other session */
#define TEZ_WAIT_TIMEOUT_START 30    /* WaitTimeout at allocation, seconds */
#define TEZ_CS2_PREFIX_MAX 8         /* characters of a CS2 prefix */
#define TEZ_CS2_LITERAL_SIZE 20      /* bytes kept of a CS2 literal */

/* SessionStatus: one byte in the shared entry and in the session record. */
enum {
    TEZ_STATUS_FREE = 0,     /* not allocated */
    TEZ_STATUS_READY = 1,    /* allocated; the library drives the session */
    TEZ_STATUS_RESERVED = 2, /* set by nothing in TEZ; see the gate kinds */
    TEZ_STATUS_EMULATING = 4 /* the user works in the emulator window */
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

#pragma pack(push, 1)

/* ------------------------------------------------------- field table */

/* One field of the cached screen. */
typedef struct FieldEntry {
    uint16_t AttrPos;     /* index of the field's attribute byte */
    uint8_t Attr;         /* the attribute byte */
    uint8_t FieldFlags;   /* bit 0: the field wraps to index 1 */
    uint16_t FieldLength; /* positions up to the next attribute byte */
} FieldEntry;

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
    uint8_t Reserved2; /* always 0 */
    uint8_t QueryWaitMode;
    uint16_t QueryWaitTimeout;
    uint16_t QueryCursor;
    uint16_t QueryPsLength;
    uint16_t QueryWaitPosition;
} PsQueryInfo;

/* Filled by TEZ_ExtendedError: the driver's last failure. */
typedef struct ErrorInfo {
    int16_t ErrRoutine;  /* driver routine number (TEZ_ROUTINE_*) */
    int16_t ErrFunction; /* HLLAPI function number */
    int16_t ErrCode;     /* HLLAPI return code */
} ErrorInfo;

/* The driver's part of VersionInfo, filled by COMM_GetVerType. */
typedef struct DriverVersion {
    int16_t Major;        /* 5 */
    int16_t Minor;        /* 0 */
    int16_t EmulatorKind; /* the configured vendor number */
    char Date[13];        /* preset "UNKNOWN     "; the driver's date text */
} DriverVersion;

/* Filled by TEZ_Version. */
typedef struct VersionInfo {
    int16_t LibraryMajor; /* 5 */
    int16_t LibraryMinor; /* 0 */
    char LibraryDate[12]; /* "20-SEP-1996" */
    DriverVersion Driver;
} VersionInfo;

/* One text to look for in a buffer (TEZ_ScanExtended). */
typedef struct ScanItem {
    const char* Text; /* not zero-terminated */
    uint16_t TextLength;
    uint16_t StartIndex; /* 1-based position where the search begins */
    uint16_t FoundIndex; /* set by the search; 0 when not found */
} ScanItem;

/* The list argument of TEZ_ScanExtended; also each entry of a loaded
 * match list. */
typedef struct ScanList {
    uint16_t ItemCount;
    uint16_t FoundCount; /* set by the search */
    char* ListName;      /* not used by the search */
    ScanItem* Items;
} ScanList;

/* One text at a row and column (TEZ_PsMatch). */
typedef struct MatchItem {
    const char* Text;
    uint16_t TextLength;
    uint16_t Row; /* 0: the cursor position (stored back) */
    uint16_t Col;
} MatchItem;

/* The argument of TEZ_PsMatch. */
typedef struct MatchRequest {
    uint16_t ItemCount;
    uint16_t MatchedItem; /* set by the call: 1-based, 0 when none */
    MatchItem* Items;
} MatchRequest;

/* MapEntry.MapFlags */
#define TEZ_MAP_IN 0x01
#define TEZ_MAP_OUT 0x02
#define TEZ_MAP_DATA_AREA 0x04
#define TEZ_MAP_FAILED 0x08

/* One field of a screen map. */
typedef struct MapEntry {
    uint16_t MapPos;    /* the field's attribute position (or data start) */
    uint8_t MapStatus;  /* attribute byte, or the result of map in/out */
    uint8_t MapFlags;   /* TEZ_MAP_* */
    uint16_t MapLength; /* record bytes of the field */
} MapEntry;

/* A screen map: MapCount, then MapCount MapEntry records. */
typedef struct ScreenMap {
    uint16_t MapCount;
} ScreenMap;

/* The entries that follow a ScreenMap's count word. */
static inline MapEntry* TezScreenMapEntries(ScreenMap* map) {
    return (MapEntry*)(void*)((uint8_t*)map + sizeof(ScreenMap));
}

/* Filled by the CS2 literal search. */
typedef struct Cs2Result {
    uint16_t Cs2Pos; /* first data position of the literal field */
    uint16_t Cs2Row;
    uint16_t Cs2Col;
    uint16_t Cs2Len;       /* the literal field's length */
    uint16_t Cs2AnswerPos; /* first data position of the answer field, or 0 */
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

TEZ_STATIC_ASSERT(sizeof(FieldEntry) == 6, "FieldEntry size");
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

/* Private to TEZ: not installed, not for applications.
 *
 * internal/tez_records.h - the records that only TEZ32 and TEZcom32 share:
 * the machine-wide session table (one block of shared memory used by
 * several processes) and each process's table of its session records.
 * Packed and little-endian like the public records; sizes are checked
 * below, offsets in tests/layout/records_layout.c.
 */
#ifndef TEZ_INTERNAL_TEZ_RECORDS_H
#define TEZ_INTERNAL_TEZ_RECORDS_H

#include <stdint.h>

#include "tez/tez_compat.h"
#include "tez/tez_types.h"

#pragma pack(push, 1)

/* ------------------------------------------- the shared session table */

/* Bytes 0 to 7 of the shared table. */
typedef struct SharedTableHeader {
    int16_t Initialized;    /* 1 after the first successful TEZ_Open */
    int16_t MaxSessions;    /* 26, set by the first TEZ_Open */
    int16_t AllocatedCount; /* sessions allocated by all processes */
    uint16_t SessionCount;  /* entries filled by the driver; handles 1..n */
} SharedTableHeader;

/* One host session; the entry for handle h is Entries[h - 1]. */
typedef struct SharedSessionEntry {
    uint8_t Status;                    /* SessionStatus, written by the library */
    uint8_t Connected;                 /* set by the driver when it connects here */
    char LongName[TEZ_LONG_NAME_SIZE]; /* 8-char name, blank-padded to 32, zero */
    char ShortName;                    /* the emulator's session letter */
    uint8_t HostSession;               /* 1 for every listed host session */
    uint8_t DisplayType;               /* TEZ_DISPLAY_3270 or TEZ_DISPLAY_OTHER */
    int16_t PsSize;                    /* rows times columns */
    uint8_t SessionClass;              /* TEZ_SESSION_CLASS_HOST */
    uint8_t Reserved41;                /* 1 for entries the driver added after start-up */
    uint32_t OwnerProcess;             /* process id of the allocating task, 0 when free */
    int16_t ErrRoutine;                /* driver failure: routine number */
    int16_t ErrFunction;               /* driver failure: HLLAPI function */
    int16_t ErrCode;                   /* driver failure: HLLAPI return code */
    int16_t ConnectBusy;               /* 1 when a connect through this entry was busy */
} SharedSessionEntry;

/* The machine-wide shared memory block (1412 bytes). */
typedef struct SharedSessionTable {
    SharedTableHeader Header;
    SharedSessionEntry Entries[TEZ_MAX_SESSIONS];
} SharedSessionTable;

/* Who holds an entry, kept in the shared block after the table's 1412
 * bytes (whose layout stays as the driver knows it).  It describes the
 * entry's owner only while Process equals the entry's OwnerProcess. */
typedef struct SharedEntryOwner {
    uint32_t Process;   /* the entry's OwnerProcess when this was written */
    uint32_t User;      /* the owner's user id */
    uint64_t StartTime; /* the owner's start time (PlatProcessStartTime), 0 unknown */
} SharedEntryOwner;

/* The whole shared block: the table, then the owner of each entry. */
typedef struct SharedSessionBlock {
    SharedSessionTable Table;
    SharedEntryOwner Owners[TEZ_MAX_SESSIONS];
} SharedSessionBlock;

/* Per process: a copy of the shared header and this process's records,
 * Records[h - 1] for handle h (null when this process holds none). */
typedef struct SessionTable {
    int16_t Initialized;
    int16_t MaxSessions;
    int16_t AllocatedCount; /* this process's allocations */
    int16_t SessionCount;
    SessionRecord* Records[TEZ_MAX_SESSIONS];
} SessionTable;

#pragma pack(pop)

TEZ_STATIC_ASSERT(sizeof(SharedTableHeader) == 8, "SharedTableHeader size");
TEZ_STATIC_ASSERT(sizeof(SharedSessionEntry) == 54, "SharedSessionEntry size");
TEZ_STATIC_ASSERT(sizeof(SharedSessionTable) == TEZ_SHARED_TABLE_SIZE, "SharedSessionTable size");
TEZ_STATIC_ASSERT(sizeof(SharedEntryOwner) == 16, "SharedEntryOwner size");
TEZ_STATIC_ASSERT(sizeof(SharedSessionBlock) == TEZ_SHARED_TABLE_SIZE + 16 * TEZ_MAX_SESSIONS,
                  "SharedSessionBlock size");
TEZ_STATIC_ASSERT(sizeof(SessionTable) == TEZ_LAYOUT(112, 216), "SessionTable size");

#endif /* TEZ_INTERNAL_TEZ_RECORDS_H */

/* Private to TEZ: not installed, not for applications.
 *
 * internal/trace_format.h - the binary trace file of TEZ.
 *
 * The API library writes one API record per traced call, the link driver
 * writes the file header and one call and one return record per HLLAPI
 * request, and the report generator (libteztrc32.so, TEZ_Xlate_Trace) reads
 * the file back.  The file is one TraceFileHeader followed by records; a
 * record is a TraceRecordHeader followed by exactly DataLen data bytes.
 * Everything is packed and little-endian, and identical on every target.
 *
 * Plain C, usable from C and C++.  The report generator's call is in
 * tez/teztrc.h.
 */
#ifndef TEZ_INTERNAL_TRACE_FORMAT_H
#define TEZ_INTERNAL_TRACE_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#include "tez/tez_base.h"
#include "tez/teztrc.h"

TEZ_EXTERN_C_BEGIN

/* ------------------------------------------------------------ file header */

#define TRACE_VERSION 2u
#define TRACE_SUBVERSION 0u

/* Option words kept in the header for HLLAPI function numbers 0..53. */
#define TRACE_FUNC_OPTION_COUNT 54u
/* Option words for function numbers of 54 and above. */
#define TRACE_SPECIAL_MAX 10u

/* Data bytes the driver logs for one HLLAPI record. */
#define TRACE_DATA_LIMIT_MIN 80u
#define TRACE_DATA_LIMIT_MAX 3440u
#define TRACE_DATA_LIMIT_DEFAULT 1920u

/* Option word bits, named after the option words of TEZTRACE.CFG.  The low
 * byte steers what the driver logs and what the report shows; the high byte
 * only how many data bytes the driver logs. */
#define TRACE_OPT_DCDL 0x0001u     /* "DCDl": show the call's Length */
#define TRACE_OPT_DRDL 0x0002u     /* "DRDl": show the return's Length */
#define TRACE_OPT_DPSPOS 0x0004u   /* "DPsPos": show the call's PosOrRc */
#define TRACE_OPT_CD 0x0008u       /* "CD": log and show the call data */
#define TRACE_OPT_RD 0x0010u       /* "RD": log and show the returned data */
#define TRACE_OPT_CDLI1 0x0020u    /* "CDlI1": call data is 1 byte */
#define TRACE_OPT_CDLI2 0x0040u    /* "CDlI2": call data is 2 bytes */
#define TRACE_OPT_CDLI6 0x0080u    /* "CDlI6": call data is 6 bytes */
#define TRACE_OPT_RDLI1920 0x0100u /* "RDlI1920": returned data is 1920 bytes */
#define TRACE_OPT_RDLI8 0x0200u    /* "RDlI8": returned data is 8 bytes */
#define TRACE_OPT_RDLI80 0x0400u   /* "RDlI80": returned data is 80 bytes */
#define TRACE_OPT_RDLX12 0x0800u   /* "RDlx12": returned length times the entry size */
#define TRACE_OPT_IGN 0x8000u      /* "Ign": not traced at all */

/* The option word of a function nothing else is said about. */
#define TRACE_OPT_DEFAULT (TRACE_OPT_DCDL | TRACE_OPT_DRDL | TRACE_OPT_DPSPOS)

/* TimeStamp: which HLLAPI records carry a time. */
#define TRACE_TIME_NONE 0u
#define TRACE_TIME_CALL 1u
#define TRACE_TIME_RETURN 2u
#define TRACE_TIME_BOTH 3u

#pragma pack(push, 1)

typedef struct TraceSpecialEntry {
    uint16_t FuncNo;
    uint16_t Options;
} TraceSpecialEntry;

typedef struct TraceFileHeader {
    uint16_t Version;                              /* always 2 */
    uint16_t SubVersion;                           /* always 0 */
    uint16_t FuncOptions[TRACE_FUNC_OPTION_COUNT]; /* by HLLAPI function number */
    uint16_t DataLimit;                            /* 80..3440 */
    uint16_t ReservedWord;                         /* always 0 */
    int16_t SpecialCount;                          /* valid entries of Special */
    TraceSpecialEntry Special[TRACE_SPECIAL_MAX];
    uint8_t TimeStamp;     /* TRACE_TIME_* */
    uint8_t IgnoreUnknown; /* informational */
} TraceFileHeader;

/* ---------------------------------------------------------- record header */

#define TRACE_REC_HLLAPI 0u /* any value but 1 is read as an HLLAPI record */
#define TRACE_REC_API 1u

#define TRACE_TAG_NONE ' '   /* API record of no session */
#define TRACE_TAG_CALL 'C'   /* HLLAPI call record */
#define TRACE_TAG_RETURN 'R' /* HLLAPI return record */

typedef struct TraceRecordHeader {
    uint16_t RecType; /* TRACE_REC_API or TRACE_REC_HLLAPI */
    uint16_t FuncNo;  /* API or HLLAPI function number */
    uint16_t Length;  /* HLLAPI length parameter; 0 in API records */
    int16_t PosOrRc;  /* HLLAPI position (call) or return code; 0 in API records */
    int16_t DataLen;  /* data bytes that follow */
    uint32_t Ticks;   /* millisecond tick count */
    char Tag;         /* session letter or blank; 'C' / 'R' for HLLAPI records */
} TraceRecordHeader;

#pragma pack(pop)

TEZ_STATIC_ASSERT(sizeof(TraceSpecialEntry) == 4, "TraceSpecialEntry is 4 bytes");
TEZ_STATIC_ASSERT(sizeof(TraceFileHeader) == 160, "TraceFileHeader is 160 bytes");
TEZ_STATIC_ASSERT(offsetof(TraceFileHeader, Version) == 0, "Version at 0");
TEZ_STATIC_ASSERT(offsetof(TraceFileHeader, SubVersion) == 2, "SubVersion at 2");
TEZ_STATIC_ASSERT(offsetof(TraceFileHeader, FuncOptions) == 4, "FuncOptions at 4");
TEZ_STATIC_ASSERT(offsetof(TraceFileHeader, DataLimit) == 112, "DataLimit at 112");
TEZ_STATIC_ASSERT(offsetof(TraceFileHeader, ReservedWord) == 114, "ReservedWord at 114");
TEZ_STATIC_ASSERT(offsetof(TraceFileHeader, SpecialCount) == 116, "SpecialCount at 116");
TEZ_STATIC_ASSERT(offsetof(TraceFileHeader, Special) == 118, "Special at 118");
TEZ_STATIC_ASSERT(offsetof(TraceFileHeader, TimeStamp) == 158, "TimeStamp at 158");
TEZ_STATIC_ASSERT(offsetof(TraceFileHeader, IgnoreUnknown) == 159, "IgnoreUnknown at 159");
TEZ_STATIC_ASSERT(sizeof(TraceRecordHeader) == 15, "TraceRecordHeader is 15 bytes");
TEZ_STATIC_ASSERT(offsetof(TraceRecordHeader, RecType) == 0, "RecType at 0");
TEZ_STATIC_ASSERT(offsetof(TraceRecordHeader, FuncNo) == 2, "FuncNo at 2");
TEZ_STATIC_ASSERT(offsetof(TraceRecordHeader, Length) == 4, "Length at 4");
TEZ_STATIC_ASSERT(offsetof(TraceRecordHeader, PosOrRc) == 6, "PosOrRc at 6");
TEZ_STATIC_ASSERT(offsetof(TraceRecordHeader, DataLen) == 8, "DataLen at 8");
TEZ_STATIC_ASSERT(offsetof(TraceRecordHeader, Ticks) == 10, "Ticks at 10");
TEZ_STATIC_ASSERT(offsetof(TraceRecordHeader, Tag) == 14, "Tag at 14");

/* ------------------------------------------------------------ marker texts */

/* Data of the API record 57 that opens and closes each tracing period
 * (20 bytes each, written without a terminating zero). */
#define TRACE_MARKER_ON "***** TRACE ON *****"
#define TRACE_MARKER_END "***** TRACE END*****"
#define TRACE_MARKER_LENGTH 20u

TEZ_STATIC_ASSERT(sizeof(TRACE_MARKER_ON) == TRACE_MARKER_LENGTH + 1, "marker on is 20 bytes");
TEZ_STATIC_ASSERT(sizeof(TRACE_MARKER_END) == TRACE_MARKER_LENGTH + 1, "marker end is 20 bytes");

/* -------------------------------------------------------- API function numbers */

/* The API function numbers 1..90 and the names the report prints for them.
 * X(number, name) once per number; names longer than the report's 23-column
 * field are listed already cut (62). */
#define TRACE_API_NAME_WIDTH 23u
#define TRACE_API_FUNC_MAX 90u

#define TRACE_API_FUNCTIONS(X)     \
    X(1, SendRcvHpoProc)           \
    X(2, TEZ_Version)              \
    X(3, TEZ_Open)                 \
    X(4, TEZ_Close)                \
    X(5, TEZ_SessionAllocate)      \
    X(6, TEZ_SessionDeallocate)    \
    X(7, TEZ_SessionQuery)         \
    X(8, TEZ_PsGetCursor)          \
    X(9, TEZ_PsSetCursor)          \
    X(10, TEZ_PsGetStatusLine)     \
    X(11, TEZ_PsMatch)             \
    X(12, TEZ_ScanExtended)        \
    X(13, TEZ_BuffScan)            \
    X(14, TEZ_PsScan)              \
    X(15, TEZ_PsSetWait)           \
    X(16, TEZ_PsSendKey)           \
    X(17, TEZ_PsWait)              \
    X(18, TEZ_PsTWait)             \
    X(19, TEZ_PsPutStream)         \
    X(20, TEZ_PsPutData)           \
    X(21, TEZ_PsGetData)           \
    X(22, TEZ_PsPutField)          \
    X(23, TEZ_PsGetField)          \
    X(24, TEZ_PsGetFieldCount)     \
    X(25, TEZ_PsGetMap)            \
    X(26, TEZ_BuildPsMapStructure) \
    X(27, TEZ_PsGetFieldInfo)      \
    X(28, TEZ_PsQuery)             \
    X(29, TEZ_PsLockedStatus)      \
    X(30, TEZ_Emulation)           \
    X(31, TEZ_OpenConv)            \
    X(32, TEZ_CloseConv)           \
    X(33, TEZ_Send)                \
    X(34, TEZ_Receive)             \
    X(35, TEZ_GetData)             \
    X(36, TEZ_PutData)             \
    X(37, TEZ_Flush)               \
    X(38, TEZ_Twaitconv)           \
    X(39, TEZ_Queryconv)           \
    X(40, TEZ_ExtendedError)       \
    X(41, TEZ_Translate)           \
    X(42, TEZ_PsMapin)             \
    X(43, TEZ_PsMapout)            \
    X(44, TEZVB_AddMapEntry)       \
    X(45, TEZVB_UpdateList)        \
    X(46, TEZ_LoadMatchList)       \
    X(47, TEZ_MatchList)           \
    X(48, TEZ_UnLoadMatchList)     \
    X(49, TEZ_Confirm)             \
    X(50, TEZ_PsVerify)            \
    X(51, TEZ_FindUserProc)        \
    X(52, TEZ_DateAndTime)         \
    X(53, TEZQF_GetFormParms)      \
    X(54, TEZQF_AddFormParms)      \
    X(55, TEZQF_MatchList)         \
    X(56, TEZ_GetEmulatorHandle)   \
    X(57, TEZ_Trace)               \
    X(58, TEZ_FindTaskTraceHandle) \
    X(59, TEZQF_GetMatchEntry)     \
    X(60, TEZ_OpenSDO)             \
    X(61, TEZ_TransferFile)        \
    X(62, TEZ_SoftwareDistributio) \
    X(63, TEZ_CloseSDO)            \
    X(64, TEZ_TwaitSDO)            \
    X(65, TEZ_QuerySDO)            \
    X(66, TEZ_SetCS2Prefix)        \
    X(67, TEZ_ReSetCS2)            \
    X(68, TEZ_AbortSDO)            \
    X(69, TEZReserved69)           \
    X(70, TEZReserved70)           \
    X(71, TEZReserved71)           \
    X(72, TEZReserved72)           \
    X(73, GetandVerify_Session)    \
    X(74, TEZReserved74)           \
    X(75, TEZ_Yield)               \
    X(76, UpdatePSifNecessary)     \
    X(77, TEZ_FindCS2Literal)      \
    X(78, TEZ_FindUserProcedure)   \
    X(79, TEZQF_GetProcedureList)  \
    X(80, TEZQF_GetMapEntry)       \
    X(81, TEZ_EndEmulation)        \
    X(82, TEZ_PsCheckMap)          \
    X(83, TEZ_SetPs)               \
    X(84, TEZ_HLLAPI)              \
    X(85, TEZ_TraceComment)        \
    X(86, TEZ_PsUpdate)            \
    X(87, TEZ_EmulatorState)       \
    X(88, wOpenHandle)             \
    X(89, wCloseHandle)            \
    X(90, Get_Registry)

/* Number n names the API function in trace records; for a function that
 * TEZ32 exports under that name it is also the export ordinal.  The list
 * is the trace report's (TRACE_API_FUNCTIONS above).
 * Numbers 31 to 39, 41, 52, 60 to 65 and 68 name functions that TEZ32 does
 * not provide, 69 to 72 and 74 are reserved; 0 means "not traced".
 * TEZFN_<name> = number, e.g. TEZFN_TEZ_Open = 3. */
#define TEZ_FUNCTION_NUMBER_CONSTANT_(number, name) TEZFN_##name = (number),
enum TezFunctionNumber {
    TRACE_API_FUNCTIONS(TEZ_FUNCTION_NUMBER_CONSTANT_) TEZFN_LAST = TEZFN_Get_Registry
};
#undef TEZ_FUNCTION_NUMBER_CONSTANT_

/* ------------------------------------------------------ HLLAPI function names */

/* The HLLAPI function numbers the report names, X(number, "name"), in the
 * order of the report's summary.  The first row with a number wins. */
#define TRACE_HLLAPI_NAME_COUNT 44u

#define TRACE_HLLAPI_FUNCTIONS(X)           \
    X(1, "Connect PS")                      \
    X(2, "Disconnect PS")                   \
    X(3, "Send Key")                        \
    X(4, "Wait")                            \
    X(5, "Copy PS")                         \
    X(7, "Query Cursor")                    \
    X(6, "Search Presentation Space")       \
    X(8, "Copy PS To Str")                  \
    X(9, "Set Sess Parms")                  \
    X(10, "Query Sessions")                 \
    X(11, "Reserve")                        \
    X(12, "Release")                        \
    X(13, "Copy OIA")                       \
    X(14, "Query Field Attrib")             \
    X(15, "Copy Str To PS")                 \
    X(16, "WS Mgmt (Rab) ")                 \
    X(18, "Pause")                          \
    X(20, "Query System")                   \
    X(21, "Reset System")                   \
    X(22, "Query Sess Stat")                \
    X(23, "Start Host Note")                \
    X(24, "Query Host Update")              \
    X(25, "Stop Host Note")                 \
    X(30, "Search field")                   \
    X(31, "Find Field Pos")                 \
    X(32, "Find Field Lng")                 \
    X(33, "CopyStringToField")              \
    X(34, "CopyFieldToString")              \
    X(35, "Define Presentation Space")      \
    X(40, "Set Cursor")                     \
    X(50, "Start Keystroke Intercept")      \
    X(51, "Get Key")                        \
    X(52, "Post Intercept Status")          \
    X(53, "Stop Keystroke Intercept")       \
    X(90, "Send File")                      \
    X(91, "Receive File")                   \
    X(101, "Connect Window Services")       \
    X(102, "Disconnect Window Services")    \
    X(103, "Query Window Coordinates")      \
    X(104, "Window Status")                 \
    X(106, "Change PS Window Name")         \
    X(213, "Set Session Unique Parameters") \
    X(1001, "Show Session")                 \
    X(1002, "Get Session HWND")

/* ------------------------------------------------ a dead writer's padding */

/* A writer that maps the file's end takes room ahead of its records, as
 * zero bytes, a window at a time; a writer that is killed leaves that room
 * behind, starting at the end of its last record.  Earlier writers that
 * came next appended after the room, which ends where a window ends: on a
 * multiple of TRACE_PAD_ALIGN.  Every record header holds a non-zero byte
 * in its first 15 bytes (RecType 1, or an HLLAPI
 * record's Tag), so the record that follows such room starts at its first
 * non-zero byte rounded down to that multiple. */
#define TRACE_PAD_ALIGN 4096u

/* Where the record after a zero run starts: zeroStart is the record
 * boundary where the zero bytes begin, firstNonZero the offset of the
 * first byte after them that is not zero.  0 when no record can start
 * there (the bytes are damage, not room left by a writer). */
static inline uint32_t TraceAfterPadding(uint32_t zeroStart, uint32_t firstNonZero) {
    const uint32_t start = firstNonZero - firstNonZero % TRACE_PAD_ALIGN;
    return start >= zeroStart && firstNonZero - start < sizeof(TraceRecordHeader) ? start : 0u;
}

/* Whether a header read after a dead writer's room can be a record. */
static inline int TracePlausibleRecord(const TraceRecordHeader* record) {
    if (record->DataLen < 0) return 0;
    if (record->RecType == TRACE_REC_API) return 1;
    return record->RecType == TRACE_REC_HLLAPI &&
           (record->Tag == TRACE_TAG_CALL || record->Tag == TRACE_TAG_RETURN);
}

TEZ_EXTERN_C_END

#endif /* TEZ_INTERNAL_TRACE_FORMAT_H */

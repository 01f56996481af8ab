/* Private to TEZ: not installed, not for applications.
 *
 * internal/tez_exports.h - the export tables of TEZ32 and TEZcom32 with
 * their ordinals, as X-macro lists (the linker version scripts and the
 * export tests follow them).
 */
#ifndef TEZ_INTERNAL_TEZ_EXPORTS_H
#define TEZ_INTERNAL_TEZ_EXPORTS_H

#include <stdint.h>

/* ------------------------------------------------------- export tables */

/* One export of a library.  `name` is the exported symbol (the C name);
 * `exportName` is the documented export name, which keeps the decoration
 * of the 32-bit Windows calling convention where it has one
 * ("_TEZ_CloseTask@8" for TEZ_CloseTask).  `ordinal` is 0 for an export
 * that is imported by name only. */
typedef struct TezExport {
    /* Filled by stringizing the list's C name (#sym), so the text is the spelling in the list, and
       the function need not be declared here. The compiler therefore does not notice a misspelt
       name in the string; only something that looks the symbol up does. */
    const char* name;
    /* Differs from name only in the TEZ32 rows with ordinals 31 to 37, such as "_StreamCopy@28"
       for StreamCopy, where the number after the @ counts the bytes of arguments in the 32-bit
       stdcall convention. The TEZcom32 and data rows repeat name here, so a reader of the tables
       can use this field without checking for null. */
    const char* exportName;
    /* Not a row index, because the TEZ32 numbers start at 2 and have gaps: TEZ_Version (2) is row
       0 and TEZ_ExtendedError (40) is row 36. Find a row by comparing this field, and skip 0
       first, since many TEZcom32 rows share it. */
    uint16_t ordinal;
} TezExport;

/* The functions TEZ32 exports: X(C name, documented name, ordinal).  For
 * the undecorated API functions the ordinal is the TEZFN_ number. */
#define TEZ32_FUNCTION_EXPORTS(X)                                      \
    X(TEZ_Version, "TEZ_Version", 2)                                   \
    X(TEZ_Open, "TEZ_Open", 3)                                         \
    X(TEZ_Close, "TEZ_Close", 4)                                       \
    X(TEZ_SessionAllocate, "TEZ_SessionAllocate", 5)                   \
    X(TEZ_SessionDeallocate, "TEZ_SessionDeallocate", 6)               \
    X(TEZ_SessionQuery, "TEZ_SessionQuery", 7)                         \
    X(TEZ_PsGetCursor, "TEZ_PsGetCursor", 8)                           \
    X(TEZ_PsSetCursor, "TEZ_PsSetCursor", 9)                           \
    X(TEZ_PsGetStatusLine, "TEZ_PsGetStatusLine", 10)                  \
    X(TEZ_PsMatch, "TEZ_PsMatch", 11)                                  \
    X(TEZ_ScanExtended, "TEZ_ScanExtended", 12)                        \
    X(TEZ_BuffScan, "TEZ_BuffScan", 13)                                \
    X(TEZ_PsScan, "TEZ_PsScan", 14)                                    \
    X(TEZ_PsSetWait, "TEZ_PsSetWait", 15)                              \
    X(TEZ_PsSendKey, "TEZ_PsSendKey", 16)                              \
    X(TEZ_PsWait, "TEZ_PsWait", 17)                                    \
    X(TEZ_PsTWait, "TEZ_PsTWait", 18)                                  \
    X(TEZ_PsPutStream, "TEZ_PsPutStream", 19)                          \
    X(TEZ_PsPutData, "TEZ_PsPutData", 20)                              \
    X(TEZ_PsGetData, "TEZ_PsGetData", 21)                              \
    X(TEZ_PsPutField, "TEZ_PsPutField", 22)                            \
    X(TEZ_PsGetField, "TEZ_PsGetField", 23)                            \
    X(TEZ_PsGetFieldCount, "TEZ_PsGetFieldCount", 24)                  \
    X(TEZ_PsGetMap, "TEZ_PsGetMap", 25)                                \
    X(TEZ_BuildPsMapStructure, "TEZ_BuildPsMapStructure", 26)          \
    X(TEZ_PsGetFieldInfo, "TEZ_PsGetFieldInfo", 27)                    \
    X(TEZ_PsQuery, "TEZ_PsQuery", 28)                                  \
    X(TEZ_PsLockedStatus, "TEZ_PsLockedStatus", 29)                    \
    X(TEZ_Emulation, "TEZ_Emulation", 30)                              \
    X(Init_Low_Level_DLL, "_Init_Low_Level_DLL@0", 31)                 \
    X(Internal_SessionDeallocate, "_Internal_SessionDeallocate@8", 32) \
    X(StreamCopy, "_StreamCopy@28", 33)                                \
    X(TEZ_CloseTask, "_TEZ_CloseTask@8", 34)                           \
    X(TEZ_FindCS2Lit, "_TEZ_FindCS2Lit@24", 35)                        \
    X(TEZ_PsGetindex, "_TEZ_PsGetindex@12", 36)                        \
    X(TEZ_PsGetrowcol, "_TEZ_PsGetrowcol@16", 37)                      \
    X(TEZ_ExtendedError, "TEZ_ExtendedError", 40)                      \
    X(TEZ_PsMapin, "TEZ_PsMapin", 42)                                  \
    X(TEZ_PsMapout, "TEZ_PsMapout", 43)                                \
    X(TEZVB_AddMapEntry, "TEZVB_AddMapEntry", 44)                      \
    X(TEZVB_UpdateList, "TEZVB_UpdateList", 45)                        \
    X(TEZ_LoadMatchList, "TEZ_LoadMatchList", 46)                      \
    X(TEZ_MatchList, "TEZ_MatchList", 47)                              \
    X(TEZ_UnLoadMatchList, "TEZ_UnLoadMatchList", 48)                  \
    X(TEZ_Confirm, "TEZ_Confirm", 49)                                  \
    X(TEZ_PsVerify, "TEZ_PsVerify", 50)                                \
    X(TEZ_FindUserProc, "TEZ_FindUserProc", 51)                        \
    X(TEZQF_GetFormParms, "TEZQF_GetFormParms", 53)                    \
    X(TEZQF_AddFormParms, "TEZQF_AddFormParms", 54)                    \
    X(TEZQF_MatchList, "TEZQF_MatchList", 55)                          \
    X(TEZ_GetEmulatorHandle, "TEZ_GetEmulatorHandle", 56)              \
    X(TEZ_Trace, "TEZ_Trace", 57)                                      \
    X(TEZ_FindTaskTraceHandle, "TEZ_FindTaskTraceHandle", 58)          \
    X(TEZQF_GetMatchEntry, "TEZQF_GetMatchEntry", 59)                  \
    X(TEZ_SetCS2Prefix, "TEZ_SetCS2Prefix", 66)                        \
    X(TEZ_ReSetCS2, "TEZ_ReSetCS2", 67)                                \
    X(GetandVerify_Session, "GetandVerify_Session", 73)                \
    X(TEZ_Yield, "TEZ_Yield", 75)                                      \
    X(UpdatePSifNecessary, "UpdatePSifNecessary", 76)                  \
    X(TEZ_FindCS2Literal, "TEZ_FindCS2Literal", 77)                    \
    X(TEZ_FindUserProcedure, "TEZ_FindUserProcedure", 78)              \
    X(TEZQF_GetProcedureList, "TEZQF_GetProcedureList", 79)            \
    X(TEZQF_GetMapEntry, "TEZQF_GetMapEntry", 80)                      \
    X(TEZ_EndEmulation, "TEZ_EndEmulation", 81)                        \
    X(TEZ_PsCheckMap, "TEZ_PsCheckMap", 82)                            \
    X(TEZ_SetPs, "TEZ_SetPs", 83)                                      \
    X(TEZ_HLLAPI, "TEZ_HLLAPI", 84)                                    \
    X(TEZ_TraceComment, "TEZ_TraceComment", 85)                        \
    X(TEZ_PsUpdate, "TEZ_PsUpdate", 86)                                \
    X(TEZ_EmulatorState, "TEZ_EmulatorState", 87)                      \
    X(wOpenHandle, "wOpenHandle", 88)                                  \
    X(wCloseHandle, "wCloseHandle", 89)                                \
    X(Get_Registry, "Get_Registry", 90)                                \
    X(MsgBox, "MsgBox", 91)

/* The data items TEZ32 exports (by name): X(C name). */
#define TEZ32_DATA_EXPORTS(X) \
    X(g_hTrace)               \
    X(gSilentMode)

/* The functions TEZcom32 exports: X(C name, ordinal).  TEZ32 imports
 * COMM_GetVerType and COMM_TraceInit by their ordinals, all others by name. */
#define TEZCOM32_FUNCTION_EXPORTS(X) \
    X(COMM_GetVerType, 1)            \
    X(COMM_TraceInit, 3)             \
    X(COMM_Init, 0)                  \
    X(COMM_CloseTEZComm, 0)          \
    X(COMM_xhllapi, 0)               \
    X(COMM_TraceEnd, 0)              \
    X(COMM_TraceConfigError, 0)      \
    X(COMM_TraceRecord, 0)           \
    X(COMM_DetailedInfo, 0)          \
    X(COMM_AllocateSession, 0)       \
    X(COMM_ConnectSession, 0)        \
    X(COMM_DeAllocateSession, 0)     \
    X(COMM_IsSessionAvailable, 0)    \
    X(COMM_UpdateSessionTable, 0)    \
    X(COMM_SetParms, 0)              \
    X(COMM_GetPS_Size, 0)            \
    X(COMM_GetPS_Status, 0)          \
    X(COMM_GetEntirePS, 0)           \
    X(COMM_GetStatusline, 0)         \
    X(COMM_GetOIA_Status, 0)         \
    X(COMM_PutString, 0)             \
    X(COMM_IsKeyboardLocked, 0)      \
    X(COMM_SendKey, 0)               \
    X(COMM_GetCursor, 0)             \
    X(COMM_SetCursor, 0)             \
    X(COMM_FindField, 0)             \
    X(COMM_ActivateEmulator, 0)      \
    X(COMM_EmulatorState, 0)         \
    X(COMM_FindEmulatorWindow, 0)    \
    X(COMM_CloseEmulator, 0)         \
    X(TezEmuProc, 0)                 \
    X(TezFrameProc, 0)

/* Ordinal constants: TEZORD_<C name>. */
#define TEZ_ORDINAL_CONSTANT_(sym, exportName, ord) TEZORD_##sym = (ord),
/* Holds the ordinals of two libraries in one enum, and their number ranges overlap:
   TEZORD_TEZ_Open and TEZORD_COMM_TraceInit are both 3. C allows equal enumerators, but a value
   alone does not tell which library it belongs to, and one switch cannot have both as case labels. */
enum TezOrdinal {
    /* Each expanded row ends with its own comma, so the TEZcom32 constants follow the list
       directly; a comma added between them would be a syntax error. X(TEZ_Open, "TEZ_Open", 3)
       becomes TEZORD_TEZ_Open = (3), and the documented name is dropped. */
    TEZ32_FUNCTION_EXPORTS(TEZ_ORDINAL_CONSTANT_) TEZORD_COMM_GetVerType = 1,
    /* The two TEZcom32 constants are written by hand and do not follow TEZCOM32_FUNCTION_EXPORTS:
       a changed ordinal must be changed in both places. The other rows of that list have ordinal 0
       and get no constant. */
    TEZORD_COMM_TraceInit = 3
};
#undef TEZ_ORDINAL_CONSTANT_

/* The same tables as arrays, for tests and tools. */
#define TEZ_EXPORT_ROW_(sym, exportName, ord) {#sym, exportName, (ord)},
/* The lists pass different numbers of arguments (three, two and one), so each needs a row macro of
   its own to fill the same three fields. This one uses the C name twice, as TEZcom32 rows carry no
   separate documented name. */
#define TEZ_COMM_EXPORT_ROW_(sym, ord) {#sym, #sym, (ord)},
/* Data items have no ordinal in their list, so the row stores 0, the mark for an export imported
   by name only. */
#define TEZ_DATA_EXPORT_ROW_(sym) {#sym, #sym, 0},
/* The length comes from the list, so a new row there reaches this array and the enum together. No
   end marker follows the last row; loops need TEZ_ARRAY_COUNT. Being static in a header, the
   arrays exist once per source file that includes it, so compare rows by content, not by address. */
static const TezExport tez32FunctionExports[] = {TEZ32_FUNCTION_EXPORTS(TEZ_EXPORT_ROW_)};
/* Kept apart from the functions because these symbols are variables: an address looked up under
   such a name must not be called. The first row expands to {"g_hTrace", "g_hTrace", 0}. */
static const TezExport tez32DataExports[] = {TEZ32_DATA_EXPORTS(TEZ_DATA_EXPORT_ROW_)};
/* Rows keep the order of the list, with the two numbered exports first (1 and 3) and the rows with
   0 after them, so the table is not sorted by ordinal and a binary search on it would fail. */
static const TezExport tezcom32FunctionExports[] = {
    TEZCOM32_FUNCTION_EXPORTS(TEZ_COMM_EXPORT_ROW_)};
#undef TEZ_EXPORT_ROW_
#undef TEZ_COMM_EXPORT_ROW_
#undef TEZ_DATA_EXPORT_ROW_

/* Works only where the array itself is visible. A function parameter declared as an array is
   really a pointer, and the division then gives a wrong count: with 8-byte pointers a TezExport
   takes 24 bytes, so tez32DataExports gives 48 / 24 = 2, but a pointer to it gives 8 / 24 = 0. The
   result has type size_t. Unlike the row macros it stays defined for the files that include this
   header. */
#define TEZ_ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))

#endif /* TEZ_INTERNAL_TEZ_EXPORTS_H */

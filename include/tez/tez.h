/*
 * tez/tez.h - the API of TEZ32 (libtez32.so).
 *
 * TEZ drives IBM 3270 and 5250 host sessions through a terminal emulator's
 * HLLAPI interface.  An application opens a task (TEZ_Open), allocates one
 * of the emulator's host sessions (TEZ_SessionAllocate), works on its screen
 * (the presentation space) and closes the task again (TEZ_Close).
 *
 * Conventions
 * - Every function is a plain C export with the TEZAPI calling convention.
 * - Integer arguments are 16-bit values; results are 16-bit signed codes
 *   (tez/tez_codes.h): 0 success, positive values results or warnings,
 *   negative values errors.  Nothing is reported by exceptions.
 * - A session handle is the 1-based number of the session in the machine-
 *   wide session table.  Screen positions are 1-based linear indexes, row by
 *   row; rows and columns are 1-based.  A screen of 3564 positions is 132
 *   columns wide, every other size 80.
 * - The library owns every record and buffer it allocates; callers provide
 *   the buffers for results.
 * - Messages go through MsgBox, which shows nothing when the "SilentMode"
 *   setting is not "OFF".
 *
 * - A few functions have decorated export names in the 32-bit Windows
 *   build (e.g. "_TEZ_CloseTask@8"); their C names drop the decoration and
 *   are the names exported here (TEZ_CloseTask).
 *
 * Each function's number in the trace file is given as "Trace".
 */
#ifndef TEZ_TEZ_H
#define TEZ_TEZ_H

#include <stdint.h>

#include "tez/tez_codes.h"
#include "tez/tez_numbers.h"
#include "tez/tez_types.h"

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
 * holds defaultValue.  Ordinal 90.
 */
TEZ_PUBLIC int16_t TEZAPI Get_Registry(const char* key, const char* subkey,
                                       const char* valueName, char* buffer,
                                       const char* defaultValue);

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

/* ====================================================== task control */

/*
 * TEZ_Open - open the library for this process (task).
 *
 * Starts tracing when the "Trace" setting is "ON", reads the settings and
 * starts the emulator link driver, which lists the emulator's host sessions
 * the first time on the machine.
 *
 * Returns TEZ_OK, TEZ_ALREADY_OPEN, or the driver's start-up code
 * (TEZ_ERR_HLLAPI, TEZ_ERR_VENDOR_DLL, TEZ_ERR_VENDOR_ENTRY,
 * TEZ_ERR_TABLE_FULL); the library then stays closed.  TEZ_ERR_NO_MEMORY
 * when the machine-wide session table could not be created or mapped when
 * the library was loaded.  Ordinal 3, trace 3.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_Open(void);

/*
 * TEZ_Close - close the task: TEZ_CloseTask(flags, 0) after writing its own
 * trace record.
 *
 * flags: bit 0 = end an emulation in progress instead of refusing.
 *
 * Returns as TEZ_CloseTask.  Ordinal 4, trace 4.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_Close(uint16_t flags);

/*
 * TEZ_CloseTask - deallocate every session this process owns, close the
 * driver and the trace file.  Its 32-bit Windows export is "_TEZ_CloseTask@8".
 *
 * flags:    bit 0 = end emulation first where a session is in emulation.
 * reserved: pass 0.
 *
 * Returns TEZ_OK, TEZ_ERR_NOT_OPEN, or TEZ_ERR_SESSION_RESERVED /
 * TEZ_ERR_EMULATION_STATE from a deallocation; with these two the library
 * stays open and the remaining sessions stay allocated.  Ordinal 34.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_CloseTask(uint16_t flags, uint16_t reserved);

/*
 * Init_Low_Level_DLL - read the settings "BuildAttrTable" and "SilentMode".
 * Its 32-bit Windows export is "_Init_Low_Level_DLL@0".  Always returns
 * TEZ_OK.  Ordinal 31.
 */
TEZ_PUBLIC int16_t TEZAPI Init_Low_Level_DLL(void);

/* ===================================================== trace control */

/* The open trace file's handle, 0 while tracing is off.  Exported data;
 * the driver writes its records to the same file. */
TEZ_PUBLIC extern uint32_t g_hTrace;

/*
 * TEZ_FindTaskTraceHandle - the trace file handle (g_hTrace); both
 * arguments are ignored.  Ordinal 58.
 */
TEZ_PUBLIC uint32_t TEZAPI TEZ_FindTaskTraceHandle(uint32_t a, uint32_t b);

/*
 * TEZ_Trace - switch tracing on or off.
 *
 * flags: 0 = start when the "Trace" setting is "ON"; bit 0 = start anyway;
 *        bit 1 = stop (wins over bit 0).
 *
 * The trace file is the "TraceDir" setting (default "teztrce.out"); each
 * start appends to it.  Returns TEZ_OK (also when already on or off),
 * TEZ_TRACE_PARTIAL (API records only: the driver's filter file
 * "TEZTRACE.CFG" is missing or wrong), TEZ_ERR_BAD_OPTION,
 * TEZ_ERR_FILE_OPEN.  Ordinal 57, trace 57.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_Trace(uint16_t flags);

/*
 * TEZ_TraceComment - write text (without its zero byte) into the trace as
 * record 85 while tracing is on.  Always returns TEZ_OK.  Ordinal 85.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_TraceComment(const char* text);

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

/* ========================================================== sessions */

/* Allocation modes of TEZ_SessionAllocate. */
#define TEZ_ALLOCATE_FIRST_FREE 0
#define TEZ_ALLOCATE_SHORT_NAME 1
#define TEZ_ALLOCATE_LONG_NAME 2

/* Gate kinds of GetandVerify_Session. */
#define TEZ_GATE_PLAIN 0            /* check handle, record and owner */
#define TEZ_GATE_NOT_RESERVED 1     /* also refuse a Reserved session */
#define TEZ_GATE_RESERVED 2         /* require a Reserved session (also 4) */
#define TEZ_GATE_ANY_OWNER 3        /* do not check the owner */

/*
 * TEZ_SessionAllocate - reserve a host session for this task.
 *
 * handleOut: receives the handle (also when a later step fails).
 * mode:      0 = the first free host session that connects;
 *            1 = the session whose short name is name[0] (NULL: a blank);
 *            2 = the session whose long name equals name exactly (the
 *                32-character blank-padded form).
 *
 * Loads the session's screen.  Returns TEZ_OK, TEZ_ERR_NOT_OPEN,
 * TEZ_ERR_BAD_MODE, TEZ_ERR_NO_SESSION, TEZ_ERR_NO_SHORT_NAME,
 * TEZ_ERR_NO_LONG_NAME, TEZ_ERR_NO_MEMORY or a driver code.  Ordinal 5,
 * trace 5.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_SessionAllocate(int16_t* handleOut, uint16_t mode,
                                              const char* name);

/*
 * TEZ_SessionDeallocate - free a session: Internal_SessionDeallocate(handle,
 * 0).  Ordinal 6, trace 6.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_SessionDeallocate(int16_t handle);

/*
 * Internal_SessionDeallocate - free a session of this task.  Its 32-bit Windows export is
 * "_Internal_SessionDeallocate@8".
 *
 * flags: bit 0 = end emulation first when the session is in emulation.
 *
 * Returns the driver's detach code (the session is freed even when that
 * failed), TEZ_ERR_EMULATION_STATE (in emulation; nothing changed) or a
 * gate code.  Ordinal 32, trace 6.
 */
TEZ_PUBLIC int16_t TEZAPI Internal_SessionDeallocate(int16_t handle, uint16_t flags);

/*
 * TEZ_SessionQuery - describe a session.
 *
 * handle:    a session of this task; or 0 to select by shortName, where a
 *            blank means handle 1 (no screen refresh then).
 * shortName: session letter, used with handle 0.
 * info:      receives the 39-byte SessionInfo.
 *
 * Returns TEZ_OK, TEZ_ERR_NO_SHORT_NAME, TEZ_ERR_NOT_ALLOCATED or a gate or
 * refresh code.  Ordinal 7, trace 7.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_SessionQuery(int16_t handle, char shortName, SessionInfo* info);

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

/* ============================================== presentation-space cache */

/*
 * UpdatePSifNecessary - make a record's cached screen, field table and
 * cursor current (one host-update query while nothing changed).
 *
 * Returns TEZ_OK, TEZ_ERR_NO_MEMORY, or a driver code (TEZ_ERR_HLLAPI also
 * for a cursor position below 1).  Ordinal 76.
 */
TEZ_PUBLIC int16_t TEZAPI UpdatePSifNecessary(SessionRecord* record);

/*
 * TEZ_PsUpdate - ask whether the cached screen must be reloaded.
 *
 * flags: bit 0 = force a reload at the next use.
 *
 * Returns 1 (TEZ_WAIT_READY) when a reload is pending, 0 when the cache is
 * current, or an error code.  Copies nothing.  Ordinal 86, trace 7.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsUpdate(int16_t handle, uint16_t flags);

/*
 * TEZ_SetPs - replace the cached screen with length bytes of data (at most
 * 3564 are taken) and rebuild the field table; the screen size follows the
 * length.  Returns TEZ_OK, TEZ_ERR_NO_MEMORY or a gate code.  Ordinal 83,
 * trace 43.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_SetPs(int16_t handle, const void* data, uint16_t length);

/*
 * TEZ_PsGetrowcol - row and column of a screen index.  Its 32-bit Windows export is
 * "_TEZ_PsGetrowcol@16".
 *
 * psSize: the screen size (selects the width).
 *
 * Returns TEZ_OK or TEZ_ERR_BAD_POSITION (index below 1 or above psSize).
 * Ordinal 37.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsGetrowcol(uint16_t psSize, int16_t index, uint16_t* rowOut,
                                          uint16_t* colOut);

/*
 * TEZ_PsGetindex - screen index of a row and column.  Its 32-bit Windows export is
 * "_TEZ_PsGetindex@12".
 *
 * Returns the index (1 or more) or TEZ_ERR_BAD_ROWCOL.  Ordinal 36.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsGetindex(uint16_t psSize, uint16_t row, uint16_t col);

/* ==================================================== scan and match */

/* Search options of TEZ_BuffScan, TEZ_ScanExtended, TEZ_PsScan and
 * TEZ_PsMatch; bits not listed are ignored. */
#define TEZ_SCAN_IGNORE_CASE 0x01   /* A-Z compare as a-z, in text and buffer */
#define TEZ_SCAN_BLANK_IS_NUL 0x02  /* a blank and a NUL count as equal */
#define TEZ_SCAN_ANCHORED 0x04      /* only the start position is tried */
#define TEZ_SCAN_STOP_FOUND 0x20    /* TEZ_ScanExtended: stop at the first item found */
#define TEZ_SCAN_STOP_MISSING 0x40  /* TEZ_ScanExtended: stop at the first item not found */

/*
 * TEZ_BuffScan - find a text in a buffer.
 *
 * buffer, bufferLength: the bytes to search; positions are 1-based.
 * text, textLength:     the text (not zero-terminated; NULL only with
 *                       length 0).  An empty text matches at the start.
 * startInOut:           in: the position where the search begins; out,
 *                       when found: the offset of the match counted from
 *                       there (1 = at the start position itself).
 * options:              TEZ_SCAN_IGNORE_CASE, TEZ_SCAN_BLANK_IS_NUL,
 *                       TEZ_SCAN_ANCHORED.
 *
 * Returns TEZ_FOUND, TEZ_NOT_FOUND (*startInOut unchanged),
 * TEZ_ERR_SCAN_LENGTH (the text is longer than the rest of the buffer
 * from the start, or the start is 0; nothing is read) or
 * TEZ_ERR_NULL_ARGUMENT.  Ordinal 13, not traced.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_BuffScan(const void* buffer, uint16_t bufferLength, const char* text,
                                       uint16_t textLength, uint16_t* startInOut, uint16_t options);

/*
 * TEZ_ScanExtended - find each text of a list in a buffer.
 *
 * list:    ItemCount items; each is searched for from its StartIndex (to
 *          the end of the buffer, or only at StartIndex with
 *          TEZ_SCAN_ANCHORED).  The call sets FoundCount and each item's
 *          FoundIndex (the buffer position of the match, 0 when not found
 *          or when the text does not fit after StartIndex).
 * options: those of TEZ_BuffScan, and TEZ_SCAN_STOP_FOUND (return
 *          TEZ_FOUND at the first item found) or TEZ_SCAN_STOP_MISSING
 *          (return TEZ_NOT_FOUND at the first item not found); the items
 *          after the one where the search stopped keep their FoundIndex.
 *
 * Returns TEZ_FOUND when FoundCount is above 0, else TEZ_NOT_FOUND;
 * TEZ_ERR_NULL_ARGUMENT for a null buffer, list, Items or item Text (with
 * a length), before anything is changed.  Ordinal 12, not traced.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_ScanExtended(const void* buffer, uint16_t bufferLength,
                                           ScanList* list, uint16_t options);

/* ====================================================== CS2 literals */

/*
 * TEZ_FindCS2Lit - find the CS2 literal in a screen copy: a protected field
 * starting with prefix (1 to 8 characters, case ignored) that is followed
 * by a short unprotected answer field or by the marker "DFSDF2".  Its
 * 32-bit Windows export is "_TEZ_FindCS2Lit@24".
 *
 * screen, screenLength: the screen copy.
 * fields, fieldCount:   its field table.
 * result:               receives the literal's place.
 *
 * Returns TEZ_OK or TEZ_NOT_FOUND.  Ordinal 35.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_FindCS2Lit(const void* screen, uint16_t screenLength,
                                         const FieldEntry* fields, uint16_t fieldCount,
                                         const char* prefix, Cs2Result* result);

/* ================================================== later families
 *
 * The declarations of the families below are added here as they are built:
 * emulator control and utilities, cursor and status line, scan and match,
 * waits, keys, data and stream transfer, fields, screen maps, the other
 * CS2 calls, match lists, map entries and form parameters, user procedures.
 */

/* ======================================================== match lists
 *
 * A match-list file names the screens an application knows: for each
 * entry an 8-character name and up to 8 texts with the screen index at
 * which each must stand, and (after TEZVB_UpdateList) the screen's map and
 * form parameters.  A loaded list is a movable memory block of the platform
 * whose handle the application keeps; the addresses the calls hand out
 * stay valid until the list is unloaded.  A list handle that this process
 * did not load, or has unloaded, gives TEZ_ERR_BAD_HANDLE.
 */

/* Options of TEZ_LoadMatchList. */
#define TEZ_LIST_TABLE1 0x01      /* load the maps (table 1) */
#define TEZ_LIST_TABLE2 0x02      /* load the maps and the form parameters */
#define TEZ_LIST_PROCEDURES 0x03  /* both bits: also the user procedures */
/* Option of TEZ_MatchList: dataOut receives the form parameters' address. */
#define TEZ_MATCH_FORM_DATA 0x08
/* Option of TEZQF_GetMatchEntry and TEZQF_GetMapEntry: select by name. */
#define TEZ_ENTRY_BY_NAME 0x01

/*
 * TEZ_LoadMatchList - load a match-list file (versions 0 to 2).
 *
 * fileName:      the file (relative names from the current directory).
 * listHandleOut: receives the list handle, also when loading a table
 *                later runs out of memory (release it with
 *                TEZ_UnLoadMatchList).
 * options:       TEZ_LIST_* bits.
 *
 * Counts, sizes and offsets in the file are checked against the file; a
 * damaged or short text part ends the reading of entries (those read stay
 * usable), a damaged table or procedure block is not loaded or is cut
 * at the first bad offset.  The procedure tables of the list loaded last
 * with them become the process's current ones (TEZ_FindUserProc).
 *
 * Returns the number of entries read, TEZ_ERR_LIST_FILE (it does not
 * open), TEZ_ERR_NO_MEMORY or TEZ_ERR_NULL_ARGUMENT.  Ordinal 46, trace 46
 * (no session, the file name as data).
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_LoadMatchList(const char* fileName, uint32_t* listHandleOut,
                                            uint16_t options);

/*
 * TEZ_UnLoadMatchList - release a loaded list with its tables; clears the
 * current procedure tables when they are this list's.  Sets *listHandleInOut
 * to 0.  Returns TEZ_OK, TEZ_ERR_BAD_HANDLE (0 or not a loaded list) or
 * TEZ_ERR_NULL_ARGUMENT.  Ordinal 48.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_UnLoadMatchList(uint32_t* listHandleInOut);

/*
 * TEZ_MatchList - which entry of a list is on a session's screen.
 *
 * dataOut:  optional; receives the matching entry's map (a ScreenMap that
 *           TEZ_PsMapin and TEZ_PsMapout take) when table 1 is loaded, or
 *           with TEZ_MATCH_FORM_DATA its form-parameter record when table
 *           2 is loaded; null for an entry without one.
 * nameOut:  receives the address of the entry's name (8 characters, zero).
 *
 * An entry matches when each of its texts stands at its index (letter case
 * significant, blank equal to NUL); an entry without texts never matches.
 * On a session in the Reserved state the screen's name comes from the
 * companion library "tez2.dll" (entry "TEZ_Receive") instead and is
 * compared with the entries' names, letter case ignored.
 *
 * Returns the matching entry's 1-based number, 0 when none matches,
 * TEZ_ERR_CS2_LITERAL (the screen shows an entry's CS2 literal with one
 * character changed), TEZ_ERR_NULL_ARGUMENT, TEZ_ERR_BAD_HANDLE (list), or
 * a gate or refresh code.  Ordinal 47, trace 47.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_MatchList(int16_t handle, uint32_t list, void** dataOut,
                                        char** nameOut, uint16_t options);

/*
 * TEZQF_MatchList - TEZ_MatchList with copies: nameOut (9 bytes) receives
 * the name with its zero, or 8 blanks and a zero when nothing matched;
 * formOut (optional) receives the entry's form parameters when it has
 * them.  Returns as TEZ_MatchList.  Ordinal 55.
 */
TEZ_PUBLIC int16_t TEZAPI TEZQF_MatchList(int16_t handle, uint32_t list, char* nameOut,
                                          FormParms* formOut, uint16_t options);

/*
 * TEZQF_GetMatchEntry - an entry's name and form parameters.
 *
 * With TEZ_ENTRY_BY_NAME, name (8 bytes, case ignored) selects the entry;
 * otherwise entryNumber (1 to N) does and name (9 bytes) receives its name.
 * formOut receives the form parameters when table 2 is loaded and the
 * entry has them.  Returns TEZ_OK, TEZ_NOT_FOUND (no entry of that name),
 * TEZ_ERR_BAD_POSITION (number out of range), TEZ_ERR_BAD_HANDLE or
 * TEZ_ERR_NULL_ARGUMENT.  Ordinal 59.
 */
TEZ_PUBLIC int16_t TEZAPI TEZQF_GetMatchEntry(uint32_t list, int16_t entryNumber, char* name,
                                              FormParms* formOut, uint16_t options);

/* ================================== map entries and form parameters
 *
 * A form file holds a screen picture (the library reads only its 4-byte
 * model marker "MOD3", "MOD4", "MOD5" or another), the screen's map and a
 * form-parameter record.  `file` is a platform file handle that the caller
 * opened with the access the call needs.
 */

/*
 * TEZVB_AddMapEntry - append a map record to a form file.
 *
 * type "C": the map's count word (row = the number of entries that
 * follow); col becomes the column count of the entries after it (80 at
 * process start).  Any other type: a MapEntry at (row - 1) x columns + col
 * with MapFlags the low byte of flags, plus TEZ_MAP_DATA_AREA for type "D".
 *
 * Returns TEZ_OK or TEZ_ERR_WRITE.  Ordinal 44.
 */
TEZ_PUBLIC int16_t TEZAPI TEZVB_AddMapEntry(uint32_t file, char type, uint16_t row, uint16_t col,
                                            uint16_t length, uint16_t flags);

/*
 * TEZQF_AddFormParms - append a form-parameter record to a form file: the
 * 16 values as bytes, the 7 texts without their trailing blanks.
 * Returns TEZ_OK, 1 (parms null), TEZ_ERR_FORM_FILE (the file cannot be
 * positioned), TEZ_ERR_WRITE or TEZ_ERR_NO_MEMORY.  Ordinal 54.
 */
TEZ_PUBLIC int16_t TEZAPI TEZQF_AddFormParms(uint32_t file, const FormParms* parms);

/*
 * TEZQF_GetFormParms - read a form file's parameters (the record after its
 * map) into parms: texts blank-padded, values widened.  Returns TEZ_OK, 1
 * (parms null), TEZ_ERR_FORM_FILE (the map or the record cannot be read)
 * or TEZ_ERR_NO_MEMORY.  Ordinal 53.
 */
TEZ_PUBLIC int16_t TEZAPI TEZQF_GetFormParms(uint32_t file, FormParms* parms);

/*
 * TEZVB_UpdateList - add the table tail to a match-list file whose text
 * part is complete: for each entry the map-in and map-out entries of its
 * form file's map and the form's parameters (a form file that does not
 * open gives an empty map and none), the two offset tables and the 32-byte
 * trailer; marks the file "V02".  Run it once per file.  Returns TEZ_OK,
 * TEZ_ERR_LIST_FILE (it does not open), TEZ_ERR_WRITE, TEZ_ERR_NO_MEMORY or
 * TEZ_ERR_NULL_ARGUMENT.  Ordinal 45.
 */
TEZ_PUBLIC int16_t TEZAPI TEZVB_UpdateList(const char* fileName);

/*
 * TEZQF_GetMapEntry - an entry's map in a loaded list.
 *
 * Selects as TEZQF_GetMatchEntry; by number, name (optional, 9 bytes)
 * receives the entry's name.  mapOut (optional) receives the map's address
 * when table 1 is loaded (null for an entry whose map was damaged).
 * Returns the entry's number, TEZ_NOT_FOUND, TEZ_ERR_BAD_POSITION,
 * TEZ_ERR_BAD_HANDLE or TEZ_ERR_NULL_ARGUMENT (by name without a name).
 * Ordinal 80.
 */
TEZ_PUBLIC int16_t TEZAPI TEZQF_GetMapEntry(uint32_t list, int16_t entryNumber, char* name,
                                            ScreenMap** mapOut, uint16_t options);

/* ==================================================== user procedures */

/*
 * TEZ_FindUserProc - the number of a user procedure (name zero-terminated,
 * letter case ignored) in the current procedure tables (those of the list
 * loaded last with TEZ_LIST_PROCEDURES).  Returns the number, 0 when the
 * name is not there, TEZ_ERR_NO_PROCEDURES (no tables, or no buckets) or
 * TEZ_ERR_NULL_ARGUMENT.  Ordinal 51.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_FindUserProc(const char* name);

/*
 * TEZ_FindUserProcedure - the same in a given list's own tables; also
 * TEZ_ERR_BAD_HANDLE.  Ordinal 78.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_FindUserProcedure(uint32_t list, const char* name);

/*
 * TEZQF_GetProcedureList - the list's procedure records: *listOut the
 * address of the data block's second byte (records of u16 number, name
 * length, name), *countOut the number of procedures; 0 and null when the
 * list has none.  Returns TEZ_OK, TEZ_ERR_BAD_HANDLE or
 * TEZ_ERR_NULL_ARGUMENT.  Ordinal 79.
 */
TEZ_PUBLIC int16_t TEZAPI TEZQF_GetProcedureList(uint32_t list, const void** listOut,
                                                 uint16_t* countOut);

TEZ_EXTERN_C_END

#endif /* TEZ_TEZ_H */

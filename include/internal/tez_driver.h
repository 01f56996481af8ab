/* Private to TEZ: not installed, not for applications.
 *
 * internal/tez_driver.h - the interface of the emulator link driver TEZcom32
 * (tezcom32.dll), as TEZ32 calls it.
 *
 * The driver binds the emulator vendor's HLLAPI library, passes every HLLAPI
 * request through one gateway (traced while tracing is on), keeps the shared
 * session table filled and does the screen primitives.  It allocates nothing
 * that crosses the boundary: it writes the driver fields of the records it
 * is given.  Results are 16-bit signed codes of tez/tez_codes.h; an HLLAPI
 * failure is stored as the record's extended error (ErrRoutine with a
 * TEZ_ROUTINE_* number, ErrFunction, ErrCode), shown in the "TEZ ERROR - 101"
 * box and answered with TEZ_ERR_HLLAPI.
 *
 * The driver gets Get_Registry, MsgBox and g_hTrace from TEZ32
 * (tez/tez_compat.h).
 */
#ifndef TEZ_INTERNAL_TEZ_DRIVER_H
#define TEZ_INTERNAL_TEZ_DRIVER_H

#include <stdint.h>

#include "internal/hllapi.h"
#include "internal/tez_exports.h"
#include "internal/tez_records.h"
#include "internal/trace_format.h"
#include "tez/tez_codes.h"
#include "tez/tez_compat.h"
#include "tez/tez_types.h"

TEZ_EXTERN_C_BEGIN

/* A SessionRecord where a call takes a SharedSessionEntry: the record's
 * first 54 bytes have the entry's layout. */
static inline SharedSessionEntry* TezRecordAsEntry(SessionRecord* record) {
    return (SharedSessionEntry*)(void*)record;
}

/* ============================================ start-up and the gateway */

/*
 * COMM_Init - bind the configured emulator and, while the shared table's
 * Initialized is 0, list its host sessions into the shared table from entry
 * SessionCount + 1 on (raising SessionCount; Initialized is left alone).
 *
 * shared:   the machine-wide table.
 * sessions: this process's table, kept for the emulator window procedure.
 *
 * Returns TEZ_OK, TEZ_ERR_HLLAPI (unsupported kind, missing library name,
 * HLLAPI failure; stored in shared entry 1), TEZ_ERR_VENDOR_DLL,
 * TEZ_ERR_VENDOR_ENTRY or TEZ_ERR_TABLE_FULL.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_Init(SharedSessionTable* shared, SessionTable* sessions);

/*
 * COMM_CloseTEZComm - end this process's use of the emulator (Reset System,
 * WinHLLAPI clean-up).
 *
 * scratch: a zeroed record that receives the extended error of a failure.
 *
 * Returns TEZ_OK or TEZ_ERR_HLLAPI.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_CloseTEZComm(SessionRecord* scratch);

/*
 * COMM_xhllapi - call the HLLAPI entry point with the caller's own buffers.
 *
 * session:    the session's record, or NULL (no reconnect after a file
 *             transfer then).
 * function:   HLLAPI function number (16 bits in a 32-bit argument).
 * data:       data buffer.
 * length:     the length word, in and out.
 * returnCode: the return-code word, in and out.
 */
TEZ_PUBLIC void TEZAPI COMM_xhllapi(SessionRecord* session, uint32_t function, char* data,
                                    uint16_t* length, uint16_t* returnCode);

/*
 * COMM_GetVerType - fill the driver part of VersionInfo: 5, 0, the emulator
 * kind and the date text "11-Mar-97".  Returns TEZ_OK.  Ordinal 1.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_GetVerType(DriverVersion* out);

/* ======================================================= call tracing */

/*
 * COMM_TraceInit - read the filter file and switch HLLAPI call tracing on.
 *
 * processId:   the calling process.
 * cfgPath:     path of "TEZTRACE.CFG".
 * traceFile:   the trace file just opened (receives the 160-byte header).
 * writeHeader: non-zero when that file was empty.
 *
 * Returns 0 (tracing on) or -1 (off: the filter file is missing or wrong;
 * the default header is still written for a missing file).  Ordinal 3.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_TraceInit(uint32_t processId, const char* cfgPath,
                                         uint32_t traceFile, int32_t writeHeader);

/* COMM_TraceEnd - switch call tracing off once.  Returns 0. */
TEZ_PUBLIC int16_t TEZAPI COMM_TraceEnd(void);

/*
 * COMM_TraceConfigError - why the last COMM_TraceInit did not switch call
 * tracing on because of its filter file (TEZ_Trace answered
 * TEZ_TRACE_PARTIAL): one of "Invalid keyword", "Function # < 0 or >
 * 65535", "Too many special functions", "Invalid Option: " with the first
 * 10 characters of the word, "Required parameter missing", "Invalid parm",
 * "DataLimit < 80 or > 3440".  Empty when that start had no configuration
 * error (also when the filter file was missing); each COMM_TraceInit
 * clears it first.
 *
 * buffer: receives the text, zero-terminated, cut to fit size (NULL or
 *         size 0: nothing is copied).
 *
 * Returns the length of the whole text (0 = no configuration error).
 */
TEZ_PUBLIC int16_t TEZAPI COMM_TraceConfigError(char* buffer, uint16_t size);

/*
 * COMM_TraceRecord - write one record of the library (an API record) to
 * the trace file g_hTrace through the driver's record writer, which writes
 * every record, the driver's own too: header and data in one write, whole
 * or not at all, flushed as "TraceFlush" says, after a header block when
 * the file was emptied under it (log rotation).
 *
 * record: the 15-byte header; DataLen bytes of data follow at data.
 *
 * Returns 0, or -1 when the record was not written (tracing is off, or the
 * write failed: the first failure of a run shows a box).
 */
TEZ_PUBLIC int16_t TEZAPI COMM_TraceRecord(const TraceRecordHeader* record, const void* data);

/*
 * COMM_DetailedInfo - diagnostics text: the search path and where TEZ32 and
 * TEZcom32 were loaded from.
 *
 * Writes min(size, text length) characters, zero-filling the rest of the
 * buffer; no terminating zero when the text is longer.  Returns the count.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_DetailedInfo(char* buffer, uint16_t size);

/* ====================================================== session list */

/*
 * COMM_AllocateSession - attach a session: connect and start host
 * notification.  Returns TEZ_OK or TEZ_ERR_HLLAPI.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_AllocateSession(SessionRecord* record);

/*
 * COMM_ConnectSession - connect the emulator link to the entry's ShortName.
 *
 * record: a shared entry, or a session record (TezRecordAsEntry); a failure
 *         is stored in its ConnectErr* words.
 *
 * Returns TEZ_OK (also when busy: ConnectBusy = 1) or TEZ_ERR_HLLAPI.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_ConnectSession(SharedSessionEntry* record);

/*
 * COMM_DeAllocateSession - detach a session: stop host notification and
 * disconnect.  Returns TEZ_OK or TEZ_ERR_HLLAPI.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_DeAllocateSession(SessionRecord* record);

/* COMM_IsSessionAvailable - 1 when a connect to the session succeeds, else
 * 0. */
TEZ_PUBLIC int16_t TEZAPI COMM_IsSessionAvailable(SessionRecord* record);

/*
 * COMM_UpdateSessionTable - add entries for host sessions started since the
 * table was filled (existing entries are left as they are).  Returns TEZ_OK,
 * TEZ_ERR_HLLAPI or TEZ_ERR_TABLE_FULL.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_UpdateSessionTable(SharedSessionTable* table);

/* COMM_SetParms - no effect; returns 0. */
TEZ_PUBLIC int16_t TEZAPI COMM_SetParms(uint32_t parms);

/* ================================================= screen primitives */

/* COMM_GetPS_Size - rows times columns of the session; 1920 when the
 * emulator does not tell. */
TEZ_PUBLIC int16_t TEZAPI COMM_GetPS_Size(SessionRecord* record);

/*
 * COMM_GetPS_Status - has the host changed the screen since the last query?
 *
 * status: 0 no update, bit 0 = presentation space, bit 1 = OIA updated.
 *
 * Returns TEZ_OK or TEZ_ERR_HLLAPI.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_GetPS_Status(SessionRecord* record, uint16_t* status);

/*
 * COMM_GetEntirePS - copy the whole screen, attribute bytes included.
 *
 * size: in: the buffer size; out: the screen size.
 *
 * Returns TEZ_OK, TEZ_ERR_PS_BUFFER (buffer smaller than the screen; size
 * unchanged) or TEZ_ERR_HLLAPI.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_GetEntirePS(void* buffer, uint16_t* size, SessionRecord* record);

/*
 * COMM_GetStatusline - the status line: min(length, 80) bytes of the status
 * line translated to display characters, then the OIA bytes that follow
 * unchanged.  Returns TEZ_OK or TEZ_ERR_HLLAPI.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_GetStatusline(char* buffer, uint16_t length, SessionRecord* record);

/*
 * COMM_GetOIA_Status - input-inhibit state of the session.
 *
 * inhibited: non-zero while input is inhibited.
 * status:    the decoded OIA status number.
 *
 * Returns TEZ_OK or TEZ_ERR_HLLAPI.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_GetOIA_Status(SessionRecord* record, uint8_t* inhibited,
                                             uint16_t* status);

/*
 * COMM_PutString - write length bytes of data at a screen position.
 *
 * attributePosition: the target field's attribute index (not read).
 *
 * Returns TEZ_OK or TEZ_ERR_HLLAPI.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_PutString(const void* data, uint16_t length, uint16_t position,
                                         uint32_t attributePosition, SessionRecord* record);

/*
 * COMM_SendKey - send a key of the driver's key table (0 to 61), or with
 * key 127 the caller's own keystroke text.  Attention keys are paced and
 * the host is watched for taking them.
 *
 * Returns TEZ_OK, TEZ_ERR_HLLAPI, TEZ_ERR_BUSY (keyboard locked),
 * TEZ_ERR_BAD_KEY or TEZ_ERR_KEY_RETRY (ten sends rejected).
 */
TEZ_PUBLIC int16_t TEZAPI COMM_SendKey(uint16_t key, const char* text, uint16_t textLength,
                                       SessionRecord* record);

/* COMM_IsKeyboardLocked - 1 locked, 0 free. */
TEZ_PUBLIC int16_t TEZAPI COMM_IsKeyboardLocked(SessionRecord* record);

/* COMM_GetCursor - the cursor index (1 or more), or 0 after a failure
 * report. */
TEZ_PUBLIC int16_t TEZAPI COMM_GetCursor(SessionRecord* record);

/*
 * COMM_SetCursor - move the cursor.  Returns TEZ_OK, TEZ_ERR_BUSY,
 * TEZ_ERR_BAD_POSITION or TEZ_ERR_HLLAPI.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_SetCursor(uint16_t position, SessionRecord* record);

/*
 * COMM_FindField - the emulator's find-field service.
 *
 * code:     two characters, "T " (the field holding the position) or "N "
 *           (the next field).
 * position: in: the position; out: the field's first data position.
 *
 * Returns 0, 53 or 54 (found), 5 (the screen has no fields) or
 * TEZ_ERR_HLLAPI.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_FindField(SessionRecord* record, const char* code,
                                         uint16_t* position);

/* ============================================ emulator window hand-over */

/* EmulationOptions bits: any non-zero value turns keystroke interception
 * on.  TEZ_Emulation sets TEZ_EMULATION_OPTIONS_KEYS (141) or 0. */
#define TEZ_EMULATION_ATTENTION_ONLY 0x01 /* intercept attention keys only, else all */
#define TEZ_EMULATION_PASS_KEY_ON 0x02    /* send the intercepted key on to the host */
#define TEZ_EMULATION_RESTORE_FOCUS 0x08  /* give the focus back after a key */
#define TEZ_EMULATION_OPTIONS_KEYS 141    /* 0x80 | 0x08 | 0x04 | 0x01 */

/*
 * COMM_ActivateEmulator - hand the session's emulator window to the user.
 *
 * Remembers the focus window and the window's status word, brings the
 * window up (status 0x1080, restore and activate), starts keystroke
 * interception when EmulationOptions is not 0 (option 'D' with bit 0x01,
 * else 'L'; an answer 4, pending, is repeated while waiting), sets
 * EmulatorWindow to the hand-over token 0x7777 and ReturnCommand to 27655,
 * and waits, dispatching the thread's window messages, until
 * EmulatorWindow is 0 (TEZ_EndEmulation) or an intercepted key arrives.
 * A key is accepted (Post Intercept Status 'A'); EmulationKey receives its
 * key-table index (TEZ_ERR_BAD_KEY when it is not in the table); with
 * bit 0x02 it is sent on to the host, with bit 0x08 the focus goes back.
 * When the application ends the hand-over the focus and the window status
 * are restored and EmulationKey is 0.
 *
 * record: the session's record (must stay valid until the call returns).
 *
 * Returns TEZ_OK (ended by the application), TEZ_EMULATION_KEY (ended by a
 * key), TEZ_ERR_HLLAPI (Start Keystroke Intercept failed: extended error
 * 17, 50, code; the window status is not restored) or
 * TEZ_ERR_NULL_ARGUMENT.
 */
TEZ_PUBLIC int16_t TEZAPI COMM_ActivateEmulator(SessionRecord* record);

/*
 * COMM_EmulatorState - set or query the session window's status word
 * through the emulator's window services (connect 101, Window Status 104,
 * disconnect 102).  The word's bits are the emulator's (show 0x0008, hide
 * 0x0010, activate 0x0080, minimise 0x0400, maximise 0x0800, restore
 * 0x1000).
 *
 * name:  the session's short name.
 * mode:  1 = set the status from *state; any other value queries it into
 *        *state.
 *
 * Returns TEZ_OK, TEZ_ERR_WINDOW_SERVICES (a step failed; no box, no
 * extended error) or TEZ_ERR_NULL_ARGUMENT (state is NULL).
 */
TEZ_PUBLIC int16_t TEZAPI COMM_EmulatorState(char name, uint16_t mode, uint16_t* state);

/*
 * COMM_FindEmulatorWindow - the session window of a short name, found in
 * the way of the emulator kind: window services (kinds 1 and 5), the MDI
 * frame and a window name set through Change PS Window Name (kind 2), the
 * emulator's window functions 1002 and 1000 (kind 3), function 16 (kind
 * 4), none (kinds 11 and 12), else a top-level window of class WndClass
 * (kinds 6 to 9 have default classes; kinds 0 and 10 find nothing without
 * one) with a child whose title holds WndTitle, its first '?' replaced by
 * the name in upper case.
 *
 * frame: receives the top-level window (0 when not found); may be NULL.
 *
 * Returns the window handle, or 0 when not found.
 */
TEZ_PUBLIC uint32_t TEZAPI COMM_FindEmulatorWindow(char name, uint32_t* frame);

/* COMM_CloseEmulator - returns at once (0). */
TEZ_PUBLIC int16_t TEZAPI COMM_CloseEmulator(SessionRecord* record);

/*
 * The window procedures the driver exports for an application to install
 * (the driver installs them nowhere).  TezEmuProc serves the window whose
 * handle is a record's EmulatorWindow: WM_DESTROY and the commands 27654 and
 * ReturnCommand (WM_COMMAND, WM_SYSCOMMAND) call COMM_CloseEmulator; the
 * rest goes to the record's SavedWindowProc (or the default procedure); 0
 * for a window of no record.  TezFrameProc serves an MDI frame: on
 * WM_DESTROY and command 27654 it sends command 27654 to the active child
 * of the last "MDIClient" window the window search met.
 */
TEZ_PUBLIC intptr_t TEZAPI TezEmuProc(uint32_t window, uint32_t message, uintptr_t wParam,
                                      intptr_t lParam);
TEZ_PUBLIC intptr_t TEZAPI TezFrameProc(uint32_t window, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam);

TEZ_EXTERN_C_END

#endif /* TEZ_INTERNAL_TEZ_DRIVER_H */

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
 * - A process is a task; a process made by fork is a task of its own, with
 *   the library closed and none of its parent's sessions.
 * - Each Unix user has a session table of its own; users share one when
 *   $TEZ_SHARE_GROUP names a group they belong to (see the README).
 * - Messages go to a message box, which shows nothing when the
 *   "SilentMode" setting is not "OFF".
 *
 * - A few functions have decorated export names in the 32-bit Windows
 *   build (e.g. "_TEZ_CloseTask@8"); their C names drop the decoration and
 *   are the names exported here (TEZ_CloseTask).
 *
 * Each function's number in the trace file is given as "Trace".
 *
 * The report generator's call is in tez/teztrc.h; the exports kept for
 * programs written against the original library (the session gate, the
 * cache refresh, the message box, the registry reader, the trace handles)
 * are in tez/tez_compat.h, which this header does not include.
 */
#ifndef TEZ_TEZ_H
#define TEZ_TEZ_H

#include <stdint.h>

#include "tez/tez_base.h"
#include "tez/tez_codes.h"
#include "tez/tez_keys.h"
#include "tez/tez_types.h"

TEZ_EXTERN_C_BEGIN

/* ===================================================== null pointers
 *
 * Every call that needs an address and is given a null pointer returns
 * TEZ_ERR_NULL_ARGUMENT (-180) and does nothing else: no request reaches
 * the emulator, no box is shown, no trace record is written.  Calls that
 * return no code do nothing (wOpenHandle returns its failure value,
 * (uint32_t)TEZ_ERR_FILE_OPEN, without a box).  Pointers a call documents
 * as optional keep their meaning: Get_Registry's subkey (tez/tez_compat.h),
 * TEZ_SessionAllocate's name in mode 1, TEZ_TraceComment's text (null is
 * empty).
 */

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
 * when the session table could not be created or mapped when the library
 * was loaded (a box names the object and the reason); TEZ_ERR_TABLE_LOCKED
 * when the table's lock stayed held beyond the lock bound (a box says so).
 * Ordinal 3, trace 3.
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

/* ===================================================== trace control */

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

/* ========================================================== sessions */

/* Allocation modes of TEZ_SessionAllocate. */
#define TEZ_ALLOCATE_FIRST_FREE 0
#define TEZ_ALLOCATE_SHORT_NAME 1
#define TEZ_ALLOCATE_LONG_NAME 2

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
 * TEZ_ERR_NO_LONG_NAME, TEZ_ERR_NO_MEMORY, TEZ_ERR_TABLE_LOCKED or a driver
 * code.  Ordinal 5, trace 5.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_SessionAllocate(int16_t* handleOut, uint16_t mode, const char* name);

/*
 * TEZ_SessionDeallocate - free a session: Internal_SessionDeallocate(handle,
 * 0).  Ordinal 6, trace 6.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_SessionDeallocate(int16_t handle);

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

/* ============================================== presentation-space cache */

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

/* =========================================== cursor and status line */

/*
 * TEZ_PsGetCursor - where the cursor stands.
 *
 * rowOut, colOut: receive its row and column.
 *
 * Asks the emulator (the cached screen is not refreshed) and keeps the
 * position as the record's Cursor.  Returns TEZ_OK, TEZ_ERR_HLLAPI (the
 * emulator did not tell), TEZ_ERR_BAD_POSITION, TEZ_ERR_NULL_ARGUMENT or a
 * gate code.  Ordinal 8, trace 8.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsGetCursor(int16_t handle, uint16_t* rowOut, uint16_t* colOut);

/*
 * TEZ_PsSetCursor - move the cursor.
 *
 * row, col: the target; row 0 = where the cursor stands now (col is not
 *           looked at).
 *
 * Refreshes the cached screen first.  Returns TEZ_OK, TEZ_ERR_BAD_ROWCOL
 * (off the screen; the emulator is not asked), the driver's TEZ_ERR_HLLAPI,
 * TEZ_ERR_BAD_POSITION or TEZ_ERR_BUSY (the cursor stays), or a gate
 * (TEZ_ERR_SESSION_RESERVED too) or refresh code.  Ordinal 9, trace 9.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsSetCursor(int16_t handle, uint16_t row, uint16_t col);

/*
 * TEZ_PsGetStatusLine - the emulator's status line (operator information
 * area).
 *
 * buffer:      receives the first min(length, 80) bytes as the status
 *              line in display characters, then the OIA bytes that follow
 *              unchanged.
 * lengthInOut: in: the buffer's length; out: the valid length, at most
 *              102 (the emulator is asked for no more than that).
 *
 * Returns TEZ_OK, TEZ_SCREEN_BLANK (1: the emulator failed; the length is
 * unchanged, the buffer undefined), TEZ_ERR_NULL_ARGUMENT or a gate code.
 * Ordinal 10, trace 10.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsGetStatusLine(int16_t handle, char* buffer, uint16_t* lengthInOut);

/*
 * TEZ_PsQuery - the cached screen's state in one record.
 *
 * info: receives the 12-byte PsQueryInfo: field count, wait mode, wait
 *       time-out, cursor, screen length and wait position.
 *
 * Refreshes the cached screen first.  Returns TEZ_OK,
 * TEZ_ERR_NULL_ARGUMENT, or a gate or refresh code.  Ordinal 28, trace 28.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsQuery(int16_t handle, PsQueryInfo* info);

/*
 * TEZ_PsLockedStatus - is the keyboard locked, and why?
 *
 * reasonOut:     receives the decoded OIA status number (7 and 14 a system
 *                wait or time status, 17 inhibited without a decoded
 *                reason, 15 free but the host still active, 0 free).
 * hostStatusOut: NULL, or receives the host-update word (bit 0: the host
 *                changed the screen; the next operation then reloads it).
 *
 * Handles one waiting window message first.  Returns TEZ_UNLOCKED,
 * TEZ_LOCKED_WAIT (status 7 or 14), TEZ_LOCKED_OTHER, TEZ_ERR_HLLAPI,
 * TEZ_ERR_NULL_ARGUMENT or a gate code.  Ordinal 29, trace 29.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsLockedStatus(int16_t handle, uint16_t* reasonOut,
                                             uint16_t* hostStatusOut);

/* ==================================================== scan and match */

/* Search options of TEZ_BuffScan, TEZ_ScanExtended, TEZ_PsScan and
 * TEZ_PsMatch; bits not listed are ignored. */
#define TEZ_SCAN_IGNORE_CASE 0x01  /* A-Z compare as a-z, in text and buffer */
#define TEZ_SCAN_BLANK_IS_NUL 0x02 /* a blank and a NUL count as equal */
#define TEZ_SCAN_ANCHORED 0x04     /* only the start position is tried */
#define TEZ_SCAN_STOP_FOUND 0x20   /* TEZ_ScanExtended: stop at the first item found */
#define TEZ_SCAN_STOP_MISSING 0x40 /* TEZ_ScanExtended: stop at the first item not found */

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

/*
 * TEZ_PsScan - find a text in the session's cached screen.
 *
 * text, textLength:   the text (NULL only with length 0).
 * rowInOut, colInOut: in: where the search begins, row 0 = at the cursor
 *                     (the cursor's row and column are then written here
 *                     first); out, when found: the row and column of the
 *                     match.
 * options:            those of TEZ_BuffScan.
 *
 * Refreshes the cached screen first.  Returns TEZ_FOUND, TEZ_NOT_FOUND
 * (also for a text longer than the rest of the screen; the words are left
 * as they are), TEZ_ERR_BAD_ROWCOL, TEZ_ERR_NULL_ARGUMENT, or a gate or
 * refresh code.  Ordinal 14, trace 14 (and 8 for the cursor).
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsScan(int16_t handle, const char* text, uint16_t textLength,
                                     uint16_t* rowInOut, uint16_t* colInOut, uint16_t options);

/*
 * TEZ_PsMatch - which of a list of texts stands at its own row and column?
 *
 * request: ItemCount MatchItems; an item's Row 0 means the cursor position
 *          (its Row and Col then receive the cursor's row and column).
 *          An item whose text does not fit between its position and the
 *          end of the screen is passed over.  The call sets MatchedItem to
 *          the 1-based number of the first item that matches, 0 when none.
 * options: those of TEZ_BuffScan (only the item's position is tried).
 *
 * Refreshes the cached screen first.  Returns TEZ_FOUND, TEZ_NOT_FOUND
 * (also for no items), TEZ_ERR_BAD_ROWCOL at the first item off the screen
 * (even after items that were tested), TEZ_ERR_NULL_ARGUMENT (null request,
 * Items or item Text with a length; nothing is changed), or a gate
 * (TEZ_ERR_SESSION_RESERVED too) or refresh code.  Ordinal 11, trace 11.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsMatch(int16_t handle, MatchRequest* request, uint16_t options);

/* ============================================================= waits
 *
 * A session's wait settings decide when the host has answered: mode 0 when
 * input is no longer inhibited, mode 1 when in addition the cursor has left
 * the wait position, mode 2 when in addition it stands there.  With a CS2
 * prefix set, a screen that still shows the literal the key was sent on,
 * at the same place and with a blank answer field, has not been answered.
 * The waits dispatch the calling thread's window messages, one per test of
 * the host; between two tests they wait up to 1 ms for a message instead of
 * testing again at once, so a wait uses little processor time and, with
 * tracing on, writes at most about a thousand trace records a second.  An
 * answer is still seen within about a millisecond.
 */

#define TEZ_WAIT_MODE_KEYBOARD 0    /* input no longer inhibited */
#define TEZ_WAIT_MODE_CURSOR_LEFT 1 /* ... and the cursor left the wait position */
#define TEZ_WAIT_MODE_CURSOR_AT 2   /* ... and the cursor stands at the wait position */

/*
 * TEZ_PsSetWait - set the session's wait settings.
 *
 * timeout:  seconds that TEZ_PsWait waits; 0 = 546.
 * mode:     TEZ_WAIT_MODE_* (0 to 2).
 * row, col: the wait position for modes 1 and 2 (not looked at in mode 0).
 *
 * Returns TEZ_OK, TEZ_ERR_BAD_OPTION (mode above 2; nothing changed),
 * TEZ_ERR_BAD_ROWCOL (position off the screen of the last refresh; mode and
 * time-out are set, the wait position stays) or a gate code.  Ordinal 15,
 * trace 15.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsSetWait(int16_t handle, uint16_t timeout, uint16_t mode,
                                        uint16_t row, uint16_t col);

/*
 * TEZ_PsTWait - has the host answered?  One test.
 *
 * Handles one waiting window message first.  Returns TEZ_WAIT_READY,
 * TEZ_WAIT_NOT_READY (inhibited by a system wait, a time status or without
 * a decoded reason; free while the host still signals activity; the cursor
 * or the CS2 literal says not yet), TEZ_ERR_INHIBITED (input inhibited for
 * another reason, e.g. a rejected key: reset it), TEZ_ERR_HLLAPI, or a gate
 * or refresh code.  Ordinal 18, trace 18.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsTWait(int16_t handle);

/*
 * TEZ_PsWait - wait until the host has answered, at most the session's
 * wait time-out, testing as TEZ_PsTWait.
 *
 * Returns TEZ_WAIT_READY, TEZ_ERR_TIMEOUT (the session is left as it is),
 * or the first error of a test (TEZ_ERR_INHIBITED at once, ...).  Ordinal
 * 17, trace 17 (and 18 for every test).
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsWait(int16_t handle);

/* ============================================================== keys */

#define TEZ_KEY_WAIT 0x01  /* TEZ_PsSendKey: wait for the answer (TEZ_PsWait) */
#define TEZ_KEY_RESET 0x02 /* TEZ_PsSendKey: send Reset (TEZ_K_RESET) first */

/*
 * TEZ_PsSendKey - press one key on the host session.
 *
 * key:     a code of the driver's key table, 0 to 61, by its name in
 *          tez/tez_keys.h (TEZ_K_ENTER, TEZ_K_CLEAR, TEZ_K_PA1, TEZ_K_PF3,
 *          TEZ_K_RESET, ...); passed through unchanged, with no text
 *          (TEZ_K_LITERAL, 127, is refused by the driver with
 *          TEZ_ERR_BAD_KEY).
 * options: TEZ_KEY_RESET, TEZ_KEY_WAIT.
 *
 * Before the key: Reset with TEZ_KEY_RESET; in wait mode 1 the cursor goes
 * to the wait position; with a CS2 prefix set, the literal's answer field
 * is cleared on the host (TEZ_PsPutData with blanks) and the literal is
 * saved for the wait.  After an accepted key the cached screen is marked
 * stale.  Returns TEZ_OK (or with TEZ_KEY_WAIT the result of TEZ_PsWait),
 * the first negative code of a step (the steps before it stay done:
 * TEZ_ERR_BUSY for a locked keyboard, TEZ_ERR_BAD_KEY, TEZ_ERR_KEY_RETRY
 * when the host rejected an attention key ten times (about 5 s),
 * TEZ_ERR_HLLAPI, ...) or a gate code (TEZ_ERR_SESSION_RESERVED too).
 * Ordinal 16, trace 16.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsSendKey(int16_t handle, uint16_t key, uint16_t options);

/* ========================================================= confirmation */

/* An application routine called when a confirmation fails; its result, if
 * any, is ignored. */
typedef void(TEZAPI* TezFailureProc)(void);

#define TEZ_CONFIRM_READY 0 /* wait until the host has answered */
#define TEZ_CONFIRM_TEXT 1  /* ... and until the text stands on the screen */

/*
 * TEZ_Confirm - confirm that the host has answered and, in text mode, that
 * a text has appeared.
 *
 * mode:      TEZ_CONFIRM_TEXT searches the whole screen for text (letter
 *            case ignored, a blank and a NUL equal) until it is there;
 *            other values only wait.
 * text:      zero-terminated, traced in every mode; NULL counts as "".
 * timeout:   seconds for each of the waits below.
 * onFailure: NULL, or called when the first wait fails.
 *
 * Waits until the host has answered (deadline: timeout); in text mode it
 * searches and, while the text is missing and the first deadline has not
 * passed, waits and searches again.  Then it waits once more with a new
 * deadline and returns that result.  Returns TEZ_WAIT_READY,
 * TEZ_ERR_TIMEOUT (the callback is called only when the first wait timed
 * out, not when the text did not appear in time) or the first error of a
 * test or of the search.  Writes trace record 49 with the text; every test
 * passes the session gate (trace 18).  Ordinal 49.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_Confirm(int16_t handle, uint16_t mode, const char* text,
                                      uint16_t timeout, TezFailureProc onFailure);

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

/* ================================================ emulator control */

/* TEZ_Emulation flags: end the emulation on an attention key. */
#define TEZ_EMULATION_ATTENTION_KEY 0x80

/*
 * TEZ_Emulation - hand the session to the user: the emulator's session
 * window comes up and the user types in it until the application ends the
 * emulation (TEZ_EndEmulation, typically from one of its own window
 * procedures, which keep running: the call dispatches the thread's window
 * messages while it waits) or, with flags 0x80, until the user presses an
 * attention key.  The session is Emulating meanwhile, Ready afterwards.
 *
 * flags: TEZ_EMULATION_ATTENTION_KEY = end on an attention key and then
 *        send that key to the host (TEZ_PsSendKey with the wait option).
 *
 * Returns the key's code (its key-table index; TEZ_ERR_BAD_KEY for a key
 * not in the table), TEZ_OK, TEZ_EMULATION_ENDED (60: ended by
 * TEZ_EndEmulation), TEZ_ERR_EMULATION_STATE (already in emulation), the
 * driver's failure (TEZ_ERR_HLLAPI; the session is Ready again), the key's
 * send result when negative, or a gate code.  Ordinal 30, trace 30.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_Emulation(int16_t handle, uint16_t flags);

/*
 * TEZ_EndEmulation - end an emulation: the waiting TEZ_Emulation of the
 * session returns TEZ_EMULATION_ENDED.  Handles one waiting window message
 * (TEZ_Yield).
 *
 * flags: no effect.
 *
 * Returns TEZ_OK, TEZ_ERR_EMULATION_STATE (not in emulation) or a gate
 * code.  Ordinal 81, trace 81.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_EndEmulation(int16_t handle, uint16_t flags);

/*
 * TEZ_GetEmulatorHandle - the emulator's session window.
 *
 * windowOut: receives the window handle, 0 when it is not found.
 *
 * Returns TEZ_OK, TEZ_ERR_NULL_ARGUMENT or a gate code.  Ordinal 56,
 * trace 56.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_GetEmulatorHandle(int16_t handle, uint32_t* windowOut);

/*
 * TEZ_EmulatorState - set or read the state of the session window through
 * the emulator's window services.
 *
 * stateWord: the window status word: read from it when mode is 1, else
 *            written (the emulator's bits: show 0x0008, hide 0x0010,
 *            activate 0x0080, minimise 0x0400, maximise 0x0800, restore
 *            0x1000).
 * mode:      1 = set, anything else = read.
 *
 * Returns TEZ_OK, TEZ_ERR_WINDOW_SERVICES, TEZ_ERR_NULL_ARGUMENT or a
 * gate code.  Ordinal 87, trace 7.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_EmulatorState(int16_t handle, uint16_t* stateWord, uint16_t mode);

/*
 * TEZ_HLLAPI - call the emulator's HLLAPI entry point directly.
 *
 * handle:     a session of this task (connected first), or 0 for none.
 * function:   HLLAPI function number.
 * data:       the function's data buffer, large enough for what it writes.
 * lengthWord: the length word, in and out.
 *
 * The return-code word starts at 0.  Returns the HLLAPI return code,
 * TEZ_ERR_NULL_ARGUMENT, TEZ_ERR_NOT_OPEN (handle 0 before TEZ_Open) or
 * a gate code.  Ordinal 84, trace 84.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_HLLAPI(int16_t handle, uint16_t function, char* data,
                                     uint16_t* lengthWord);

/*
 * TEZ_ExtendedError - the details of the last driver failure.
 *
 * handle: a session this task holds a record for; 0 = the driver's
 *         start-up failure (kept in shared entry 1).
 * info:   receives routine number, HLLAPI function and return code.
 *
 * No gate and no trace record.  Returns TEZ_OK, TEZ_ERR_BAD_HANDLE
 * (negative or beyond the listed sessions), TEZ_ERR_NOT_ALLOCATED or
 * TEZ_ERR_NULL_ARGUMENT.  Ordinal 40.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_ExtendedError(int16_t handle, ErrorInfo* info);

/*
 * TEZ_Yield - handle at most one waiting window message of the calling
 * thread (any window, any message) without waiting.  Returns the window
 * procedure's result, 0 when the queue was empty.  Ordinal 75.
 */
TEZ_PUBLIC int32_t TEZAPI TEZ_Yield(void);

/*
 * TEZ_Version - the versions: library 5.0 of "20-SEP-1996", and the
 * driver's part (its version, the emulator kind, its date text over the
 * preset "UNKNOWN     ").
 *
 * Returns 0 when the driver answered 0, else 1; TEZ_ERR_NULL_ARGUMENT.
 * Ordinal 2.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_Version(VersionInfo* info);

/* ========================================= data and stream transfer */

/* Options of TEZ_PsPutData. */
#define TEZ_PUT_THIS_FIELD 0x01 /* write only into the field at the start */
#define TEZ_PUT_NO_REFRESH 0x40 /* do not refresh the cached screen first */
#define TEZ_PUT_COMPARE 0x100   /* send nothing for a part the screen already holds */

/*
 * TEZ_PsPutData - write data from a row and column on into the input
 * fields there.
 *
 * row, col:    the start; row 0 = the cursor (asked of the emulator).  A
 *              start on a field's attribute byte writes from the position
 *              after it.
 * data:        the bytes to write (may be null when *lengthInOut is 0).
 * lengthInOut: in: the number of bytes of data; out: the number written.
 * options:     TEZ_PUT_* bits; 0 counts as TEZ_PUT_THIS_FIELD.  Without
 *              TEZ_PUT_THIS_FIELD the data continues in the following
 *              fields (protected fields are passed over and take none of
 *              it) until it is used up or the last field is filled; it does
 *              not wrap to the first field.
 *
 * Each field part is written into the cached screen and sent with one Copy
 * String to Presentation Space; the field's cached attribute gets the
 * modified-data tag (0x01).  With TEZ_PUT_COMPARE a part whose screen bytes
 * already equal the data counts as written and is not sent.
 *
 * Returns TEZ_OK; TEZ_ERR_NOT_WRITTEN (with *lengthInOut 0) when nothing
 * was written with TEZ_PUT_THIS_FIELD (a protected field, or no data);
 * TEZ_ERR_BAD_ROWCOL; TEZ_ERR_NULL_ARGUMENT; a gate, refresh or driver code
 * (after a driver failure the parts already sent stay written and
 * *lengthInOut is not updated).  Ordinal 20, trace 20.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsPutData(int16_t handle, uint16_t row, uint16_t col,
                                        const void* data, uint16_t* lengthInOut, uint16_t options);

/* Options of TEZ_PsGetData. */
#define TEZ_GET_STOP_AT_ATTRIBUTE 0x01 /* stop before the next attribute byte */
#define TEZ_GET_ATTRIBUTE_AS_FILL 0x08 /* deliver attribute bytes as the fill character */
#define TEZ_GET_BLANK_AS_NUL 0x10      /* deliver blanks as NULs */
#define TEZ_GET_NUL_AS_BLANK 0x20      /* deliver NULs as blanks (wins over 0x10) */
#define TEZ_GET_NO_REFRESH 0x40        /* do not refresh the cached screen first */

/*
 * TEZ_PsGetData - read raw bytes of the cached screen from a row and
 * column on.
 *
 * row, col:    the start; row 0 = the cursor (asked of the emulator).
 * buffer:      receives the bytes (may be null when *lengthInOut is 0).
 * lengthInOut: in: the buffer's length; out: the number of bytes stored.
 * options:     TEZ_GET_* bits.
 * fill:        the character (low byte) delivered for an attribute byte
 *              with TEZ_GET_ATTRIBUTE_AS_FILL.
 *
 * An attribute byte is a byte of 0xC0 or more; when the field table comes
 * from the emulator ("BuildAttrTable" other than "USA") only where a field
 * of the table starts.  The read ends at the end of the screen (it does not
 * wrap).  Returns TEZ_OK, TEZ_ERR_BAD_ROWCOL, TEZ_ERR_NULL_ARGUMENT or a
 * gate or refresh code.  Ordinal 21, trace 21.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsGetData(int16_t handle, uint16_t row, uint16_t col, void* buffer,
                                        uint16_t* lengthInOut, uint16_t options, uint16_t fill);

/*
 * StreamCopy - copy one value of a delimited stream.  Its 32-bit Windows
 * export is "_StreamCopy@28".
 *
 * dest, destLength:       where the value goes; bytes beyond destLength are
 *                         consumed but dropped.
 * source, sourceLength:   the stream.
 * sourcePosInOut:         in: the 0-based offset of the value; out: the
 *                         offset after its delimiter (one past the end of
 *                         the stream after the last value).
 * delimiter:              the delimiter character (low byte).
 * fill:                   low byte pads a non-empty value to destLength;
 *                         negative = no padding.  An empty value is never
 *                         padded.
 *
 * Returns the number of bytes stored in dest, or TEZ_ERR_NULL_ARGUMENT.
 * Ordinal 33; not traced.
 */
TEZ_PUBLIC int16_t TEZAPI StreamCopy(void* dest, uint16_t destLength, const void* source,
                                     uint16_t sourceLength, uint16_t* sourcePosInOut,
                                     uint16_t delimiter, int16_t fill);

/* Options of TEZ_PsPutStream. */
#define TEZ_STREAM_PAD_NUL 0x10   /* pad each value with NULs to its field's end */
#define TEZ_STREAM_PAD_BLANK 0x20 /* pad with blanks (when 0x10 is not set) */

/*
 * TEZ_PsPutStream - spread a delimited stream of values over the input
 * fields from a row and column on: the first value from the start (the
 * position after it when the start is an attribute byte), each next value
 * into the next unprotected field.  Protected fields take no value.
 *
 * row, col:    the start; row 0 = the cursor.
 * stream:      the values, separated by delimiter (may be null when
 *              *lengthInOut is 0).
 * lengthInOut: in: the stream's length; out: the number of stream bytes
 *              taken, delimiters included.
 * options:     TEZ_STREAM_PAD_*; without them values are not padded.
 *
 * The cache is always refreshed first.  A value longer than its field is
 * cut.  Returns TEZ_OK, TEZ_STREAM_LEFT_OVER (the fields ran out before the
 * values), TEZ_ERR_BAD_ROWCOL, TEZ_ERR_NULL_ARGUMENT, or a gate, refresh
 * or driver code (*lengthInOut then unchanged).  Ordinal 19, trace 19.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsPutStream(int16_t handle, uint16_t row, uint16_t col,
                                          const void* stream, uint16_t* lengthInOut,
                                          uint16_t options, uint16_t delimiter);

/* ============================================================ fields */

/* Options of TEZ_PsPutField. */
#define TEZ_FIELD_MOVE_CURSOR 0x04 /* then move the cursor to the next input field */
#define TEZ_FIELD_PAD_NUL 0x10     /* pad the rest of the field with NULs */
#define TEZ_FIELD_PAD_BLANK 0x20   /* pad with blanks (when 0x10 is not set) */
#define TEZ_FIELD_NO_REFRESH 0x40  /* do not refresh the cached screen first */
#define TEZ_FIELD_COMPARE 0x100    /* send nothing when the field holds the value */
#define TEZ_FIELD_EXACT_PAD 0x200  /* with 0x100 and a pad: the rest must be the pad */

/* Options of TEZ_PsGetField. */
#define TEZ_FIELD_UNDERSCORES_TO_NUL 0x04 /* trailing underscores become NULs */
#define TEZ_FIELD_BLANKS_TO_NUL 0x10      /* trailing blanks become NULs */
#define TEZ_FIELD_NULS_TO_BLANK 0x20      /* trailing NULs become blanks (without 0x10) */

/*
 * TEZ_PsPutField - write a value into the field that holds a row and
 * column, from the field's first data position (the position only chooses
 * the field).
 *
 * row, col:    any position of the field, or its attribute byte; row 0 =
 *              the cursor.
 * data:        the value (may be null when *lengthInOut is 0).
 * lengthInOut: in: the value's length; out: the number of bytes written,
 *              padding included.
 * options:     TEZ_FIELD_* bits of TEZ_PsPutField.
 *
 * The last field of a screen whose first position is no attribute byte
 * wraps to the top: a value longer than its own part continues at index 1,
 * written with a second Copy String to Presentation Space.  With
 * TEZ_FIELD_COMPARE the field (its wrapped part included) holds the value
 * when its first bytes equal the value and every byte after them is empty
 * (a blank or a NUL; with TEZ_FIELD_EXACT_PAD and a pad option, the pad).
 * The written field's cached attribute gets the modified-data tag.
 *
 * Returns TEZ_OK; TEZ_FIELD_UNCHANGED (nothing sent, *lengthInOut as it
 * was); TEZ_DATA_TRUNCATED (the value did not fit; the field is full);
 * TEZ_ERR_NOT_WRITTEN (a protected field); TEZ_ERR_BAD_ROWCOL;
 * TEZ_ERR_NULL_ARGUMENT; a gate, refresh or driver code.  A failed cursor
 * move returns the driver's code after the value was written.  Ordinal 22,
 * trace 22.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsPutField(int16_t handle, uint16_t row, uint16_t col,
                                         const void* data, uint16_t* lengthInOut, uint16_t options);

/*
 * TEZ_PsGetField - read the value of the field that holds a row and
 * column (row 0 = the cursor), its wrapped part appended.
 *
 * lengthInOut: in: the buffer's length; out: the bytes stored.
 * options:     TEZ_FIELD_UNDERSCORES_TO_NUL, then TEZ_FIELD_BLANKS_TO_NUL or
 *              TEZ_FIELD_NULS_TO_BLANK act on the trailing bytes;
 *              TEZ_FIELD_NO_REFRESH.
 *
 * Protected fields are read like any other.  Returns TEZ_OK,
 * TEZ_ERR_BAD_ROWCOL, TEZ_ERR_NULL_ARGUMENT or a gate or refresh code.
 * Ordinal 23, trace 23.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsGetField(int16_t handle, uint16_t row, uint16_t col, void* buffer,
                                         uint16_t* lengthInOut, uint16_t options);

/*
 * TEZ_PsGetFieldCount - the number of fields of the screen in *countOut.
 *
 * Returns TEZ_OK when there are fields; with none, TEZ_SCREEN_BLANK when
 * the screen holds only blanks and NULs, else TEZ_UNFORMATTED; or
 * TEZ_ERR_NULL_ARGUMENT or a gate or refresh code.  Ordinal 24, trace 24.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsGetFieldCount(int16_t handle, uint16_t* countOut);

/*
 * TEZ_PsGetFieldInfo - describe the field that holds a row and column.
 *
 * row:  a negative row means row -row of the cached screen as it stands
 *       (the emulator is not asked whether the screen changed); row 0 =
 *       the cursor.
 * info: receives the field's entry; a wrapping field's FieldLength
 *       includes its wrapped part.  On a screen without fields the entry
 *       is {0, 0, 0, screen size}.
 *
 * Returns TEZ_OK, TEZ_ERR_BAD_ROWCOL, TEZ_ERR_NULL_ARGUMENT or a gate or
 * refresh code.  Ordinal 27, trace 27.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsGetFieldInfo(int16_t handle, int16_t row, uint16_t col,
                                             FieldEntry* info);

/* ======================================================= screen maps */

/* Options of TEZ_PsMapin and TEZ_PsMapout (also passed on to
 * TEZ_PsGetField / TEZ_PsPutField for each field) and of TEZ_PsCheckMap. */
#define TEZ_MAP_SEPARATORS 0x08   /* one NUL byte after each value of the record */
#define TEZ_MAP_NUL_TO_BLANK 0x20 /* map in: read the screen's NULs as blanks */
#define TEZ_CHECK_OUT_ONLY 0x02   /* TEZ_PsCheckMap: only the map-out entries */

/*
 * TEZ_PsVerify - bring the cached screen up to date.  Returns the refresh's
 * code (TEZ_OK when nothing changed or the reload worked) or a gate code.
 * Ordinal 50, trace 50.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsVerify(int16_t handle);

/*
 * TEZ_PsCheckMap - whether the screen still has a map's layout.
 *
 * map:         a ScreenMap; data areas (TEZ_MAP_DATA_AREA) are not compared.
 * mismatchOut: the number of entries whose field does not start at MapPos
 *              or is not MapLength long (a wrapping field with its wrapped
 *              part, as TEZ_PsGetMap reports it).
 * options:     TEZ_CHECK_OUT_ONLY.
 *
 * Returns 0 (the layout holds), 1 (differences), TEZ_ERR_NULL_ARGUMENT or a
 * gate or refresh code.  Ordinal 82, trace 42.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsCheckMap(int16_t handle, const ScreenMap* map,
                                         uint16_t* mismatchOut, uint16_t options);

/*
 * TEZ_PsMapin - copy the map-in entries (TEZ_MAP_IN) of the screen into a
 * flat record, in map order, each in a slot of MapLength bytes (padded
 * with blanks); with TEZ_MAP_SEPARATORS each slot is followed by a NUL.
 *
 * buffer:      the record.
 * lengthInOut: in: the record's length; out: the bytes used, or with
 *              TEZ_MAP_SEPARATORS the number of separators written.
 * options:     TEZ_MAP_SEPARATORS, TEZ_MAP_NUL_TO_BLANK; all options also go
 *              to TEZ_PsGetField for each field (e.g. the trailing-byte
 *              options).  Data areas are read raw from MapPos, attribute
 *              bytes as blanks.
 *
 * Each entry's MapStatus becomes 0 and TEZ_MAP_FAILED is cleared when it
 * was read; a failed entry gets TEZ_MAP_FAILED and the low byte of the
 * negated code (121 for a MapPos outside the screen).  A failed entry keeps
 * its slot (blanks), so the later values keep their places.
 *
 * Returns the number of failed entries (0 = all read),
 * TEZ_ERR_BUFFER_TOO_SMALL (the record ended before the entries; the last
 * value is cut), TEZ_ERR_NULL_ARGUMENT, or a gate or refresh code (then no
 * entry was touched).  Ordinal 42, trace 42.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsMapin(int16_t handle, ScreenMap* map, void* buffer,
                                      uint16_t* lengthInOut, uint16_t options);

/*
 * TEZ_PsMapout - write the map-out field entries (TEZ_MAP_OUT) of a map
 * from a flat record laid out as for TEZ_PsMapin (separators are passed
 * over), each with TEZ_PsPutField and the caller's options (padding,
 * TEZ_FIELD_COMPARE, the cursor move).  Data areas are not written.
 *
 * Results of TEZ_PsPutField of 0, 13 and 101 count as done.  Returns as
 * TEZ_PsMapin; when the record is used up while map-out entries remain,
 * those are not written and the result is TEZ_ERR_BUFFER_TOO_SMALL.
 * Ordinal 43, trace 43.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsMapout(int16_t handle, ScreenMap* map, const void* data,
                                       uint16_t* lengthInOut, uint16_t options);

/*
 * TEZ_PsGetMap - the map of the screen on display: one MapEntry per field
 * (MapPos = AttrPos, MapStatus = the attribute byte, MapFlags = the field
 * flags, MapLength = the field length with a wrapped part), no count word.
 *
 * countInOut:     out: the number of entries filled.
 * mapHandleInOut: a movable memory block (PlatMemAlloc, tez/platform.h),
 *                 or 0 to have one allocated; the caller frees it with
 *                 PlatMemFree.  A given block takes (its size / 6) entries.
 *
 * Returns TEZ_OK; TEZ_UNFORMATTED (no fields; count 0, nothing allocated);
 * TEZ_ERR_MAP_TOO_SMALL (the given block holds fewer entries than the
 * screen has fields; it is filled as far as it goes); TEZ_ERR_NO_MEMORY;
 * TEZ_ERR_NULL_ARGUMENT; a gate or refresh code.  Ordinal 25, trace 25.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_PsGetMap(int16_t handle, uint16_t* countInOut,
                                       uint32_t* mapHandleInOut);

/*
 * TEZ_BuildPsMapStructure - not provided; the five arguments are ignored.
 * Returns TEZ_ERR_NOT_SUPPORTED.  Ordinal 26; not traced.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_BuildPsMapStructure(uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                                  uint32_t e);

/* ================================================ CS2 prefix calls */

/*
 * TEZ_FindCS2Literal - TEZ_FindCS2Lit over a field table held in a movable
 * memory block (for example the block of TEZ_PsGetMap), locked for the
 * search and unlocked again.  At most as many entries are read as the block
 * holds.
 *
 * Returns TEZ_OK, TEZ_NOT_FOUND (also for a block that cannot be locked;
 * nothing is read then) or TEZ_ERR_NULL_ARGUMENT.  Ordinal 77; not traced.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_FindCS2Literal(const void* screen, uint16_t screenLength,
                                             uint32_t fieldsHandle, uint16_t fieldCount,
                                             const char* prefix, Cs2Result* result);

/*
 * TEZ_SetCS2Prefix - set the session's CS2 prefix (0 to 8 characters) and
 * have every later refresh look for its literal, which the waits and
 * TEZ_PsSendKey then use to tell an answered screen from the one a key was
 * sent on.  An empty prefix finds nothing.
 *
 * Returns TEZ_OK, TEZ_ERR_CS2_PREFIX (more than 8 characters; checked
 * before the handle), TEZ_ERR_NULL_ARGUMENT or a gate code.  Ordinal 66,
 * trace 66.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_SetCS2Prefix(int16_t handle, const char* prefix);

/*
 * TEZ_ReSetCS2 - clear the session's CS2 prefix; refreshes still search
 * and find no literal.  Returns TEZ_OK or a gate code.  Ordinal 67,
 * trace 67.
 */
TEZ_PUBLIC int16_t TEZAPI TEZ_ReSetCS2(int16_t handle);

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
#define TEZ_LIST_TABLE1 0x01     /* load the maps (table 1) */
#define TEZ_LIST_TABLE2 0x02     /* load the maps and the form parameters */
#define TEZ_LIST_PROCEDURES 0x03 /* both bits: also the user procedures */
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

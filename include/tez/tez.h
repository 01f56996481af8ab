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
#include "tez/tez_types.h"

TEZ_EXTERN_C_BEGIN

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

TEZ_EXTERN_C_END

#endif /* TEZ_TEZ_H */

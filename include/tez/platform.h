/*
 * tez/platform.h - the TEZ platform layer (libtezplatform.so).
 *
 * TEZ was designed for a desktop system whose services (a machine-wide
 * registry, named shared memory, share-mode file handles, window message
 * queues, movable memory blocks, message boxes, dynamic libraries) Linux does
 * not have.  This layer provides them; it is the only code of TEZ that calls
 * the operating system.  Its test hooks are in internal/platform_hooks.h.  The library, the driver, the report generator and
 * the setup utility call these functions only.
 *
 * All functions are plain C.  Handles of files, windows, memory blocks,
 * locks and shared blocks are 32-bit values in which 0 is never valid;
 * PLAT_INVALID_FILE (all bits set) is the invalid file handle.  Error codes
 * are the numbers of the original platform (PLAT_ERROR_*); PlatLastError()
 * gives the code of the calling thread's last failing call and
 * PlatErrorText() its system message text.
 */
#ifndef TEZ_PLATFORM_H
#define TEZ_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "tez/tez_base.h"

TEZ_EXTERN_C_BEGIN

#if defined(_WIN32) && !defined(_WIN64)
#define PLATAPI __stdcall
#else
#define PLATAPI
#endif

/* ---------------------------------------------------------------- errors */

#define PLAT_ERROR_SUCCESS 0u
#define PLAT_ERROR_INVALID_FUNCTION 1u
#define PLAT_ERROR_FILE_NOT_FOUND 2u
#define PLAT_ERROR_PATH_NOT_FOUND 3u
#define PLAT_ERROR_TOO_MANY_OPEN 4u
#define PLAT_ERROR_ACCESS_DENIED 5u
#define PLAT_ERROR_INVALID_HANDLE 6u
#define PLAT_ERROR_NOT_ENOUGH_MEMORY 8u
#define PLAT_ERROR_NOT_READY 21u
#define PLAT_ERROR_SHARING_VIOLATION 32u
#define PLAT_ERROR_LOCK_VIOLATION 33u
#define PLAT_ERROR_HANDLE_EOF 38u
#define PLAT_ERROR_FILE_EXISTS 80u
#define PLAT_ERROR_INVALID_PARAMETER 87u
#define PLAT_ERROR_DISK_FULL 112u
#define PLAT_ERROR_INSUFFICIENT_BUFFER 122u
#define PLAT_ERROR_MOD_NOT_FOUND 126u
#define PLAT_ERROR_PROC_NOT_FOUND 127u
#define PLAT_ERROR_NEGATIVE_SEEK 131u
#define PLAT_ERROR_NOT_LOCKED 158u
#define PLAT_ERROR_BAD_PATHNAME 161u
#define PLAT_ERROR_ALREADY_EXISTS 183u
#define PLAT_ERROR_FILENAME_EXCED_RANGE 206u
#define PLAT_ERROR_MORE_DATA 234u
#define PLAT_ERROR_DIRECTORY 267u
#define PLAT_ERROR_NOT_OWNER 288u
#define PLAT_ERROR_IO_DEVICE 1117u
#define PLAT_ERROR_TIMEOUT 1460u
#define PLAT_ERROR_INVALID_WINDOW_HANDLE 1400u

/* The code of the calling thread's last failing platform call. */
uint32_t PlatLastError(void);
void PlatSetLastError(uint32_t code);
/* The system message text of an error code (e.g. 2: "The system cannot find
 * the file specified."), ending in CR LF as the original system's texts do;
 * always zero-terminated, cut to fit.  Returns the length written. */
uint32_t PlatErrorText(uint32_t code, char* buffer, uint32_t size);

/* ------------------------------------------------------- registry store */
/*
 * A text file in the registry-export format ("Windows Registry Editor
 * Version 5.00", [HKEY_LOCAL_MACHINE\...] sections, "name"="data" lines).
 * Path: $TEZ_REGISTRY, else /etc/tez/registry.reg.  A missing file is an
 * empty registry.  Key paths are given below HKEY_LOCAL_MACHINE, without
 * that root; key paths and value names compare without regard to case.
 */

/* Reads a string value.  *size is the buffer size on entry and the data size
 * with its terminating zero on return.  Returns 0; PLAT_ERROR_FILE_NOT_FOUND
 * for a missing key or value; PLAT_ERROR_MORE_DATA when the data with its
 * zero does not fit (buffer untouched); PLAT_ERROR_ACCESS_DENIED when the
 * store may not be read.  The store is opened read-only.  A NULL buffer asks
 * for the size only.  A trailing backslash of keyPath names the same key;
 * valueName NULL or "" is the key's default value (@). */
uint32_t PlatRegRead(const char* keyPath, const char* valueName, char* buffer, uint32_t* size);

/* Writers: create the key (and its parents) when missing and set the value;
 * delete a key with its values and subkeys.  Serialised on a lock, written
 * to a temporary file renamed over the old one; lines not understood are
 * kept.  Return 0 or an error code (deleting a missing key gives 2; a line
 * break in a key, name or data, which the format cannot hold, gives 87).
 * A key exists when it or a key below it has a section in the file. */
uint32_t PlatRegWrite(const char* keyPath, const char* valueName, const char* data);
uint32_t PlatRegDeleteKey(const char* keyPath);
uint32_t PlatRegDeleteValue(const char* keyPath, const char* valueName);

/* The path of the store file in use (zero-terminated, cut to fit). */
void PlatRegStorePath(char* buffer, uint32_t size);

/* -------------------------------------------------------- shared memory */
/*
 * A machine-wide named block.  The name given ("tezsessiontable") is
 * replaced by $TEZ_SESSION_TABLE when that is set.  The block lives while at
 * least one process holds it attached; a process that attaches and finds no
 * other holder gets it zero-filled, even when earlier holders died without
 * detaching.
 *
 * Blocks and their locks belong to the calling user: the object is
 * /dev/shm/<name>.<uid> (mode 0600), its lock file <name>.<uid>.lock lives
 * in $TEZ_LOCK_DIR when set, else in /dev/shm/tez.<uid> (mode 0700).  When
 * $TEZ_SHARE_GROUP names a Unix group the caller belongs to, the members of
 * that group share them: /dev/shm/<name>.g<gid> (0660, that group) and the
 * directory /dev/shm/tez.g<gid> (2770).  Owner and mode are checked on every
 * open; an object of another owner, or one others may read or write, is
 * refused (5).  Every wait for a lock ends after $TEZ_LOCK_TIMEOUT
 * milliseconds (default 5000) with PLAT_ERROR_TIMEOUT.
 */

/* Attaches (creating when needed) and maps `size` bytes read-write into
 * *view.  Returns a handle, or 0 on failure (PlatLastError tells why). */
uint32_t PlatShmAttach(const char* name, uint32_t size, void** view);
/* Unmaps and releases; the last holder out removes the block.  Handles of
 * blocks and locks belong to the process that made them: in a child made by
 * fork a block handle only unmaps and a lock handle is invalid (6). */
void PlatShmDetach(uint32_t handle);
/* The path of the object that a block of this name maps, for messages
 * (zero-terminated, cut to fit); returns its length.  When the block's
 * place cannot be had because of its lock folder, the folder's path. */
uint32_t PlatShmObjectPath(const char* name, char* buffer, uint32_t size);

/* A machine-wide lock that belongs with a shared block of that name (it
 * never lives inside the block).  Recursive within a thread.  Lock waits
 * until the lock is held, at most the lock bound; returns 0,
 * PLAT_ERROR_TIMEOUT or another error code. */
uint32_t PlatMutexOpen(const char* name);
uint32_t PlatMutexLock(uint32_t mutex);
void PlatMutexUnlock(uint32_t mutex);
void PlatMutexClose(uint32_t mutex);

/* ---------------------------------------------------------------- files */

#define PLAT_INVALID_FILE 0xFFFFFFFFu

/* access */
#define PLAT_GENERIC_READ 0x80000000u
#define PLAT_GENERIC_WRITE 0x40000000u
/* share mode: what other openers may do meanwhile */
#define PLAT_FILE_SHARE_READ 0x00000001u
#define PLAT_FILE_SHARE_WRITE 0x00000002u
/* disposition */
#define PLAT_CREATE_NEW 1u
#define PLAT_CREATE_ALWAYS 2u
#define PLAT_OPEN_EXISTING 3u
#define PLAT_OPEN_ALWAYS 4u
#define PLAT_TRUNCATE_EXISTING 5u
/* flags: a file created by this open is readable and writable by its owner
 * only (trace files hold screen data). */
#define PLAT_FILE_OWNER_ONLY 0x00000001u
/* flags: every write goes to the file's end, whole or not at all: a write
 * that fails part-way (a full disk) leaves the file as it was, and a file
 * cut shorter by another program (log rotation) is written at its new end. */
#define PLAT_FILE_APPEND 0x00000002u

/* Paths given to the file functions take both '/' and '\' as separators,
 * as the original platform does. */

/* Opens with access, share mode and disposition as the original platform
 * does; the share modes hold across processes (a file open for writing by
 * one opener cannot be opened by another whose share mode lacks
 * PLAT_FILE_SHARE_WRITE, nor can a reader be denied...: error 32).  Only
 * regular files open: a FIFO or a device is refused (5), and an open never
 * waits for a FIFO's other end.  A file opened for writing is never reached
 * through a symbolic link (its last name) and must belong to the caller,
 * with no write access for other users (5).
 * Returns a handle or PLAT_INVALID_FILE (PlatLastError: 2, 3, 5, 32, 80...). */
uint32_t PlatFileOpen(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                      uint32_t flags);
/* A write-only handle on the process's standard output (a duplicate: closing
 * it leaves standard output open), or PLAT_INVALID_FILE.  It cannot be
 * seeked or cut when standard output is a pipe or a terminal. */
uint32_t PlatFileStandardOutput(void);
/* Read/write up to n bytes; *done receives the count.  Return 0 or error. */
uint32_t PlatFileRead(uint32_t file, void* buffer, uint32_t n, uint32_t* done);
uint32_t PlatFileWrite(uint32_t file, const void* buffer, uint32_t n, uint32_t* done);
uint32_t PlatFileFlush(uint32_t file);

#define PLAT_FILE_BEGIN 0u
#define PLAT_FILE_CURRENT 1u
#define PLAT_FILE_END 2u
/* Moves the file pointer; returns the new position, or UINT32_MAX on error. */
uint32_t PlatFileSeek(uint32_t file, int32_t offset, uint32_t origin);
/* Cuts (or extends) the file at the current file pointer. */
uint32_t PlatFileSetEnd(uint32_t file);
/* Size in bytes, or UINT32_MAX on error. */
uint32_t PlatFileSize(uint32_t file);
/* Takes the end of a regular file open for reading and writing into a
 * shared memory mapping: from now on each PlatFileWrite appends there
 * without a system call, and the bytes are in the system's copy of the file
 * when it returns, so they outlive a crash of the program.  The file is
 * allocated ahead a window at a time; PlatFileSize gives the written
 * length, and close (or a read, seek or cut, which return the handle to
 * plain use) trims the file to it.  A program that dies first leaves zero
 * bytes after what it wrote.  A file cut shorter meanwhile (log rotation's
 * copy and truncate) is mapped again at its new end, never written beyond
 * it: the write that finds the cut writes nothing and fails with 38, so the
 * caller can write what a new file needs first (a cut that leaves the
 * written part standing is found by the next flush).  A process made by
 * fork cannot write through its parent's mapping (5).  0 or error; on
 * error writes stay plain. */
uint32_t PlatFileAppendMapped(uint32_t file);
uint32_t PlatFileClose(uint32_t file);

/* A broken-down local time. */
typedef struct PlatTime {
    uint16_t year, month, day, hour, minute, second, milliseconds, dayOfWeek;
} PlatTime;

typedef struct PlatFileInfo {
    uint32_t size;      /* bytes (low 32 bits) */
    PlatTime creation;  /* local time: the birth time where the file system
                               keeps one, else the status-change time */
    PlatTime lastWrite; /* local time */
    uint32_t isDirectory;
} PlatFileInfo;

/* Facts about a file by path (0 or error). */
uint32_t PlatFileStat(const char* path, PlatFileInfo* info);
/* Copies src over dst; failIfExists refuses an existing dst (80).  0 or error.
 * Share modes apply: src is opened for reading sharing reading, an existing
 * dst must be free for exclusive writing (32).  The copy is made beside dst
 * and renamed over it, keeping src's mode and last-write time. */
uint32_t PlatFileCopy(const char* src, const char* dst, int failIfExists);
/* A file that is open through PlatFileOpen cannot be deleted (32). */
uint32_t PlatFileDelete(const char* path);

/* Directory listing: calls back for each entry (not "." and ".."); a non-zero
 * result of the callback stops the walk.  0 or error. */
typedef int (*PlatDirCallback)(void* context, const char* name, int isDirectory);
uint32_t PlatListDirectory(const char* path, PlatDirCallback callback, void* context);
/* The mounted file systems (mount points), one callback each. */
uint32_t PlatListMounts(PlatDirCallback callback, void* context);
/* 0 when the directory can be listed, else an error code. */
uint32_t PlatDirectoryReadable(const char* path);

/* Searches the directories of $PATH for a file name (a name with a slash is
 * taken as it is); copies the full path.  0, 2 when not found, 122 when the
 * buffer is too small. */
uint32_t PlatSearchPath(const char* fileName, char* buffer, uint32_t size);

/* Environment variable into buffer (zero-terminated, cut to fit); 0, or 2
 * when it is not set. */
uint32_t PlatGetEnv(const char* name, char* buffer, uint32_t size);
/* Current directory. */
uint32_t PlatGetCurrentDirectory(char* buffer, uint32_t size);

/* --------------------------------------------------- movable memory blocks */

#define PLAT_GMEM_MOVEABLE 0x0002u
#define PLAT_GMEM_ZEROINIT 0x0040u
#define PLAT_GHND (PLAT_GMEM_MOVEABLE | PLAT_GMEM_ZEROINIT)

/* Allocate a block (always zeroed) and return its handle, 0 on failure. */
uint32_t PlatMemAlloc(uint32_t flags, uint32_t size);
/* Lock returns the block's address (lock count +1), NULL for a bad handle. */
void* PlatMemLock(uint32_t block);
/* Unlock: lock count -1; returns non-zero while still locked (error 158 when
 * it was not locked). */
int PlatMemUnlock(uint32_t block);
uint32_t PlatMemSize(uint32_t block);
/* Resize (new bytes zeroed); returns the handle or 0.  A locked block grows
 * only with PLAT_GMEM_MOVEABLE in flags (it may then move). */
uint32_t PlatMemReAlloc(uint32_t block, uint32_t size, uint32_t flags);
/* Free; returns 0 on success, the handle on failure. */
uint32_t PlatMemFree(uint32_t block);

/* ------------------------------------------------------ dynamic libraries */

/* Loads a library.  A bare name is looked for first in the directory that
 * holds libtezplatform.so (the TEZ runtime directory), then with the
 * loader's usual search; it never means the current directory.  NULL on
 * failure (PlatLastError 126). */
void* PlatLibLoad(const char* name);
/* Entry by name, NULL when absent (PlatLastError 127). */
void* PlatLibSymbol(void* library, const char* name);
void PlatLibFree(void* library);
/* Full path of the loaded file that holds `address` (zero-terminated, cut to
 * fit); NULL means the program itself.  0, 126 for an address outside every
 * loaded file, 122 when the path was cut. */
uint32_t PlatModulePath(const void* address, char* buffer, uint32_t size);

/* ----------------------------------------------------------- time, process */

/* Monotonic millisecond tick count, 32 bits, wraps. */
uint32_t PlatTickCount(void);
/* The same clock at the system timer's resolution (a few milliseconds), at a
 * fraction of the cost: for periods, not for stamps. */
uint32_t PlatTickCountCoarse(void);
uint32_t PlatProcessId(void);
void PlatSleep(uint32_t milliseconds);
void PlatLocalTime(PlatTime* now);
/* Whether a process runs, and since when: PLAT_ERROR_SUCCESS with its
 * start time in *startTime (the system's clock ticks after boot; 0 when it
 * runs but cannot be looked at, as another user's hidden process), or
 * PLAT_ERROR_INVALID_PARAMETER when no such process runs (also one that has
 * ended and is not yet reaped).  A process id the system gave again to a
 * new process shows another start time. */
uint32_t PlatProcessStartTime(uint32_t process, uint64_t* startTime);
/* The calling process's (effective) user id. */
uint32_t PlatUserId(void);

/* ----------------------------------------------------------- message boxes */

#define PLAT_MB_OK 0x00u
#define PLAT_MB_ICONSTOP 0x10u
#define PLAT_MB_ICONQUESTION 0x20u
#define PLAT_MB_ICONEXCLAMATION 0x30u
#define PLAT_MB_ICONINFORMATION 0x40u
#define PLAT_IDOK 1

/* Shows a box: goes to the sink chosen by $TEZ_MSGBOX ("stderr", the
 * default: one line "caption: text"; "syslog"; "none"), or to the test
 * capture when one is set.  Returns PLAT_IDOK. */
int PlatMessageBox(const char* text, const char* caption, uint32_t style);

/* ---------------------------------------------------- windows and messages */
/*
 * An in-process window system with the original's model: windows with a
 * class name, a title, a parent, a replaceable window procedure and a show
 * state; keyboard focus; a message queue per thread.  Window handles are
 * 32-bit, 0 is none.  Message numbers are the original's.
 */

#define PLAT_WM_NULL 0x0000u
#define PLAT_WM_CREATE 0x0001u
#define PLAT_WM_DESTROY 0x0002u
#define PLAT_WM_ACTIVATE 0x0006u
#define PLAT_WM_SETFOCUS 0x0007u
#define PLAT_WM_KILLFOCUS 0x0008u
#define PLAT_WM_SETTEXT 0x000Cu
#define PLAT_WM_CLOSE 0x0010u
#define PLAT_WM_QUIT 0x0012u
#define PLAT_WM_SHOWWINDOW 0x0018u
#define PLAT_WM_KEYDOWN 0x0100u
#define PLAT_WM_KEYUP 0x0101u
#define PLAT_WM_CHAR 0x0102u
#define PLAT_WM_SYSKEYDOWN 0x0104u
#define PLAT_WM_COMMAND 0x0111u
#define PLAT_WM_SYSCOMMAND 0x0112u
#define PLAT_WM_TIMER 0x0113u
#define PLAT_WM_USER 0x0400u

#define PLAT_SW_HIDE 0
#define PLAT_SW_SHOWNORMAL 1
#define PLAT_SW_SHOWMINIMIZED 2
#define PLAT_SW_SHOWMAXIMIZED 3
#define PLAT_SW_SHOW 5
#define PLAT_SW_MINIMIZE 6
#define PLAT_SW_RESTORE 9

#define PLAT_PM_NOREMOVE 0x0000u
#define PLAT_PM_REMOVE 0x0001u

typedef intptr_t (*PlatWndProc)(uint32_t window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam);

typedef struct PlatMsg {
    uint32_t window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    uint32_t time;
} PlatMsg;

/* Creates a window owned by the calling thread (parent 0: top level), sends
 * it WM_CREATE.  Returns the handle or 0 (a procedure answering WM_CREATE
 * with -1 refuses the window).  A NULL proc means PlatDefWindowProc.  New
 * windows are hidden.  When a thread ends, its windows go with it. */
uint32_t PlatCreateWindow(const char* className, const char* title, uint32_t parent,
                          PlatWndProc proc);
/* Sends WM_DESTROY, destroys the window and its children. */
int PlatDestroyWindow(uint32_t window);
int PlatIsWindow(uint32_t window);
/* Replaces the window procedure (subclassing); returns the old one. */
PlatWndProc PlatSetWindowProc(uint32_t window, PlatWndProc proc);
PlatWndProc PlatGetWindowProc(uint32_t window);
intptr_t PlatCallWindowProc(PlatWndProc proc, uint32_t window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam);
/* The default procedure: WM_CLOSE destroys the window; else 0. */
intptr_t PlatDefWindowProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
/* A per-window pointer for the owner's use. */
void PlatSetWindowData(uint32_t window, void* data);
void* PlatGetWindowData(uint32_t window);

uint32_t PlatGetWindowText(uint32_t window, char* buffer, uint32_t size);
int PlatSetWindowText(uint32_t window, const char* title);
uint32_t PlatGetClassName(uint32_t window, char* buffer, uint32_t size);
uint32_t PlatGetParent(uint32_t window);
/* Process that created the window (always this one: windows are in-process). */
uint32_t PlatGetWindowProcessId(uint32_t window);

/* Show state; returns non-zero when the window was visible before.  Sends
 * WM_SHOWWINDOW (wParam 1 shown, 0 hidden) when the visibility changes.
 * A window is visible when it and all its ancestors are shown. */
int PlatShowWindow(uint32_t window, int command);
int PlatIsWindowVisible(uint32_t window);
int PlatIsIconic(uint32_t window);
/* Focus: sends WM_KILLFOCUS / WM_SETFOCUS; returns the previous focus. */
uint32_t PlatSetFocus(uint32_t window);
uint32_t PlatGetFocus(void);
/* Brings a top-level window to the front (it becomes the active window):
 * WM_ACTIVATE (wParam 0) to the one before, WM_ACTIVATE (wParam 1) to it, and
 * the focus moves to it unless it is already inside it. */
int PlatSetForegroundWindow(uint32_t window);
uint32_t PlatGetForegroundWindow(void);

/* Enumeration in creation order; a zero result of the callback stops it. */
typedef int (*PlatEnumCallback)(uint32_t window, void* context);
void PlatEnumWindows(PlatEnumCallback callback, void* context);
void PlatEnumChildWindows(uint32_t parent, PlatEnumCallback callback, void* context);
/* First top-level window with this class and/or title (NULL: any). */
uint32_t PlatFindWindow(const char* className, const char* title);

/* Queues a message to the thread that owns the window (any thread may post;
 * window 0 posts to the calling thread's own queue).  0 (error 1400) for a
 * window that does not exist. */
int PlatPostMessage(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
int PlatPostQuitMessage(int exitCode);
/* Calls the window procedure directly and returns its result. */
intptr_t PlatSendMessage(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
/* Peek: non-zero when a message was there (filter window 0 = any, else the
 * window and its children; range 0..0 = any); PM_REMOVE takes it off the
 * queue.  WM_QUIT comes after the posted messages, to an unfiltered window
 * only, whatever the range. */
int PlatPeekMessage(PlatMsg* msg, uint32_t window, uint32_t first, uint32_t last, uint32_t remove);
/* Get: waits for a message; returns 0 for WM_QUIT, else non-zero. */
int PlatGetMessage(PlatMsg* msg, uint32_t window, uint32_t first, uint32_t last);
/* Waits at most `milliseconds` for a message to arrive on the calling
 * thread's queue; non-zero when one is there. */
int PlatWaitMessage(uint32_t milliseconds);
/* WM_KEYDOWN of a character key also posts WM_CHAR (the character of a US
 * keyboard, shifted while a shift key's WM_KEYDOWN has been translated and
 * its WM_KEYUP not yet), to be the next message the thread gets.  Non-zero
 * for key messages. */
int PlatTranslateMessage(const PlatMsg* msg);
intptr_t PlatDispatchMessage(const PlatMsg* msg);

/* The default beep (MessageBeep). */
void PlatMessageBeep(uint32_t type);

TEZ_EXTERN_C_END

#endif /* TEZ_PLATFORM_H */

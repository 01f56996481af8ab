/* Private to TEZ: not installed, not for applications.
 *
 * internal/hllapi.h - the HLLAPI protocol as the published EHLLAPI /
 * WinHLLAPI interface describes it: function numbers, return codes and the
 * records of both variants (the enhanced interface with 32-bit parameter
 * words, "PCM", and the standard one with 16-bit words, "NON").  The
 * driver, the simulated emulator and the test provider speak it.
 */
#ifndef TEZ_INTERNAL_HLLAPI_H
#define TEZ_INTERNAL_HLLAPI_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* --------------------------------------------------- function numbers */

#define HLLAPI_CONNECT_PS 1                   /* Connect Presentation Space */
#define HLLAPI_DISCONNECT_PS 2                /* Disconnect Presentation Space */
#define HLLAPI_SEND_KEY 3                     /* Send Key */
#define HLLAPI_WAIT 4                         /* Wait */
#define HLLAPI_COPY_PS 5                      /* Copy Presentation Space */
#define HLLAPI_SEARCH_PS 6                    /* Search Presentation Space */
#define HLLAPI_QUERY_CURSOR_LOCATION 7        /* Query Cursor Location */
#define HLLAPI_COPY_PS_TO_STRING 8            /* Copy Presentation Space to String */
#define HLLAPI_SET_SESSION_PARAMETERS 9       /* Set Session Parameters */
#define HLLAPI_QUERY_SESSIONS 10              /* Query Sessions */
#define HLLAPI_RESERVE 11                     /* Reserve: the user may not type in the PS */
#define HLLAPI_RELEASE 12                     /* Release: ends a Reserve */
#define HLLAPI_COPY_OIA 13                    /* Copy OIA */
#define HLLAPI_COPY_STRING_TO_PS 15           /* Copy String to Presentation Space */
#define HLLAPI_WINDOW_HANDLE 16               /* window handle query of emulator kind 4 */
#define HLLAPI_PAUSE 18                       /* Pause */
#define HLLAPI_RESET_SYSTEM 21                /* Reset System */
#define HLLAPI_QUERY_SESSION_STATUS 22        /* Query Session Status */
#define HLLAPI_START_HOST_NOTIFICATION 23     /* Start Host Notification */
#define HLLAPI_QUERY_HOST_UPDATE 24           /* Query Host Update */
#define HLLAPI_STOP_HOST_NOTIFICATION 25      /* Stop Host Notification */
#define HLLAPI_FIND_FIELD_POSITION 31         /* Find Field Position */
#define HLLAPI_FIND_FIELD_LENGTH 32           /* Find Field Length */
#define HLLAPI_SET_CURSOR 40                  /* Set Cursor */
#define HLLAPI_START_KEYSTROKE_INTERCEPT 50   /* Start Keystroke Intercept */
#define HLLAPI_GET_KEY 51                     /* Get Key */
#define HLLAPI_POST_INTERCEPT_STATUS 52       /* Post Intercept Status */
#define HLLAPI_STOP_KEYSTROKE_INTERCEPT 53    /* Stop Keystroke Intercept */
#define HLLAPI_SEND_FILE 90                   /* Send File (file transfer) */
#define HLLAPI_RECEIVE_FILE 91                /* Receive File (file transfer) */
#define HLLAPI_CONVERT_POSITION 99            /* Convert Position or RowCol */
#define HLLAPI_CONNECT_WINDOW_SERVICES 101    /* Connect Window Services */
#define HLLAPI_DISCONNECT_WINDOW_SERVICES 102 /* Disconnect Window Services */
#define HLLAPI_WINDOW_STATUS 104              /* Window Status */
#define HLLAPI_CHANGE_PS_WINDOW_NAME 106      /* Change PS Window Name */
#define HLLAPI_KIND3_OPEN_SESSION_WINDOW 1000 /* window function of emulator kind 3 */
#define HLLAPI_GET_SESSION_HWND 1002          /* window function of emulator kind 3 */

/* ------------------------------------------------------- return codes */

/* The return-code word after a call.  Several codes mean different things
 * for different functions; the names give the common meaning. */
#define HLLAPI_RC_OK 0            /* done */
#define HLLAPI_RC_NOT_CONNECTED 1 /* not connected, or no such presentation space */
#define HLLAPI_RC_PARAMETER_ERROR \
    2                                  /* a parameter is wrong (Set Session Parameters:
                                          an option is not known) */
#define HLLAPI_RC_BUSY 4               /* timed out: the host is busy */
#define HLLAPI_RC_INHIBITED 5          /* the keyboard is locked; input inhibited */
#define HLLAPI_RC_DATA_ERROR 6         /* data error, e.g. data truncated */
#define HLLAPI_RC_BAD_POSITION 7       /* the presentation-space position is not valid */
#define HLLAPI_RC_NO_PRIOR_START 8     /* no prior Start (host notification, intercept) */
#define HLLAPI_RC_SYSTEM_ERROR 9       /* a system error */
#define HLLAPI_RC_NOT_SUPPORTED 10     /* the function is not supported */
#define HLLAPI_RC_UNAVAILABLE 11       /* the resource is in use by another application */
#define HLLAPI_RC_OIA_UPDATED 21       /* Query Host Update: the OIA changed */
#define HLLAPI_RC_PS_UPDATED 22        /* Query Host Update: the screen changed */
#define HLLAPI_RC_BOTH_UPDATED 23      /* Query Host Update: both changed */
#define HLLAPI_RC_NOT_FOUND 24         /* no such field or string; unformatted screen */
#define HLLAPI_RC_NO_KEYSTROKES 25     /* Get Key: no keystroke waiting */
#define HLLAPI_RC_ZERO_LENGTH_FIELD 28 /* Find Field: the field has length 0 */

/* WinHLLAPIStartup: the version asked for is not supported. */
#define HLLAPI_WAS_VERSION_NOT_SUPPORTED 2

/* ---------------------------------------------------- records, by variant */

/* The enhanced interface ("PCM") passes 32-bit parameter words and pads
 * the short name of its records to 4 bytes; the standard interface ("NON")
 * passes 16-bit words.  Offsets are 0-based. */
#define HLLAPI_PCM_WORD_SIZE 4
#define HLLAPI_NON_WORD_SIZE 2

/* Connect Presentation Space: the length word the enhanced interface
 * requires (the standard interface implies 1). */
#define HLLAPI_PCM_CONNECT_LENGTH 4
#define HLLAPI_NON_CONNECT_LENGTH 1

/* Query Sessions: one entry per session: short name, long name (8 bytes),
 * connection type ('H' host), presentation-space size (16 bits). */
#define HLLAPI_PCM_QS_ENTRY_SIZE 16
#define HLLAPI_PCM_QS_LONG_NAME 4
#define HLLAPI_PCM_QS_TYPE 12
#define HLLAPI_PCM_QS_PS_SIZE 14
#define HLLAPI_NON_QS_ENTRY_SIZE 12
#define HLLAPI_NON_QS_LONG_NAME 1
#define HLLAPI_NON_QS_TYPE 9
#define HLLAPI_NON_QS_PS_SIZE 10

/* Query Session Status: short name, long name (8 bytes), session type
 * ('D' 3270 display, 'E' 3270 printer, 'F' 5250 display ...),
 * characteristics, rows, columns and host code page (16 bits each). */
#define HLLAPI_PCM_QSS_SIZE 20
#define HLLAPI_PCM_QSS_LONG_NAME 4
#define HLLAPI_PCM_QSS_TYPE 12
#define HLLAPI_PCM_QSS_CHARACTERISTICS 13
#define HLLAPI_PCM_QSS_ROWS 14
#define HLLAPI_PCM_QSS_COLUMNS 16
#define HLLAPI_PCM_QSS_CODE_PAGE 18
#define HLLAPI_NON_QSS_SIZE 18
#define HLLAPI_NON_QSS_LONG_NAME 1
#define HLLAPI_NON_QSS_TYPE 9
#define HLLAPI_NON_QSS_CHARACTERISTICS 10
#define HLLAPI_NON_QSS_ROWS 11
#define HLLAPI_NON_QSS_COLUMNS 13
#define HLLAPI_NON_QSS_CODE_PAGE 15

/* Copy OIA: the format byte, the 80-byte status line, the group bytes. */
#define HLLAPI_PCM_OIA_SIZE 104
#define HLLAPI_NON_OIA_SIZE 103

/* Start Host Notification, Start Keystroke Intercept, Post Intercept
 * Status: the option byte after the short name. */
#define HLLAPI_PCM_OPTION_OFFSET 4
#define HLLAPI_NON_OPTION_OFFSET 1

/* Get Key: short name, option ('A' or 'M'), then the keystrokes. */
#define HLLAPI_PCM_GET_KEY_SIZE 12
#define HLLAPI_NON_GET_KEY_SIZE 8

/* Window Status: the record's size in both variants; the option byte at
 * the option offset, the status word, and the window handle that some
 * emulators give with option 2. */
#define HLLAPI_WINDOW_STATUS_SIZE 28
#define HLLAPI_PCM_WS_STATUS 6
#define HLLAPI_PCM_WS_WINDOW 24
#define HLLAPI_NON_WS_STATUS 2
#define HLLAPI_NON_WS_WINDOW 12
/* ... and the 32-bit window handle of option 3. */
#define HLLAPI_PCM_WS_WINDOW32 20
#define HLLAPI_NON_WS_WINDOW32 16
/* The options (1 set, 2 query, 3 the query that answers the 32-bit
 * handle) and the sizes of the records the driver sends: the status
 * request (and the query of option 2), and the request of option 3. */
#define HLLAPI_WS_SET 1
#define HLLAPI_WS_QUERY 2
#define HLLAPI_WS_QUERY_WINDOW32 3
#define HLLAPI_PCM_WS_SIZE 28
#define HLLAPI_NON_WS_SIZE 16
#define HLLAPI_PCM_WS_WINDOW32_SIZE 28
#define HLLAPI_NON_WS_WINDOW32_SIZE 22

/* WinHLLAPIStartup: the interface version the driver asks for. */
#define HLLAPI_WINHLLAPI_VERSION 0x0110

/* Change PS Window Name: short name, option (1 set, 2 reset), the name
 * from byte 2; the length of the request. */
#define HLLAPI_CPWN_SET 1
#define HLLAPI_CPWN_RESET 2
#define HLLAPI_CPWN_NAME 2
#define HLLAPI_CPWN_SIZE 15

/* Get Key: the keystrokes follow the option byte, at most 6 characters. */
#define HLLAPI_GET_KEY_TEXT_MAX 6

/* ------------------------------------------------- session options */

/* Set Session Parameters: the session options of the published interface
 * (EHLLAPI and WinHLLAPI together), separated by blanks or commas in the
 * request.  An emulator answers HLLAPI_RC_PARAMETER_ERROR for a string
 * with any other word, and the number of valid words in the length word. */
/* clang-format off */
#define HLLAPI_SESSION_OPTION_WORDS(X)                                            \
    X("STRLEN") X("STREOT") X("SRCHALL") X("SRCHFROM") X("SRCHFRWD")              \
    X("SRCHBKWD") X("ATTRB") X("NOATTRB") X("NULLATTRB") X("FPAUSE") X("IPAUSE")  \
    X("QUIET") X("NOQUIET") X("TWAIT") X("LWAIT") X("NWAIT") X("AUTORESET")       \
    X("NORESET") X("TRON") X("TROFF") X("EAB") X("NOEAB") X("XLATE") X("NOXLATE") \
    X("CONLOG") X("CONPHYS") X("OLDOIA") X("NEWOIA") X("CFGSIZE") X("NOCFGSIZE")  \
    X("NEWRET") X("OLDRET") X("BLANK") X("NOBLANK") X("DISPLAY") X("NODISPLAY")   \
    X("NOKEY") X("WRITE_SUPER") X("WRITE_WRITE") X("WRITE_READ") X("WRITE_NONE")  \
    X("SUPER_WRITE") X("READ_WRITE") X("RETRY") X("NORETRY")
/* clang-format on */

/* ... and the options that carry a value: the prefix and the value's
 * length (the end-of-text and escape characters, the file-transfer
 * time-out character, the eight-character connection key). */
#define HLLAPI_SESSION_OPTION_VALUES(X) X("EOT=", 1) X("ESC=", 1) X("TIMEOUT=", 1) X("KEY$", 8)

/* Whether the word (length bytes, in upper case) is a session option. */
static inline int HllapiSessionOptionKnown(const char* word, size_t length) {
#define HLLAPI_OPTION_WORD_(text) \
    if (length == sizeof(text) - 1 && memcmp(word, text, length) == 0) return 1;
#define HLLAPI_OPTION_VALUE_(prefix, size)                                                      \
    if (length == sizeof(prefix) - 1 + (size) && memcmp(word, prefix, sizeof(prefix) - 1) == 0) \
        return 1;
    HLLAPI_SESSION_OPTION_WORDS(HLLAPI_OPTION_WORD_)
    HLLAPI_SESSION_OPTION_VALUES(HLLAPI_OPTION_VALUE_)
#undef HLLAPI_OPTION_WORD_
#undef HLLAPI_OPTION_VALUE_
    return 0;
}

#endif /* TEZ_INTERNAL_HLLAPI_H */

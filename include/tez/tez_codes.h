/*
 * tez/tez_codes.h - the result codes of the TEZ API.
 *
 * Every API function returns a 16-bit signed code: 0 success, positive
 * values results or warnings, negative values errors.  The driver's COMM_*
 * routines answer with the same codes.
 */
#ifndef TEZ_TEZ_CODES_H
#define TEZ_TEZ_CODES_H

/* ----------------------------------------------- success and results */
#define TEZ_OK 0                 /* success */
#define TEZ_WAIT_READY 1         /* wait condition met; TEZ_PsUpdate: the screen changed */
#define TEZ_SCREEN_BLANK 1       /* same value: blank screen, status line failed, null record */
#define TEZ_WAIT_NOT_READY 2     /* wait condition not yet met */
#define TEZ_NOT_FOUND 3          /* text not found */
#define TEZ_FOUND 4              /* text found */
#define TEZ_UNFORMATTED 5        /* the screen has text but no fields */
#define TEZ_LOCKED_OTHER 6       /* keyboard locked for another reason */
#define TEZ_UNLOCKED 7           /* keyboard not locked */
#define TEZ_LOCKED_WAIT 8        /* keyboard locked by a system wait or time status */
#define TEZ_FIELD_UNCHANGED 13   /* the field already held the value */
#define TEZ_EMULATION_KEY 55     /* driver: an intercepted key ended the hand-over */
#define TEZ_EMULATION_ENDED 60   /* emulation ended by TEZ_EndEmulation */
#define TEZ_ALREADY_OPEN 100     /* the library is already open in this task */
#define TEZ_DATA_TRUNCATED 101   /* the value was longer than the field and was cut */
#define TEZ_STREAM_LEFT_OVER 104 /* the stream ran out of fields before its values */
#define TEZ_TRACE_PARTIAL 106    /* trace file open, driver call tracing not set up */

/* ------------------------------------------------------------ errors */
#define TEZ_ERR_HLLAPI (-101)           /* an emulator (HLLAPI) call failed */
#define TEZ_ERR_NO_MEMORY (-109)        /* memory for a record, buffer or table not available */
#define TEZ_ERR_NOT_OPEN (-110)         /* the library is not open in this task */
#define TEZ_ERR_VENDOR_DLL (-111)       /* the vendor's HLLAPI library does not load */
#define TEZ_ERR_VENDOR_ENTRY (-113)     /* the HLLAPI entry point is not in it */
#define TEZ_ERR_NO_SESSION (-115)       /* no free host session, or it is allocated already */
#define TEZ_ERR_NO_LONG_NAME (-116)     /* no host session has the given long name */
#define TEZ_ERR_NO_SHORT_NAME (-117)    /* no host session has the given short name */
#define TEZ_ERR_BAD_HANDLE (-118)       /* session handle out of range */
#define TEZ_ERR_NOT_OWNER (-119)        /* the session is allocated by another task */
#define TEZ_ERR_NOT_ALLOCATED (-120)    /* handle in range but not allocated by this task */
#define TEZ_ERR_BAD_POSITION (-121)     /* screen position (index) out of range */
#define TEZ_ERR_BAD_ROWCOL (-122)       /* row or column outside the screen */
#define TEZ_ERR_BAD_MODE (-126)         /* allocation mode other than 0, 1 or 2 */
#define TEZ_ERR_SESSION_RESERVED (-128) /* the session is Reserved and the call needs it not */
#define TEZ_ERR_SCAN_LENGTH (-129)      /* search text longer than the area to scan */
#define TEZ_ERR_BAD_OPTION (-130)       /* an option argument is out of range */
#define TEZ_ERR_NOT_WRITTEN (-131)      /* nothing could be written */
#define TEZ_ERR_PS_BUFFER (-132)        /* screen buffer smaller than the screen */
#define TEZ_ERR_BUSY (-133)             /* session busy or keyboard locked */
#define TEZ_ERR_BAD_KEY (-134)          /* key code not in the driver's key table */
#define TEZ_ERR_TABLE_FULL (-135)       /* more host sessions than the table holds */
#define TEZ_ERR_TIMEOUT (-137)          /* a wait timed out */
#define TEZ_ERR_MAP_TOO_SMALL (-138)    /* map block holds fewer entries than the screen's fields */
#define TEZ_ERR_KEY_RETRY (-139)        /* key given up after repeated rejections */
#define TEZ_ERR_INHIBITED (-140)        /* input inhibited, not by a system wait or time status */
#define TEZ_ERR_WINDOW_SERVICES (-141)  /* a window-services step of the emulator failed */
#define TEZ_ERR_EMULATION_STATE (-142)  /* in emulation when it must not be, or the reverse */
#define TEZ_ERR_SESSION_NOT_RESERVED (-143) /* call of kind 2 or 4 on a session not Reserved */
#define TEZ_ERR_BUFFER_TOO_SMALL (-146)     /* application record too small for the map */
#define TEZ_ERR_NOT_SUPPORTED (-158)        /* the operation is not provided */
#define TEZ_ERR_LIST_FILE (-159)            /* a list file does not open */
#define TEZ_ERR_WRITE (-160)                /* a file write failed */
#define TEZ_ERR_FILE_OPEN (-161)            /* a file does not open */
#define TEZ_ERR_NO_PROCEDURES (-162)        /* no procedure list is loaded */
#define TEZ_ERR_CS2_PREFIX (-170)           /* CS2 prefix longer than 8 characters */
#define TEZ_ERR_CS2_LITERAL (-171) /* a list entry's CS2 literal with one character changed */
#define TEZ_ERR_NULL_ARGUMENT \
    (-180) /* a pointer the call needs is null (optional pointers excepted) */
#define TEZ_ERR_TABLE_LOCKED (-181) /* the session table's lock stayed held beyond the lock bound */
#define TEZ_ERR_LINE_LENGTH (-209)  /* a list-file line longer than the line limit */
#define TEZ_ERR_FORM_FILE (-250)    /* a form file cannot be positioned or read */

/* ------------------------------ routine numbers of the extended error */

/* ErrorInfo.ErrRoutine (TEZ_ExtendedError): the driver routine that met
 * the HLLAPI failure. */
#define TEZ_ROUTINE_GET_ENTIRE_PS 1
#define TEZ_ROUTINE_GET_STATUSLINE 2
#define TEZ_ROUTINE_PUT_STRING 3
#define TEZ_ROUTINE_SEND_KEY 4
#define TEZ_ROUTINE_INIT 6                 /* COMM_Init */
#define TEZ_ROUTINE_UPDATE_SESSION_TABLE 6 /* shares the number of COMM_Init */
#define TEZ_ROUTINE_GET_CURSOR 7
#define TEZ_ROUTINE_SET_CURSOR 8
#define TEZ_ROUTINE_GET_PS_STATUS 10
#define TEZ_ROUTINE_ALLOCATE_SESSION 11
#define TEZ_ROUTINE_CONNECT_SESSION 12
#define TEZ_ROUTINE_DEALLOCATE_SESSION 13
#define TEZ_ROUTINE_GET_OIA_STATUS 15
#define TEZ_ROUTINE_CLOSE_TEZCOMM 16
#define TEZ_ROUTINE_ACTIVATE_EMULATOR 17
#define TEZ_ROUTINE_FIND_FIELD 18

#endif /* TEZ_TEZ_CODES_H */

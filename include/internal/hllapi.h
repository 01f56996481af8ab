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

#include <stdint.h>

/* --------------------------------------------------- function numbers */

#define HLLAPI_CONNECT_PS 1                    /* Connect Presentation Space */
#define HLLAPI_DISCONNECT_PS 2                 /* Disconnect Presentation Space */
#define HLLAPI_SEND_KEY 3                      /* Send Key */
#define HLLAPI_WAIT 4                          /* Wait */
#define HLLAPI_COPY_PS 5                       /* Copy Presentation Space */
#define HLLAPI_QUERY_CURSOR_LOCATION 7         /* Query Cursor Location */
#define HLLAPI_COPY_PS_TO_STRING 8             /* Copy Presentation Space to String */
#define HLLAPI_SET_SESSION_PARAMETERS 9        /* Set Session Parameters */
#define HLLAPI_QUERY_SESSIONS 10               /* Query Sessions */
#define HLLAPI_COPY_OIA 13                     /* Copy OIA */
#define HLLAPI_COPY_STRING_TO_PS 15            /* Copy String to Presentation Space */
#define HLLAPI_WINDOW_HANDLE 16                /* window handle query of emulator kind 4 */
#define HLLAPI_RESET_SYSTEM 21                 /* Reset System */
#define HLLAPI_QUERY_SESSION_STATUS 22         /* Query Session Status */
#define HLLAPI_START_HOST_NOTIFICATION 23      /* Start Host Notification */
#define HLLAPI_QUERY_HOST_UPDATE 24            /* Query Host Update */
#define HLLAPI_STOP_HOST_NOTIFICATION 25       /* Stop Host Notification */
#define HLLAPI_FIND_FIELD_POSITION 31          /* Find Field Position */
#define HLLAPI_FIND_FIELD_LENGTH 32            /* Find Field Length */
#define HLLAPI_SET_CURSOR 40                   /* Set Cursor */
#define HLLAPI_START_KEYSTROKE_INTERCEPT 50    /* Start Keystroke Intercept */
#define HLLAPI_GET_KEY 51                      /* Get Key */
#define HLLAPI_POST_INTERCEPT_STATUS 52        /* Post Intercept Status */
#define HLLAPI_STOP_KEYSTROKE_INTERCEPT 53     /* Stop Keystroke Intercept */
#define HLLAPI_SEND_FILE 90                    /* Send File (file transfer) */
#define HLLAPI_RECEIVE_FILE 91                 /* Receive File (file transfer) */
#define HLLAPI_CONNECT_WINDOW_SERVICES 101     /* Connect Window Services */
#define HLLAPI_DISCONNECT_WINDOW_SERVICES 102  /* Disconnect Window Services */
#define HLLAPI_WINDOW_STATUS 104               /* Window Status */
#define HLLAPI_CHANGE_PS_WINDOW_NAME 106       /* Change PS Window Name */
#define HLLAPI_KIND3_OPEN_SESSION_WINDOW 1000  /* window function of emulator kind 3 */
#define HLLAPI_GET_SESSION_HWND 1002           /* window function of emulator kind 3 */


#endif /* TEZ_INTERNAL_HLLAPI_H */

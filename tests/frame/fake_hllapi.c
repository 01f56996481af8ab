/*
 * An HLLAPI provider for the start-up tests that the simulated emulator
 * cannot play: an emulator with 27 host sessions.  32-bit parameter words
 * (the PCM build's layouts).  FAKE_HLLAPI_LIST says how it answers Query
 * Sessions: "all" writes every entry whatever the length word allows,
 * "asked" writes only the entries that fit and answers 2.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define SESSIONS 27
#define ENTRY 16

__attribute__((visibility("default"))) void hllapi(uint32_t* function, char* data,
                                                   uint32_t* length, uint32_t* rc)
{
    int i, room;
    const char* mode = getenv("FAKE_HLLAPI_LIST");
    switch (*function) {
    case 10: /* Query Sessions */
        room = (mode != NULL && strcmp(mode, "asked") == 0) ? (int)(*length / ENTRY) : SESSIONS;
        for (i = 0; i < SESSIONS && i < room; ++i) {
            char* e = data + i * ENTRY;
            memset(e, 0, ENTRY);
            e[0] = (char)(i < 26 ? 'A' + i : 'a');
            memcpy(e + 4, "HOST    ", 8);
            e[12] = 'H';
        }
        *rc = room < SESSIONS ? 2 : 0;
        *length = SESSIONS;
        break;
    case 22: /* Query Session Status: a 24 x 80 display */
        data[12] = 'D';
        data[14] = 24;
        data[15] = 0;
        data[16] = 80;
        data[17] = 0;
        *rc = 0;
        break;
    default:
        *rc = 0;
        break;
    }
}

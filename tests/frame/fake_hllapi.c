/*
 * An HLLAPI provider for the start-up tests that the simulated emulator
 * cannot play.  32-bit parameter words (the PCM build's layouts).
 *
 * FAKE_HLLAPI_LIST says how it answers Query Sessions: "all" (or unset)
 * lists 27 host sessions and writes every entry whatever the length word
 * allows, "asked" writes only the entries that fit and answers 2, "one"
 * lists one host session A, "none" lists no session.
 *
 * FAKE_HLLAPI_FAIL "F:C" answers the code C to every call of function F,
 * after doing the function's work (so a cursor query still gives its
 * position).
 *
 * FAKE_HLLAPI_LOG names a file to which every call appends one line: the
 * entry's name and the function number ("hllapi 21"), with the data for Set
 * Session Parameters ("WinHLLAPI 9 ATTRB NWAIT"); "WinHLLAPIStartup 272 0 0"
 * (the version asked for, the record's version word and first description
 * byte as handed over); "WinHLLAPICleanup".  Built a second time with
 * FAKE_NO_STARTUP, without the two WinHLLAPI helper entries.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define SESSIONS 27
#define ENTRY 16

#define EXPORT __attribute__((visibility("default")))

static void note(const char* text) {
    const char* path = getenv("FAKE_HLLAPI_LOG");
    FILE* log;
    if (path == NULL || (log = fopen(path, "a")) == NULL) return;
    fprintf(log, "%s\n", text);
    fclose(log);
}

static void noteCall(const char* entry, uint32_t function, const char* data, uint32_t length) {
    char line[160];
    if (function == 9)
        snprintf(line, sizeof line, "%s %u %.*s", entry, (unsigned)function, (int)length, data);
    else snprintf(line, sizeof line, "%s %u", entry, (unsigned)function);
    note(line);
}

static void listSessions(char* data, uint32_t* length, uint32_t* rc) {
    const char* mode = getenv("FAKE_HLLAPI_LIST");
    const int count = mode == NULL                ? SESSIONS
                      : strcmp(mode, "one") == 0  ? 1
                      : strcmp(mode, "none") == 0 ? 0
                                                  : SESSIONS;
    const int room = mode != NULL && strcmp(mode, "asked") == 0 ? (int)(*length / ENTRY) : count;
    int i;
    for (i = 0; i < count && i < room; ++i) {
        char* e = data + i * ENTRY;
        memset(e, 0, ENTRY);
        e[0] = (char)(i < 26 ? 'A' + i : 'a');
        memcpy(e + 4, "HOST    ", 8);
        e[12] = 'H';
    }
    *rc = room < count ? 2 : 0;
    *length = (uint32_t)count;
}

static void failAsTold(uint32_t function, uint32_t* rc) {
    const char* fail = getenv("FAKE_HLLAPI_FAIL");
    unsigned f = 0, code = 0;
    if (fail != NULL && sscanf(fail, "%u:%u", &f, &code) == 2 && f == function) *rc = code;
}

static void answer(const char* entry, uint32_t* function, char* data, uint32_t* length,
                   uint32_t* rc) {
    noteCall(entry, *function, data, *length);
    switch (*function) {
    case 10: /* Query Sessions */ listSessions(data, length, rc); break;
    case 22: /* Query Session Status: a 24 x 80 display */
        data[12] = 'D';
        data[14] = 24;
        data[15] = 0;
        data[16] = 80;
        data[17] = 0;
        *rc = 0;
        break;
    case 7: /* Query Cursor Location: the top left corner */
        *length = 1;
        *rc = 0;
        break;
    default: *rc = 0; break;
    }
    failAsTold(*function, rc);
}

EXPORT void hllapi(uint32_t* function, char* data, uint32_t* length, uint32_t* rc) {
    answer("hllapi", function, data, length, rc);
}

EXPORT void WinHLLAPI(uint32_t* function, char* data, uint32_t* length, uint32_t* rc) {
    answer("WinHLLAPI", function, data, length, rc);
}

#ifndef FAKE_NO_STARTUP
struct WinHllapiData {
    uint16_t version;
    char description[128];
};

EXPORT int WinHLLAPIStartup(uint16_t versionRequired, struct WinHllapiData* data) {
    char line[80];
    snprintf(line, sizeof line, "WinHLLAPIStartup %u %u %d", (unsigned)versionRequired,
             (unsigned)data->version, data->description[0]);
    note(line);
    data->version = 0x0101;
    strcpy(data->description, "fake");
    return 0;
}

EXPORT int WinHLLAPICleanup(void) {
    note("WinHLLAPICleanup");
    return 1;
}
#endif

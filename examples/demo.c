/*
 * The TEZ demo: a plain C application against the public headers.
 *
 * It opens the library, which binds the emulator named in the registry
 * (here the simulated emulator), lists the host sessions the emulator
 * offers, then automates one session under a trace: logs on, recognises
 * the menu, asks for an account, reads the answer screen into a record
 * through a screen map, logs off and releases the session.  Last it turns
 * the trace file into its text report and shows the report's start.
 *
 *   tezdemo TRACE_FILE REPORT_FILE
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tez/platform.h>
#include <tez/tez.h>
#include <tez/teztrc.h>

/* The answer screen of the account inquiry, as the application keeps it:
 * one slot per field, as long as the field. */
typedef struct AccountRecord {
    char number[10];
    char name[30];
    char balance[13];
    char opened[10];
} AccountRecord;

/* Where the values of the answer screen stand (row, column of a data
 * position), in the order of the record. */
static const uint16_t account_fields[][2] = {{3, 20}, {5, 20}, {6, 20}, {7, 20}};
#define ACCOUNT_FIELD_COUNT (sizeof account_fields / sizeof account_fields[0])

static int check(const char* what, int16_t rc, int16_t expected) {
    printf("  %-44s %d\n", what, rc);
    return rc == expected;
}

/* Allocates every free host session in turn (mode 0), shows what the
 * library knows of it, and releases them all again. */
static void show_sessions(void) {
    int16_t handles[TEZ_MAX_SESSIONS];
    int count = 0, i;
    printf("Host sessions:\n");
    while (count < TEZ_MAX_SESSIONS) {
        SessionInfo info;
        int16_t handle = 0;
        int16_t rc = TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_FIRST_FREE, NULL);
        if (rc != TEZ_OK) {
            if (rc != TEZ_ERR_NO_SESSION) printf("  TEZ_SessionAllocate returned %d\n", rc);
            break;
        }
        handles[count++] = handle;
        memset(&info, 0, sizeof info);
        rc = TEZ_SessionQuery(handle, ' ', &info);
        if (rc != TEZ_OK) {
            printf("  handle %d: TEZ_SessionQuery returned %d\n", handle, rc);
            continue;
        }
        printf("  handle %d: session %c, long name \"%.8s\", %s, %d positions\n", handle,
               info.ShortName, info.LongName,
               info.DisplayType == TEZ_DISPLAY_3270 ? "3270 display" : "other", info.PsSize);
    }
    for (i = 0; i < count; ++i) TEZ_SessionDeallocate(handles[i]);
}

/* Prints the first rows of the screen, read row by row; attribute bytes and
 * NULs show as blanks. */
static void show_screen(int16_t handle, uint16_t rows) {
    uint16_t row;
    for (row = 1; row <= rows; ++row) {
        char line[TEZ_PS_COLUMNS + 1];
        uint16_t length = TEZ_PS_COLUMNS;
        if (TEZ_PsGetData(handle, row, 1, line, &length,
                          TEZ_GET_ATTRIBUTE_AS_FILL | TEZ_GET_NUL_AS_BLANK, ' ') != TEZ_OK)
            return;
        line[length] = '\0';
        printf("    |%s|\n", line);
    }
}

/* Types a value into the input field at row, col (blank-padded). */
static int16_t type_field(int16_t handle, uint16_t row, uint16_t col, const char* value) {
    uint16_t length = (uint16_t)strlen(value);
    return TEZ_PsPutField(handle, row, col, value, &length, TEZ_FIELD_PAD_BLANK);
}

/* Which of the known screens is on display: 1 the menu, 2 the logon screen
 * after a refused logon, 3 the logon screen; 0 none of them. */
static int which_screen(int16_t handle) {
    MatchItem items[3] = {
        {"MENU", 4, 1, 3}, {"INVALID USER ID", 15, 13, 6}, {"L O G O N", 9, 5, 35}};
    MatchRequest request = {3, 0, NULL};
    request.Items = items;
    if (TEZ_PsMatch(handle, &request, 0) != TEZ_FOUND) return 0;
    return request.MatchedItem;
}

/* Reads the answer screen into *record: the map of the screen on display,
 * with the four value fields marked for map in, then one map in. */
static int read_account(int16_t handle, AccountRecord* record) {
    uint16_t count = 0, k, f, length = sizeof *record, mismatches = 0;
    uint32_t block = 0;
    MapEntry* entries;
    ScreenMap* map;
    int16_t rc = TEZ_PsGetMap(handle, &count, &block);
    int ok = check("TEZ_PsGetMap (fields of the screen)", rc, TEZ_OK);
    if (!ok) return 0;
    map = (ScreenMap*)malloc(sizeof(ScreenMap) + count * sizeof(MapEntry));
    if (map == NULL) {
        PlatMemFree(block);
        return 0;
    }
    map->MapCount = count;
    entries = TezScreenMapEntries(map);
    memcpy(entries, PlatMemLock(block), count * sizeof(MapEntry));
    PlatMemUnlock(block);
    PlatMemFree(block);
    printf("  the screen has %u fields\n", count);

    /* Only the value fields are read; every other entry is left out. */
    for (k = 0; k < count; ++k) entries[k].MapFlags = 0;
    for (f = 0; f < ACCOUNT_FIELD_COUNT; ++f) {
        FieldEntry info;
        if (TEZ_PsGetFieldInfo(handle, account_fields[f][0], account_fields[f][1], &info) != TEZ_OK)
            continue;
        for (k = 0; k < count; ++k)
            if (entries[k].MapPos == info.AttrPos) entries[k].MapFlags = TEZ_MAP_IN;
    }
    rc = TEZ_PsCheckMap(handle, map, &mismatches, 0);
    ok = check("TEZ_PsCheckMap (layout as mapped)", rc, 0);
    memset(record, ' ', sizeof *record);
    rc = TEZ_PsMapin(handle, map, record, &length, 0);
    ok = check("TEZ_PsMapin (answer into the record)", rc, 0) && ok;
    printf("  record of %u bytes\n", length);
    free(map);
    return ok;
}

/* Logs on to session A, asks for account 1234567890, prints the answer
 * and logs off again. */
static int automate(int16_t handle) {
    AccountRecord account;
    int ok = 1;
    printf("Log on:\n");
    show_screen(handle, 9);
    ok = check("TEZ_PsPutField (user id)", type_field(handle, 8, 20, "DEMO"), TEZ_OK) && ok;
    ok = check("TEZ_PsPutField (password)", type_field(handle, 9, 20, "SECRET"), TEZ_OK) && ok;
    ok = check("TEZ_PsSendKey (Enter, wait)", TEZ_PsSendKey(handle, TEZ_K_ENTER, TEZ_KEY_WAIT),
               TEZ_WAIT_READY) &&
         ok;
    if (which_screen(handle) != 1) {
        printf("  the menu did not appear\n");
        return 0;
    }
    printf("The menu is on display:\n");
    show_screen(handle, 11);

    ok = check("TEZ_PsPutField (selection 1)", type_field(handle, 11, 21, "1"), TEZ_OK) && ok;
    ok = check("TEZ_PsSendKey (Enter, wait)", TEZ_PsSendKey(handle, TEZ_K_ENTER, TEZ_KEY_WAIT),
               TEZ_WAIT_READY) &&
         ok;
    ok =
        check("TEZ_PsPutField (account number)", type_field(handle, 3, 23, "1234567890"), TEZ_OK) &&
        ok;
    ok = check("TEZ_PsSendKey (Enter, wait)", TEZ_PsSendKey(handle, TEZ_K_ENTER, TEZ_KEY_WAIT),
               TEZ_WAIT_READY) &&
         ok;
    printf("The answer screen:\n");
    show_screen(handle, 7);
    if (read_account(handle, &account))
        printf("Account %.10s: name \"%.30s\", balance %.13s, opened %.10s\n", account.number,
               account.name, account.balance, account.opened);
    else ok = 0;

    printf("Log off:\n");
    ok = check("TEZ_PsSendKey (PF3, wait)", TEZ_PsSendKey(handle, TEZ_K_PF3, TEZ_KEY_WAIT),
               TEZ_WAIT_READY) &&
         ok;
    ok = check("TEZ_PsPutField (selection 9)", type_field(handle, 11, 21, "9"), TEZ_OK) && ok;
    ok = check("TEZ_PsSendKey (Enter, wait)", TEZ_PsSendKey(handle, TEZ_K_ENTER, TEZ_KEY_WAIT),
               TEZ_WAIT_READY) &&
         ok;
    if (which_screen(handle) != 3) {
        printf("  the logon screen did not come back\n");
        return 0;
    }
    printf("  back at the logon screen\n");
    return ok;
}

/* Works on session A while tracing: every API call and every HLLAPI
 * request lands in the trace file. */
static int traced_work(void) {
    int16_t handle = 0;
    int ok;
    int16_t rc = TEZ_Trace(1);
    printf("TEZ_Trace(1) returned %d\n", rc);
    TEZ_TraceComment("demo: allocating session A");
    rc = TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A");
    printf("TEZ_SessionAllocate(mode 1, \"A\") returned %d, handle %d\n", rc, handle);
    ok = rc == TEZ_OK && automate(handle);
    if (rc == TEZ_OK) TEZ_SessionDeallocate(handle);
    TEZ_Trace(2);
    return ok;
}

static void show_report(const char* trace, const char* report) {
    char line[256];
    int n = 0;
    FILE* f;
    int16_t rc = TEZ_Xlate_Trace(trace, report, TEZTRC_SUMMARY);
    printf("TEZ_Xlate_Trace returned %d; the report begins:\n", rc);
    f = fopen(report, "r");
    if (f == NULL) return;
    while (n++ < 30 && fgets(line, sizeof line, f) != NULL) printf("  %s", line);
    /* ... and the record of the map in, with the requests it made. */
    printf("  ...\n");
    n = 0;
    while (fgets(line, sizeof line, f) != NULL) {
        if (n == 0 && strncmp(line, "TEZ_PsMapin", 11) == 0) n = 1;
        else if (n > 0 && strncmp(line, "*****", 5) == 0) break;
        if (n > 0 && n++ < 40) printf("  %s", line);
    }
    fclose(f);
}

int main(int argc, char** argv) {
    int16_t rc;
    int ok;
    if (argc != 3) {
        fprintf(stderr, "usage: tezdemo TRACE_FILE REPORT_FILE\n");
        return 2;
    }
    rc = TEZ_Open();
    printf("TEZ_Open returned %d\n", rc);
    if (rc != TEZ_OK) return 1;
    show_sessions();
    ok = traced_work();
    rc = TEZ_Close(0);
    printf("TEZ_Close returned %d\n", rc);
    show_report(argv[1], argv[2]);
    if (!ok) printf("The automation did not run through.\n");
    return rc == TEZ_OK && ok ? 0 : 1;
}

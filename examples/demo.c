/*
 * The TEZ demo: a plain C application against the public header.
 *
 * It opens the library, which binds the emulator named in the registry
 * (here the simulated emulator), lists the host sessions the emulator
 * offers, then works on one session under a trace: allocates it, reads its
 * screen and releases it.  Last it turns the trace file into its text
 * report and shows the report's start.
 *
 *   tezdemo TRACE_FILE REPORT_FILE
 */
#include <stdio.h>
#include <string.h>

#include <tez/tez_compat.h>
#include <tez/teztrc.h>

/* Allocates every free host session in turn (mode 0), shows what the
 * library knows of it, and releases them all again. */
static void show_sessions(void)
{
    int16_t handles[TEZ_MAX_SESSIONS];
    int count = 0, i;
    printf("Host sessions:\n");
    while (count < TEZ_MAX_SESSIONS) {
        SessionInfo info;
        int16_t handle = 0;
        int16_t rc = TEZ_SessionAllocate(&handle, 0, NULL);
        if (rc != TEZ_OK) {
            if (rc != TEZ_ERR_NO_SESSION)
                printf("  TEZ_SessionAllocate returned %d\n", rc);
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
    for (i = 0; i < count; ++i)
        TEZ_SessionDeallocate(handles[i]);
}

/* Prints the first rows of the session's cached screen; attribute bytes
 * and zero bytes show as blanks. */
static void show_screen(int16_t handle, int rows)
{
    SessionRecord* record = NULL;
    uint16_t columns;
    int row, col;
    if (TEZ_PsUpdate(handle, 0) < 0 || GetandVerify_Session(handle, &record, 0, 0) != TEZ_OK)
        return;
    columns = record->PsSize == TEZ_PS_WIDE_SIZE ? TEZ_PS_WIDE_COLUMNS : TEZ_PS_COLUMNS;
    for (row = 0; row < rows && (row + 1) * columns <= record->PsLength; ++row) {
        char line[TEZ_PS_WIDE_COLUMNS + 1];
        for (col = 0; col < columns; ++col) {
            unsigned char c = record->PsBuffer[row * columns + col];
            line[col] = (c < 0x20 || c >= 0xC0) ? ' ' : (char)c;
        }
        line[columns] = '\0';
        printf("  |%s|\n", line);
    }
}

/* Works on session A while tracing: every API call and every HLLAPI
 * request lands in the trace file. */
static void traced_work(void)
{
    int16_t handle = 0;
    int16_t rc = TEZ_Trace(1);
    printf("TEZ_Trace(1) returned %d\n", rc);
    TEZ_TraceComment("demo: allocating session A");
    rc = TEZ_SessionAllocate(&handle, 1, "A");
    printf("TEZ_SessionAllocate(mode 1, \"A\") returned %d, handle %d\n", rc, handle);
    if (rc == TEZ_OK) {
        printf("Screen of session A:\n");
        show_screen(handle, 8);
        TEZ_SessionDeallocate(handle);
    }
    TEZ_Trace(2);
}

static void show_report(const char* trace, const char* report)
{
    char line[256];
    int n = 0;
    FILE* f;
    int16_t rc = TEZ_Xlate_Trace(trace, report, TEZTRC_SUMMARY);
    printf("TEZ_Xlate_Trace returned %d; the report begins:\n", rc);
    f = fopen(report, "r");
    if (f == NULL)
        return;
    while (n++ < 30 && fgets(line, sizeof line, f) != NULL)
        printf("  %s", line);
    fclose(f);
}

int main(int argc, char** argv)
{
    int16_t rc;
    if (argc != 3) {
        fprintf(stderr, "usage: tezdemo TRACE_FILE REPORT_FILE\n");
        return 2;
    }
    rc = TEZ_Open();
    printf("TEZ_Open returned %d\n", rc);
    if (rc != TEZ_OK)
        return 1;
    show_sessions();
    traced_work();
    rc = TEZ_Close(0);
    printf("TEZ_Close returned %d\n", rc);
    show_report(argv[1], argv[2]);
    return rc == TEZ_OK ? 0 : 1;
}

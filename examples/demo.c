/*
 * The TEZ demo: a plain C application against the public header.  It opens
 * the library, which binds the emulator named in the registry (here the
 * simulated emulator), lists what the emulator offers and closes again.
 */
#include <stdio.h>
#include <string.h>

#include <tez/tez.h>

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

int main(void)
{
    int16_t rc = TEZ_Open();
    printf("TEZ_Open returned %d\n", rc);
    if (rc != TEZ_OK)
        return 1;
    show_sessions();
    rc = TEZ_Close(0);
    printf("TEZ_Close returned %d\n", rc);
    return rc == TEZ_OK ? 0 : 1;
}

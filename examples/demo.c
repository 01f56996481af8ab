/*
 * The TEZ demo: a plain C application against the public header.  It opens
 * the library, which binds the emulator named in the registry (here the
 * simulated emulator), lists what the emulator offers and closes again.
 */
#include <stdio.h>
#include <string.h>

#include <tez/tez.h>

static void show_sessions(void)
{
    SessionInfo info;
    int handle;
    printf("Host sessions:\n");
    for (handle = 1; handle <= TEZ_MAX_SESSIONS; ++handle) {
        char name[2] = {0, 0};
        memset(&info, 0, sizeof info);
        if (TEZ_SessionQuery((int16_t)handle, name, &info) != TEZ_OK)
            break;
        printf("  handle %2d: short name %c, long name \"%.8s\", %s, %d positions, %s\n", handle,
               info.ShortName, info.LongName, info.DisplayType == 2 ? "3270 display" : "other",
               info.PsSize, info.Status == 0 ? "free" : "allocated");
    }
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

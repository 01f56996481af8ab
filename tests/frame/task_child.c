/*
 * A second application process for the task tests: runs the calls named on
 * its command line in order and prints one line "call=result" for each.
 *   open, close, allocateA (by short name; also prints the handle), pid,
 *   queryB (TEZ_SessionQuery by the letter B, without a handle),
 *   hold (waits until its standard input ends, so that a test can keep
 *   several tasks open at the same time),
 *   query1 (TEZ_SessionQuery of handle 1),
 *   steal (what a hostile task of the sharing group can do: writes entry 1
 *   of the shared table itself as free, without the library)
 */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <tez/platform.h>
#include <tez/tez.h>

#include "internal/tez_records.h"

int main(int argc, char** argv) {
    int i;
    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "open") == 0) printf("open=%d\n", TEZ_Open());
        else if (strcmp(argv[i], "close") == 0) printf("close=%d\n", TEZ_Close(0));
        else if (strcmp(argv[i], "allocateA") == 0) {
            int16_t handle = 0;
            const int r = TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A");
            printf("allocateA=%d handle=%d\n", r, handle);
        } else if (strcmp(argv[i], "pid") == 0) printf("pid=%ld\n", (long)getpid());
        else if (strcmp(argv[i], "queryB") == 0) {
            SessionInfo info;
            printf("queryB=%d\n", TEZ_SessionQuery(0, 'B', &info));
        } else if (strcmp(argv[i], "query1") == 0) {
            SessionInfo info;
            printf("query1=%d\n", TEZ_SessionQuery(1, ' ', &info));
        } else if (strcmp(argv[i], "steal") == 0) {
            void* view = NULL;
            const uint32_t block =
                PlatShmAttach("tezsessiontable", sizeof(SharedSessionTable), &view);
            if (block != 0) {
                SharedSessionTable* table = (SharedSessionTable*)view;
                table->Entries[0].Status = TEZ_STATUS_FREE;
                table->Entries[0].OwnerProcess = 0;
                PlatShmDetach(block);
            }
            printf("steal=%d\n", block != 0 ? 0 : (int)PlatLastError());
        } else if (strcmp(argv[i], "hold") == 0) {
            printf("hold\n");
            fflush(stdout);
            while (getchar() != EOF) {}
        } else {
            fprintf(stderr, "unknown call %s\n", argv[i]);
            return 2;
        }
        fflush(stdout);
    }
    return 0;
}

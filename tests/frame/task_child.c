/*
 * A second application process for the task tests: runs the calls named on
 * its command line in order and prints one line "call=result" for each.
 *   open, close, open-twice
 */
#include <stdio.h>
#include <string.h>

#include <tez/tez.h>

int main(int argc, char** argv)
{
    int i;
    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "open") == 0)
            printf("open=%d\n", TEZ_Open());
        else if (strcmp(argv[i], "close") == 0)
            printf("close=%d\n", TEZ_Close(0));
        else {
            fprintf(stderr, "unknown call %s\n", argv[i]);
            return 2;
        }
        fflush(stdout);
    }
    return 0;
}

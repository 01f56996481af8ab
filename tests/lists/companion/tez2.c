/* A stand-in for the companion library "tez2.dll" for the list tests:
 * TEZ_Receive fills the name buffer with $TEZ2_NAME (nothing when it is
 * not set) and records its arguments in $TEZ2_CALL as "handle,zero". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

__attribute__((visibility("default"))) int TEZ_Receive(int handle, char* buffer, int zero) {
    char call[32];
    snprintf(call, sizeof call, "%d,%d", handle, zero);
    setenv("TEZ2_CALL", call, 1);
    const char* name = getenv("TEZ2_NAME");
    if (name != NULL) {
        size_t n = strlen(name);
        memcpy(buffer, name, n < 12 ? n : 12);
    }
    return 12345;
}

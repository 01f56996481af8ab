/*
 * A program that loads the API library at run time (as an application
 * choosing its library, or a test loading one build of several, does),
 * opens and closes a task and ends without unloading it.
 *   dlopen_child LIBRARY
 * prints "open=N" and "close=N".
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

int main(int argc, char** argv) {
    void* library;
    int16_t (*open)(void);
    int16_t (*close)(uint16_t);
    if (argc != 2 || (library = dlopen(argv[1], RTLD_NOW)) == NULL) {
        fprintf(stderr, "cannot load %s\n", argc == 2 ? argv[1] : "(none)");
        return 2;
    }
    *(void**)&open = dlsym(library, "TEZ_Open");
    *(void**)&close = dlsym(library, "TEZ_Close");
    if (open == NULL || close == NULL) return 2;
    printf("open=%d\n", open());
    printf("close=%d\n", close(0));
    return 0;
}

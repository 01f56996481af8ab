// One task of the concurrency test as a program of its own.
//
// Usage: sessions_alloc_worker COUNTERS_FILE ITERATIONS SEED
// Exit code 0, or the step that went wrong.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "alloc_task.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int fd = open(argv[1], O_RDWR);
    if (fd < 0) return 3;
    void* map = mmap(nullptr, sizeof(AllocCounters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return 4;
    return teztest::RunTask(static_cast<AllocCounters*>(map), std::atoi(argv[2]),
                            std::atoi(argv[3]));
}

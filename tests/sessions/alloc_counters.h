// Counters shared by the tasks of the concurrency test through a file.
#pragma once
#include <cstdint>

struct AllocCounters {
    int32_t holders[27];  // tasks holding each handle at this moment
    int32_t violations;   // times a task found a session held already
    int32_t allocations;  // successful allocations of all tasks
};

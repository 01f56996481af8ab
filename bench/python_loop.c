/* The C side of bench/python_bench.py: the loop an automation makes on
 * every screen (refresh check, cursor, find a text, read a field), as an
 * application written in C makes it.  Compiled by the script and loaded
 * into the same process as the Python side, on the same session. */
#include <stdint.h>

#include "tez/tez.h"

/* Runs the loop n times on session `handle`; the sum of the results, so
 * that nothing is left out by the compiler. */
int64_t tezpy_loop(int16_t handle, int32_t n) {
    static char field[3564];
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint16_t row = 0, col = 0, length = sizeof field;
        sum += TEZ_PsUpdate(handle, 0);
        sum += TEZ_PsGetCursor(handle, &row, &col) + row + col;
        row = 1;
        col = 1;
        sum += TEZ_PsScan(handle, "READY", 5, &row, &col, 0) + row + col;
        sum += TEZ_PsGetField(handle, 2, 8, field, &length, 0x20) + length;
    }
    return sum;
}

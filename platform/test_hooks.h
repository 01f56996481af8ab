// Private to the platform layer and its tests, not installed: hooks that
// exist only in the test build of the platform (TEZ_TEST_HOOKS; the library
// <build>/hooks/libtezplatform.so, which tests load in place of the real
// one through a runtime directory of their own).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* From now on the nth allocation of the memory service (a PlatMemAlloc or
 * PlatMemReAlloc call, 1 = the next one) fails as an exhausted memory would
 * (0, last error 8), and only that one; 0 fails none.  Restarts the count. */
void PlatTestFailAllocation(uint32_t nth);
/* Allocation calls counted since the last PlatTestFailAllocation call. */
uint32_t PlatTestAllocationCount(void);

#ifdef __cplusplus
}
#endif

/* Private to TEZ: not installed, not for applications.
 *
 * internal/platform_faults.h - fault injection of the platform layer for
 * tests.  These hooks exist only in the platform's test build
 * (TEZ_TEST_HOOKS: <build>/hooks/libtezplatform.so, never installed), which
 * tests load in place of the real library through a runtime directory of
 * their own; the library that is installed does not export them.
 */
#ifndef TEZ_INTERNAL_PLATFORM_FAULTS_H
#define TEZ_INTERNAL_PLATFORM_FAULTS_H

#include <stdint.h>

#include "tez/platform.h"

TEZ_EXTERN_C_BEGIN

/* From now on the nth allocation of the memory service (a PlatMemAlloc or
 * PlatMemReAlloc call, 1 = the next one) fails as an exhausted memory would
 * (0, last error 8), and only that one; 0 fails none.  Restarts the count. */
void PlatTestFailAllocation(uint32_t nth);
/* Allocation calls counted since the last PlatTestFailAllocation call. */
uint32_t PlatTestAllocationCount(void);

TEZ_EXTERN_C_END

#endif /* TEZ_INTERNAL_PLATFORM_FAULTS_H */

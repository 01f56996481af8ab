/* Private to TEZ: not installed, not for applications.
 *
 * internal/platform_hooks.h - the platform layer's hooks for tests: a
 * capture of message boxes, and counts of beeps, of flushes that reached
 * the disk and of parses of the settings store.
 */
#ifndef TEZ_INTERNAL_PLATFORM_HOOKS_H
#define TEZ_INTERNAL_PLATFORM_HOOKS_H

#include <stdint.h>

#include "tez/platform.h"

TEZ_EXTERN_C_BEGIN

/* Test hook: every box goes to the callback instead of the sink (NULL ends
 * the capture). */
typedef void (*PlatMsgBoxCapture)(void* context, const char* text, const char* caption,
                                  uint32_t style);
void PlatSetMsgBoxCapture(PlatMsgBoxCapture capture, void* context);

/* Beeps (PlatMessageBeep) counted so far. */
uint32_t PlatBeepCount(void);

/* PlatFileFlush calls of this process that reached the disk. */
uint32_t PlatTestFlushCount(void);

/* How often readers have read and parsed the settings store file. */
uint32_t PlatTestRegistryParseCount(void);

TEZ_EXTERN_C_END

#endif /* TEZ_INTERNAL_PLATFORM_HOOKS_H */

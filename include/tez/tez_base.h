/*
 * tez/tez_base.h - language helpers shared by every TEZ header: C linkage,
 * compile-time checks, the calling convention and the export marker.
 */
#ifndef TEZ_TEZ_BASE_H
#define TEZ_TEZ_BASE_H

/* ------------------------------------------------------ language helpers */

#ifdef __cplusplus
#define TEZ_EXTERN_C_BEGIN extern "C" {
#define TEZ_EXTERN_C_END }
#define TEZ_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define TEZ_EXTERN_C_BEGIN
#define TEZ_EXTERN_C_END
#define TEZ_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* The calling convention of every export: the standard Windows convention
 * (callee removes the arguments) on 32-bit Windows, the platform's own
 * elsewhere. */
#ifndef TEZAPI
#if defined(_WIN32) && !defined(_WIN64)
#define TEZAPI __stdcall
#else
#define TEZAPI
#endif
#endif

/* Marks a declaration as part of a library's interface.  Each library's
 * linker version script decides which of these it really exports. */
#if defined(__GNUC__)
#define TEZ_PUBLIC __attribute__((visibility("default")))
#else
#define TEZ_PUBLIC
#endif

#endif /* TEZ_TEZ_BASE_H */

/*
 * tez/teztrc.h - the trace report generator TEZTRC32 (libteztrc32.so).
 *
 * TEZ_Xlate_Trace turns a trace file written while tracing was on (see
 * TEZ_Trace in tez/tez.h) into a text report.
 */
#ifndef TEZ_TEZTRC_H
#define TEZ_TEZTRC_H

#include <stdint.h>

#include "tez/tez_base.h"

TEZ_EXTERN_C_BEGIN

/* TEZ_Xlate_Trace flags */
#define TEZTRC_SUMMARY 0x1u  /* append the two summaries */
#define TEZTRC_COLLAPSE 0x2u /* collapse runs of the same API function */

/* TEZ_Xlate_Trace results */
#define TEZTRC_OK 0                 /* the whole trace was translated */
#define TEZTRC_ERR_REPORT_OPEN (-1) /* the report file does not open */
#define TEZTRC_ERR_TRACE_DAMAGED \
    (-2)                             /* the trace is damaged; the report holds
                                          what was read before and the message */
#define TEZTRC_ERR_TRACE_OPEN (-161) /* the trace file does not open */

/* Turns the trace file at tracePath into the text report at reportPath
 * (replacing any earlier file).  Problems are shown in message boxes. */
TEZ_PUBLIC int16_t TEZAPI TEZ_Xlate_Trace(const char* tracePath, const char* reportPath,
                                          uint32_t flags);

TEZ_EXTERN_C_END

#endif /* TEZ_TEZTRC_H */

/* The trace file records have the same layout on every target; this file is
 * compiled for 32 bits as well, where the header's own checks must hold. */
#include <stddef.h>

#include "internal/trace_format.h"

_Static_assert(sizeof(TraceFileHeader) == 160, "TraceFileHeader is 160 bytes");
_Static_assert(offsetof(TraceFileHeader, FuncOptions) + 2 * 53 == 110,
               "last FuncOptions word at 110");
_Static_assert(offsetof(TraceFileHeader, Special) + 4 * 9 + 2 == 156,
               "last Special Options at 156");
_Static_assert(offsetof(TraceFileHeader, TimeStamp) == 158, "TimeStamp at 158");
_Static_assert(offsetof(TraceFileHeader, IgnoreUnknown) == 159, "IgnoreUnknown at 159");
_Static_assert(sizeof(TraceRecordHeader) == 15, "TraceRecordHeader is 15 bytes");
_Static_assert(offsetof(TraceRecordHeader, DataLen) == 8, "DataLen at 8");
_Static_assert(offsetof(TraceRecordHeader, Ticks) == 10, "Ticks at 10");
_Static_assert(offsetof(TraceRecordHeader, Tag) == 14, "Tag at 14");
_Static_assert(sizeof(((TraceRecordHeader*)0)->Ticks) == 4, "Ticks is 32 bits");
_Static_assert(TEZFN_TEZ_PsWait == 17 && TEZFN_TEZ_Trace == 57 && TEZFN_Get_Registry == 90,
               "API function numbers");

/*
 * Every header compiles as C (C11, the project's warnings): the installed
 * ones an application includes, and the private ones the components share.
 * Each group starts with a header that includes nothing of TEZ before it.
 */
#include "tez/platform.h"
#include "tez/teztrc.h"
#include "tez/tez_compat.h"
#include "internal/platform_hooks.h"
#include "internal/platform_faults.h"
#include "internal/hllapi.h"
#include "internal/tez_exports.h"
#include "internal/trace_format.h"
#include "internal/tez_records.h"
#include "internal/tez_driver.h"

/* The pieces an application needs are declared (a reference each). */
typedef int16_t (*TezOpenFn)(void);
typedef int16_t (*TezXlateFn)(const char*, const char*, uint32_t);
static const TezOpenFn tezOpen = TEZ_Open;
static const TezXlateFn tezXlate = TEZ_Xlate_Trace;
TEZ_STATIC_ASSERT(sizeof(tezOpen) == sizeof(tezXlate), "function pointers");

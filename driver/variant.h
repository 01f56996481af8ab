// The two builds of the driver differ only in the width of the HLLAPI
// parameter words and in the layouts of the HLLAPI records they read.
#pragma once
#include <cstdint>

#include "internal/hllapi.h"

namespace tezcom {

#if defined(TEZCOM_VARIANT_NON)
inline constexpr bool kVariantPcm = false;
using HllapiWord = uint16_t;
// Query Sessions entry: short name, long name, session type.
inline constexpr int kQsEntrySize = HLLAPI_NON_QS_ENTRY_SIZE, kQsLongName = HLLAPI_NON_QS_LONG_NAME,
                     kQsType = HLLAPI_NON_QS_TYPE;
// Query Session Status data: short name, session type, rows, columns.
inline constexpr int kQssSize = HLLAPI_NON_QSS_SIZE, kQssType = HLLAPI_NON_QSS_TYPE,
                     kQssRows = HLLAPI_NON_QSS_ROWS, kQssCols = HLLAPI_NON_QSS_COLUMNS;
// Start Host Notification data: the option letter after the short name; the
// length word of every connect (the standard interface implies 1).
inline constexpr int kNotifyOption = HLLAPI_NON_OPTION_OFFSET,
                     kConnectLength = HLLAPI_NON_CONNECT_LENGTH;
// Update Session Table reports a failing Query Sessions (the PCM build
// keeps the table as it is).
inline constexpr bool kReportListFailure = true;
#else
inline constexpr bool kVariantPcm = true;
using HllapiWord = uint32_t;
inline constexpr int kQsEntrySize = HLLAPI_PCM_QS_ENTRY_SIZE, kQsLongName = HLLAPI_PCM_QS_LONG_NAME,
                     kQsType = HLLAPI_PCM_QS_TYPE;
inline constexpr int kQssSize = HLLAPI_PCM_QSS_SIZE, kQssType = HLLAPI_PCM_QSS_TYPE,
                     kQssRows = HLLAPI_PCM_QSS_ROWS, kQssCols = HLLAPI_PCM_QSS_COLUMNS;
// The enhanced interface requires the length 4 for a connect.
inline constexpr int kNotifyOption = HLLAPI_PCM_OPTION_OFFSET,
                     kConnectLength = HLLAPI_PCM_CONNECT_LENGTH;
inline constexpr bool kReportListFailure = false;
#endif

// The vendor entry point: function number, data, length and return code,
// the three numbers passed by address in the build's word width.
using HllapiEntry = void (*)(HllapiWord* function, char* data, HllapiWord* length,
                             HllapiWord* returnCode);

}  // namespace tezcom

// The two builds of the driver differ only in the width of the HLLAPI
// parameter words and in the layouts of the HLLAPI records they read.
#pragma once
#include <cstdint>

namespace tezcom {

#if defined(TEZCOM_VARIANT_NON)
inline constexpr bool kVariantPcm = false;
using HllapiWord = uint16_t;
// Query Sessions entry: short name, long name, session type.
inline constexpr int kQsEntrySize = 12, kQsLongName = 1, kQsType = 9;
// Query Session Status data: short name, session type, rows, columns.
inline constexpr int kQssSize = 18, kQssType = 9, kQssRows = 11, kQssCols = 13;
// Start Host Notification data: the option letter after the short name; the
// length word of every connect (the standard interface implies 1).
inline constexpr int kNotifyOption = 1, kConnectLength = 1;
// Update Session Table reports a failing Query Sessions (the PCM build
// keeps the table as it is).
inline constexpr bool kReportListFailure = true;
#else
inline constexpr bool kVariantPcm = true;
using HllapiWord = uint32_t;
inline constexpr int kQsEntrySize = 16, kQsLongName = 4, kQsType = 12;
inline constexpr int kQssSize = 20, kQssType = 12, kQssRows = 14, kQssCols = 16;
// The enhanced interface requires the length 4 for a connect.
inline constexpr int kNotifyOption = 4, kConnectLength = 4;
inline constexpr bool kReportListFailure = false;
#endif

// The vendor entry point: function number, data, length and return code,
// the three numbers passed by address in the build's word width.
using HllapiEntry = void (*)(HllapiWord* function, char* data, HllapiWord* length,
                             HllapiWord* returnCode);

}  // namespace tezcom

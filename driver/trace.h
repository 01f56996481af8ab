// HLLAPI call tracing: the traced path of the gateway and the trace filter
// read from TEZTRACE.CFG.
#pragma once
#include <cstddef>
#include <cstdint>

#include "internal/trace_format.h"

namespace tezcom {

// How many started tracing (the library's periods); 0 when no request is
// traced.
extern uint8_t g_traceUsers;
inline bool TraceInUse() { return g_traceUsers != 0; }

// What the call record of a traced request needs after the vendor call.
struct PendingCall {
    uint16_t options = 0;   // the function's option word
    uint16_t callData = 0;  // data bytes the call record asks for
};
// Starts the call record of a request before the vendor call, with the
// length and return-code words the caller set, while tracing is in use;
// false when the function's option Ign leaves the request untraced.
bool TraceCall(uint16_t function, const char* data, uint16_t length, uint16_t returnCode,
               PendingCall& call);
// Writes the call record and the return record after the vendor call,
// with the words and data as the call left them.  dataSize as for
// CallHllapi.
void TraceReturn(const PendingCall& call, const char* data, size_t dataSize, uint16_t length,
                 uint16_t returnCode);

// The filter setting: the header block as it is written to the trace file,
// and the option word of a function of 54 or more without a Special entry.
struct TraceSettings {
    TraceFileHeader header{};
    uint16_t unknownOptions = TRACE_OPT_DEFAULT;
};

// The settings of a filter file that says nothing.
void ResetTraceSettings(TraceSettings& settings);
// The option word in force for an HLLAPI function.
uint16_t OptionsFor(const TraceSettings& settings, uint16_t function);

// Room for the longest configuration-error text and its zero byte.
inline constexpr int kConfigErrorSize = 32;

enum class ConfigResult { Read, Missing, Error };
// Reads the filter file at path into settings (which the caller has reset).
// On Error, error holds the text of the first configuration error.
ConfigResult ReadTraceConfig(const char* path, TraceSettings& settings,
                             char (&error)[kConfigErrorSize]);

}  // namespace tezcom

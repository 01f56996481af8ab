// The HLLAPI gateway: every request of the driver passes CallHllapi.
#include <cstdio>

#include "driver.h"
#include "trace.h"

namespace tezcom {

DriverState g_driver;

// Trace the call, call the vendor once, trace the return.
void CallHllapiTraced(uint16_t function, char* data, size_t dataSize, uint16_t* length,
                      uint16_t* returnCode) {
    PendingCall call;
    const bool traced = TraceCall(function, data, *length, *returnCode, call);
    CallVendor(function, data, length, returnCode);
    if (traced) TraceReturn(call, data, dataSize, *length, *returnCode);
}

namespace {

// Functions whose length word is no data size (it carries a position, a
// duration, or nothing), with the size of the data their published
// description gives.
struct FixedData {
    uint16_t function;
    uint16_t size;
};
constexpr FixedData kFixedData[] = {
    {HLLAPI_CONNECT_PS, kConnectLength},
    {HLLAPI_DISCONNECT_PS, 0},
    {HLLAPI_WAIT, 0},
    {HLLAPI_QUERY_CURSOR_LOCATION, 0},
    {HLLAPI_RESERVE, 0},
    {HLLAPI_RELEASE, 0},
    {HLLAPI_PAUSE, 0},
    {HLLAPI_RESET_SYSTEM, 0},
    {HLLAPI_QUERY_HOST_UPDATE, kConnectLength},
    {HLLAPI_STOP_HOST_NOTIFICATION, kConnectLength},
    {HLLAPI_FIND_FIELD_POSITION, 2},  // the two-character field code
    {HLLAPI_FIND_FIELD_LENGTH, 2},
    {HLLAPI_SET_CURSOR, 0},
    {HLLAPI_CONVERT_POSITION, kNotifyOption + 1},  // the name, then 'P' or 'R'
};

// The bytes a caller's own buffer holds: what its length word says before
// the call (the caller's promise), or the function's fixed data size.
size_t PassThroughDataSize(uint16_t function, uint16_t length) {
    for (const FixedData& fixed : kFixedData)
        if (fixed.function == function) return fixed.size;
    return length;
}

}  // namespace

void ReportHllapiError(int routine, int function, int returnCode) {
    char text[96];
    std::snprintf(text, sizeof text, "Error routine:%d, hllapi function:%d, hllapi returned:%d",
                  routine, function, returnCode);
    MsgBox(text, "TEZ ERROR - 101", 16);
}

}  // namespace tezcom

using namespace tezcom;

extern "C" TEZAPI void COMM_xhllapi(SessionRecord* session, uint32_t function, char* data,
                                    uint16_t* length, uint16_t* returnCode) {
    if (data == nullptr || length == nullptr || returnCode == nullptr) return;
    const auto f = static_cast<uint16_t>(function);
    bool disconnected = false;
    if (f == HLLAPI_SEND_FILE || f == HLLAPI_RECEIVE_FILE) {
        DummyData dummy;
        uint16_t len = 1, rc = 0;
        CallHllapi(HLLAPI_DISCONNECT_PS, dummy.bytes, &len, &rc);
        disconnected = rc == HLLAPI_RC_OK;
    }
    CallHllapi(f, data, PassThroughDataSize(f, *length), length, returnCode);
    if (disconnected && session != nullptr) {
        // Own words and a name buffer of the size a connect reads, so the
        // caller keeps the transfer's outcome.
        NameData name(session->ShortName);
        uint16_t len = kConnectLength, rc = 0;
        CallHllapi(HLLAPI_CONNECT_PS, name.bytes, &len, &rc);
    }
}

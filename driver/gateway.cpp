// The HLLAPI gateway: every request of the driver passes CallHllapi.
#include <cstdio>

#include "driver.h"
#include "trace.h"

namespace tezcom {

DriverState g_driver;

void CallVendor(uint16_t function, char* data, uint16_t* length, uint16_t* returnCode) {
#if defined(TEZCOM_VARIANT_NON)
    HllapiWord f = function;
    g_driver.entry(&f, data, length, returnCode);
    g_driver.vendorLength = *length;
    g_driver.vendorReturnCode = *returnCode;
#else
    HllapiWord f = function, len = *length, rc = *returnCode;
    g_driver.entry(&f, data, &len, &rc);
    *length = static_cast<uint16_t>(len);
    *returnCode = static_cast<uint16_t>(rc);
    g_driver.vendorLength = len;
    g_driver.vendorReturnCode = rc;
#endif
}

void CallHllapi(uint16_t function, char* data, size_t dataSize, uint16_t* length,
                uint16_t* returnCode) {
    if (TraceActive()) {
        TracedCallHllapi(function, data, dataSize, length, returnCode);
        return;
    }
    CallVendor(function, data, length, returnCode);
}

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
    const auto f = static_cast<uint16_t>(function);
    bool disconnected = false;
    if (f == HLLAPI_SEND_FILE || f == HLLAPI_RECEIVE_FILE) {
        DummyData dummy;
        uint16_t len = 1, rc = 0;
        CallHllapi(HLLAPI_DISCONNECT_PS, dummy.bytes, &len, &rc);
        disconnected = rc == HLLAPI_RC_OK;
    }
    CallHllapi(f, data, kDataByLength, length, returnCode);
    if (disconnected && session != nullptr) {
        // Own words, so the caller keeps the transfer's outcome.
        char name[2] = {session->ShortName, '\0'};
        uint16_t len = *length, rc = 0;
        CallHllapi(HLLAPI_CONNECT_PS, name, &len, &rc);
    }
}

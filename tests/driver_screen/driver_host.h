// Hosts one build of the emulator link driver in a test process: the
// driver file is loaded from the runtime directory and bound to the
// simulated emulator, with the two services it imports from the API
// library (Get_Registry, MsgBox) provided by this test program.
#ifndef TEZ_TEST_DRIVER_HOST_H
#define TEZ_TEST_DRIVER_HOST_H

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim_harness.h"
#include "internal/tez_driver.h"

namespace teztest {

// A message box the driver showed.
struct Box {
    std::string text, caption;
    uint32_t style = 0;
};
std::vector<Box>& Boxes();

// The driver's exports, looked up by name in the loaded file.
struct DriverApi {
    decltype(&COMM_Init) Init;
    decltype(&COMM_AllocateSession) AllocateSession;
    decltype(&COMM_ConnectSession) ConnectSession;
    decltype(&COMM_DeAllocateSession) DeAllocateSession;
    decltype(&COMM_IsSessionAvailable) IsSessionAvailable;
    decltype(&COMM_UpdateSessionTable) UpdateSessionTable;
    decltype(&COMM_GetVerType) GetVerType;
    decltype(&COMM_SetParms) SetParms;
    decltype(&COMM_GetPS_Size) GetPS_Size;
    decltype(&COMM_GetPS_Status) GetPS_Status;
    decltype(&COMM_GetEntirePS) GetEntirePS;
    decltype(&COMM_GetStatusline) GetStatusline;
    decltype(&COMM_GetOIA_Status) GetOIA_Status;
    decltype(&COMM_PutString) PutString;
    decltype(&COMM_SendKey) SendKey;
    decltype(&COMM_IsKeyboardLocked) IsKeyboardLocked;
    decltype(&COMM_GetCursor) GetCursor;
    decltype(&COMM_SetCursor) SetCursor;
    decltype(&COMM_FindField) FindField;
    decltype(&COMM_xhllapi) xhllapi;
};

// Loads tezcom32.pcm or tezcom32.non from $TEZ_RUNTIME_DIR.
class LoadedDriver {
public:
    explicit LoadedDriver(Variant variant);
    ~LoadedDriver();
    LoadedDriver(const LoadedDriver&) = delete;
    LoadedDriver& operator=(const LoadedDriver&) = delete;
    const DriverApi& Api() const { return api_; }

private:
    void* handle_ = nullptr;
    DriverApi api_{};
};

// Settings of one driver start-up.
struct Setup {
    Variant variant = Variant::Pcm;
    int kind = 1;                                                  // "CommV"
    bool is5250 = false;                                           // "EmType" "5250"
    std::vector<std::pair<std::string, std::string>> values = {};  // further driver values
};

// A driver started on a simulated emulator, with session A allocated in a
// session record; the request log is cleared afterwards, so a test sees
// only its own requests.
class DriverSession {
public:
    DriverSession(const Setup& setup, const std::string& scenario, bool allocate = true);

    const DriverApi& Driver() const { return loaded_->Api(); }
    SimEmulator& Sim() { return *sim_; }
    SharedSessionTable& Table() { return table_; }
    SessionRecord& Record() { return record_; }
    SessionRecord* Rec() { return &record_; }
    Variant CurrentVariant() const { return setup_.variant; }

    // Function numbers of the logged requests, in order.
    std::vector<uint32_t> Functions() const;
    // Copies a shared entry into a fresh session record.
    static SessionRecord RecordFor(const SharedSessionEntry& entry);

private:
    Setup setup_;
    TestEnv env_;
    std::unique_ptr<SimEmulator> sim_;
    std::unique_ptr<LoadedDriver> loaded_;
    alignas(8) SharedSessionTable table_{};
    SessionTable sessions_{};
    alignas(8) SessionRecord record_{};  // 16-bit fields aligned for the checks
};

// Test names for the variant parameter.
std::string VariantName(const testing::TestParamInfo<Variant>& info);

// The data bytes of a request as a string of the given length.
inline std::string Bytes(const char* text, size_t n) { return std::string(text, n); }

}  // namespace teztest

#endif

// Hosts one build of the driver in a test process, bound to the simulated
// emulator, with the services it imports from the library.
#include "driver_host.h"

#include <cstring>
#include <dlfcn.h>
#include <stdexcept>

#include "tez/platform.h"

// The API library's services that the driver imports, provided by the test
// program (exported to the driver through the executable's dynamic symbols).
extern "C" {

// Defines the symbols the driver leaves open, loads one driver build and starts it against the
// simulated emulator. DriverSession's constructor sets the order: it stores the settings, starts
// the emulator, loads the driver, runs Init and, on request, AllocateSession. Calls the driver
// makes to MsgBox land in one process-wide list that the tests read through Boxes(). A failed
// start-up step throws std::runtime_error, so a test never runs on a half-started driver.
TEZ_PUBLIC uint32_t g_hTrace = 0;

// Looks a value up under key, or under key\subkey when a subkey is given: "A" and "B" become
// "A\B". A failed read still fills the buffer, with the default, but returns the nonzero code, so
// callers can tell the two apart.
TEZ_PUBLIC int16_t Get_Registry(const char* key, const char* subkey, const char* valueName,
                                char* buffer, const char* defaultValue) {
    std::string path = key;
    if (subkey != nullptr) path += std::string("\\") + subkey;
    // The caller passes no size, so its buffer must hold at least TEZ_REGISTRY_VALUE_SIZE bytes.
    uint32_t size = TEZ_REGISTRY_VALUE_SIZE;
    const uint32_t rc = PlatRegRead(path.c_str(), valueName, buffer, &size);
    if (rc != 0) std::strcpy(buffer, defaultValue);
    return static_cast<int16_t>(rc);
}

// Records the box and returns at once, so a test never waits for a user. The strings are copied
// and must not be null.
TEZ_PUBLIC void MsgBox(const char* text, const char* caption, uint32_t type) {
    teztest::Boxes().push_back({text, caption, type});
}

}  // extern "C"

namespace teztest {

std::vector<Box>& Boxes() {
    static std::vector<Box> boxes;
    return boxes;
}

namespace {

std::string RuntimeDir() {
    const char* dir = std::getenv("TEZ_RUNTIME_DIR");
    if (dir == nullptr) throw std::runtime_error("TEZ_RUNTIME_DIR is not set");
    return dir;
}

// F is deduced from the DriverApi member, and dlsym knows no types, so name and member must be
// paired correctly by hand. A missing export throws here instead of crashing later as a call
// through null.
template <class F>
void Bind(void* handle, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(handle, name));
    if (fn == nullptr) throw std::runtime_error(std::string("driver lacks ") + name);
}

}  // namespace

LoadedDriver::LoadedDriver(Variant variant) {
    const std::string path =
        RuntimeDir() + (variant == Variant::Pcm ? "/tezcom32.pcm" : "/tezcom32.non");
    // RTLD_NOW makes an unresolved function fail here, not in the middle of a test; RTLD_LOCAL
    // keeps the exports of one build from satisfying lookups by another.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
    Bind(handle_, "COMM_Init", api_.Init);
    Bind(handle_, "COMM_AllocateSession", api_.AllocateSession);
    Bind(handle_, "COMM_ConnectSession", api_.ConnectSession);
    Bind(handle_, "COMM_DeAllocateSession", api_.DeAllocateSession);
    Bind(handle_, "COMM_IsSessionAvailable", api_.IsSessionAvailable);
    Bind(handle_, "COMM_UpdateSessionTable", api_.UpdateSessionTable);
    Bind(handle_, "COMM_GetVerType", api_.GetVerType);
    Bind(handle_, "COMM_SetParms", api_.SetParms);
    Bind(handle_, "COMM_GetPS_Size", api_.GetPS_Size);
    Bind(handle_, "COMM_GetPS_Status", api_.GetPS_Status);
    Bind(handle_, "COMM_GetEntirePS", api_.GetEntirePS);
    Bind(handle_, "COMM_GetStatusline", api_.GetStatusline);
    Bind(handle_, "COMM_GetOIA_Status", api_.GetOIA_Status);
    Bind(handle_, "COMM_PutString", api_.PutString);
    Bind(handle_, "COMM_SendKey", api_.SendKey);
    Bind(handle_, "COMM_IsKeyboardLocked", api_.IsKeyboardLocked);
    Bind(handle_, "COMM_GetCursor", api_.GetCursor);
    Bind(handle_, "COMM_SetCursor", api_.SetCursor);
    Bind(handle_, "COMM_FindField", api_.FindField);
    Bind(handle_, "COMM_xhllapi", api_.xhllapi);
}

// Pointers taken from Api() are dead after this. In DriverSession, loaded_ is declared after sim_,
// so the driver is unloaded before the emulator object goes.
LoadedDriver::~LoadedDriver() {
    if (handle_ != nullptr) dlclose(handle_);
}

DriverSession::DriverSession(const Setup& setup, const std::string& scenario, bool allocate)
    : setup_(setup) {
    env_.SetCommValue("CommV", std::to_string(setup.kind));
    env_.SetCommValue("EmType", setup.is5250 ? "5250" : "3270");
    for (const auto& [name, value] : setup.values) env_.SetCommValue(name, value);
    // The client library must be of the same variant as the driver, because the two variants
    // differ in record layout and parameter width.
    env_.SetCommValue(
        "CommVDll",
        RuntimeDir() + (setup.variant == Variant::Pcm ? "/libtezsim-pcm.so" : "/libtezsim-non.so"));
    sim_ = std::make_unique<SimEmulator>(env_, scenario);
    loaded_ = std::make_unique<LoadedDriver>(setup.variant);
    table_.Header.MaxSessions = TEZ_MAX_SESSIONS;
    if (Driver().Init(&table_, &sessions_) != TEZ_OK)
        throw std::runtime_error("the driver does not start on the simulated emulator");
    if (allocate) {
        record_ = RecordFor(table_.Entries[0]);
        if (Driver().AllocateSession(&record_) != TEZ_OK)
            throw std::runtime_error("session A cannot be allocated");
    }
    sim_->ClearLog();
    // The list is shared, so constructing a second session also discards the boxes of the first.
    Boxes().clear();
}

std::vector<uint32_t> DriverSession::Functions() const {
    std::vector<uint32_t> out;
    for (const SimRequest& r : sim_->Requests()) out.push_back(r.function);
    return out;
}

// The raw copy relies on SessionRecord beginning with the layout of SharedSessionEntry. Fields
// beyond the entry start at zero, and the two assignments come after the copy so that it cannot
// overwrite them.
SessionRecord DriverSession::RecordFor(const SharedSessionEntry& entry) {
    SessionRecord record{};
    std::memcpy(&record, &entry, sizeof entry);
    record.Status = TEZ_STATUS_READY;
    record.WaitTimeout = TEZ_WAIT_TIMEOUT_START;
    return record;
}

std::string VariantName(const testing::TestParamInfo<Variant>& info) {
    return info.param == Variant::Pcm ? "Pcm" : "Non";
}

}  // namespace teztest

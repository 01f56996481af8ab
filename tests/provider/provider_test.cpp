// TEZ against an HLLAPI provider written from the published EHLLAPI /
// WinHLLAPI interface alone: start-up, allocation, the screen cache and
// detaching, in both driver builds (the PCM build with the enhanced
// interface, the NON build with the standard one).  Each case loads the
// library from a runtime directory of its own.
#include <dlfcn.h>

#include <cstdio>
#include <random>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider.h"
#include "sim_harness.h"
#include "internal/hllapi.h"
#include "internal/platform_hooks.h"
#include "tez/platform.h"
#include "internal/tez_records.h"
#include "tez/tez_compat.h"
#include "variant_runtime.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using teztest::Variant;

// Both the test's own dlopen and the registry value CommVDll take their path from here. The choice
// also fixes the word width: the Pcm build has to meet the 32-bit provider and the Non build the
// 16-bit one, or the two sides would read each other's parameters wrongly.
const char* ProviderPath(Variant v) {
    return v == Variant::Pcm ? TEZ_PROVIDER_ENH : TEZ_PROVIDER_STD;
}

// Gives the fixed-width form of a long name: "HOSTA" becomes its 5 letters and 27 blanks. A name
// of more than 32 characters would be cut to 32 by the same resize.
std::string Padded(const char* name) {
    std::string s(name);
    s.resize(32, ' ');
    return s;
}

// The provider loaded by path: the same instance the driver loads.
class Provider {
public:
    // RTLD_LOCAL keeps the provider's exports out of the global symbol scope; the two builds
    // export the same names, so each lookup goes through this handle. A failed load is recorded as
    // a test failure and leaves handle_ null, which the destructor allows for.
    explicit Provider(Variant v) : handle_(dlopen(ProviderPath(v), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) ADD_FAILURE() << dlerror();
    }
    // Gives back one reference only. The library stays mapped for as long as another dlopen of the
    // same path is still open.
    ~Provider() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    // A copy would close the same handle a second time.
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    // F is a plain function type such as void(), not a pointer type. The cast cannot be checked,
    // so the type written at each call has to match the declaration in provider.h exactly, and the
    // name has to be exported by both builds.
    template <class F>
    F* Fn(const char* name) const {
        return reinterpret_cast<F*>(dlsym(handle_, name));
    }
    void ClearLog() const { Fn<void()>("provider_clear_log")(); }
    // Asks for the count first, sizes the vector by it and then copies entry by entry. The result
    // is a snapshot: clearing the log later does not change a vector already returned.
    std::vector<ProviderCall> Calls() const {
        std::vector<ProviderCall> out(Fn<uint32_t()>("provider_log_count")());
        for (uint32_t i = 0; i < out.size(); ++i)
            Fn<int(uint32_t, ProviderCall*)>("provider_log_entry")(i, &out[i]);
        return out;
    }
    // The HLLAPI functions called, in order (the WinHLLAPI helpers left out).
    std::vector<uint32_t> Functions() const {
        std::vector<uint32_t> out;
        for (const ProviderCall& c : Calls())
            if (IsHllapi(c)) out.push_back(c.function);
        return out;
    }
    // The entry name is tested as well as the number, because a WinHLLAPIStartup record keeps the
    // requested version in the same function field and must not be taken for an HLLAPI call.
    std::vector<ProviderCall> Calls(uint32_t function) const {
        std::vector<ProviderCall> out;
        for (const ProviderCall& c : Calls())
            if (IsHllapi(c) && c.function == function) out.push_back(c);
        return out;
    }
    void HostWrite(char session, uint16_t position, const char* text) const {
        Fn<void(char, uint16_t, const char*)>("provider_host_write")(session, position, text);
    }
    void HostOia(char session) const { Fn<void(char)>("provider_host_oia")(session); }
    void HostScreen(char session, const std::vector<unsigned char>& bytes) const {
        Fn<void(char, const unsigned char*)>("provider_host_screen")(session, bytes.data());
    }
    // Passes on the provider's pointer without copying the screen. It is 0 for a session without a
    // presentation space, so ask only for 'A' or 'C' before comparing 1920 bytes.
    const unsigned char* Screen(char session) const {
        return Fn<const unsigned char*(char)>("provider_screen")(session);
    }
    bool Notifying(char session) const { return Fn<int(char)>("provider_notifying")(session) != 0; }
    char Connected() const { return Fn<char()>("provider_connected")(); }
    void SetPrinterListing(int mode) const { Fn<void(int)>("provider_set_printer_listing")(mode); }
    void HoldElsewhere(char session) const {
        Fn<void(char)>("provider_set_held_elsewhere")(session);
    }

    // The whole string is compared, so "WinHLLAPIStartup" and "WinHLLAPICleanup" do not pass as
    // "WinHLLAPI".
    static bool IsHllapi(const ProviderCall& c) {
        return std::strcmp(c.entry, "hllapi") == 0 || std::strcmp(c.entry, "WinHLLAPI") == 0;
    }

private:
    void* handle_;
};

// One message box the library asked for, kept as text instead of being shown. Tests of normal
// paths and of plain refusals expect none of these.
struct Box {
    std::string text, caption;
};

// The library in a runtime directory whose active driver is the build
// under test, bound to the provider through the registry.
class Tez {
public:
    // The runtime directory is set up first, then the registry values that lead the library to the
    // provider. Nothing is opened yet, so a test can still set further values before it calls
    // Open. The capture hook receives the address of this object, which must therefore stay where
    // it is.
    Tez(teztest::TestEnv& env, Variant v, const char* entry) : rt(env.Path("rt"), v) {
        env.SetCommValue("CommVDll", ProviderPath(v));
        env.SetCommValue("CommVFunc", entry);
        PlatSetMsgBoxCapture(&Tez::Capture, this);
    }
    // The close comes first, while the message box hook and the provider are still in place; then
    // the hook is removed, because it points at this object, and last the shared table is
    // detached. The runtime is a member and so outlives this body, which lets the TEZ_Close lookup
    // still work.
    ~Tez() {
        // Frees what the task still holds (a no-op after its own close).
        if (opened_) rt.Fn<int16_t(uint16_t)>("TEZ_Close")(1);
        PlatSetMsgBoxCapture(nullptr, nullptr);
        if (view_ != 0) PlatShmDetach(view_);
    }
    // The registered hook holds this object's address and the destructor detaches the view, so a
    // copy would break both.
    Tez(const Tez&) = delete;
    Tez& operator=(const Tez&) = delete;

    // opened_ stays set once an open has succeeded, even if a later one fails or Close is called,
    // so the destructor still makes its final close. An open that never succeeded is not closed.
    int16_t Open() {
        const int16_t r = rt.Fn<int16_t()>("TEZ_Open")();
        opened_ = opened_ || r == TEZ_OK;
        return r;
    }
    int16_t Close() const { return rt.Fn<int16_t(uint16_t)>("TEZ_Close")(0); }
    int16_t Allocate(int16_t* handle, uint16_t mode, const char* name) const {
        return rt.Fn<int16_t(int16_t*, uint16_t, const char*)>("TEZ_SessionAllocate")(handle, mode,
                                                                                      name);
    }
    int16_t Deallocate(int16_t handle) const {
        return rt.Fn<int16_t(int16_t)>("TEZ_SessionDeallocate")(handle);
    }
    int16_t PsUpdate(int16_t handle, uint16_t flags = 0) const {
        return rt.Fn<int16_t(int16_t, uint16_t)>("TEZ_PsUpdate")(handle, flags);
    }
    // What every call on a session does first, then the cache refresh.
    int16_t Record(int16_t handle, SessionRecord** out) const {
        // Through out the caller gets a pointer to a session record, whose screen buffer, cursor
        // and field table the tests then read directly. It is meaningful only when the result is
        // TEZ_OK, which is why callers assert that before using it.
        return rt.Fn<int16_t(int16_t, SessionRecord**, uint16_t, uint16_t)>("GetandVerify_Session")(
            handle, out, TEZ_GATE_PLAIN, 0);
    }
    int16_t Refresh(SessionRecord* record) const {
        return rt.Fn<int16_t(SessionRecord*)>("UpdatePSifNecessary")(record);
    }
    // Attaches to the shared table by name on the first call and keeps the view; view_ 0 means not
    // attached yet. The reference looks into shared memory, so a status the library changes later
    // is seen without attaching again.
    const SharedSessionTable& Table() {
        if (view_ == 0) {
            void* view = nullptr;
            view_ = PlatShmAttach("tezsessiontable", sizeof(SharedSessionTable), &view);
            table_ = static_cast<SharedSessionTable*>(view);
        }
        return *table_;
    }

    // Static because the hook takes a plain function pointer; the object comes back through self.
    // Both strings are copied into the Box, so they need to last only for the duration of the
    // call.
    static void Capture(void* self, const char* text, const char* caption, uint32_t) {
        static_cast<Tez*>(self)->boxes.push_back({text, caption});
    }

    teztest::VariantRuntime rt;
    std::vector<Box> boxes;

private:
    bool opened_ = false;
    uint32_t view_ = 0;
    SharedSessionTable* table_ = nullptr;
};

// ------------------------------------------------------------- the fixture

class ProviderTest : public ::testing::TestWithParam<std::tuple<Variant, const char*>> {
protected:
    Variant CurrentVariant() const { return std::get<0>(GetParam()); }
    bool Enhanced() const { return CurrentVariant() == Variant::Pcm; }
    // Query Session Status and Start Host Notification layouts of the interface.
    uint32_t StatusLength() const { return Enhanced() ? HLLAPI_PCM_QSS_SIZE : HLLAPI_NON_QSS_SIZE; }
    size_t NotifyOption() const {
        return Enhanced() ? HLLAPI_PCM_OPTION_OFFSET : HLLAPI_NON_OPTION_OFFSET;
    }

    // Opens the library; the provider's log then starts empty.
    void Open() {
        // ASSERT_EQ needs a function returning void, so this helper reports through the test
        // framework and gives no result. Tests that look at the start-up calls themselves use
        // tez_.Open() instead, since the log is emptied here.
        ASSERT_EQ(tez_.Open(), TEZ_OK);
        provider_.ClearLog();
    }
    // Allocates by short name and empties the log, so that a test sees only the calls made after
    // the session was attached. It returns a value, so the check is an EXPECT; the handle starts
    // as 0, which is outside the valid range.
    int16_t Allocated(char shortName) {
        int16_t handle = 0;
        const char name[2] = {shortName, '\0'};
        EXPECT_EQ(tez_.Allocate(&handle, TEZ_ALLOCATE_SHORT_NAME, name), TEZ_OK);
        provider_.ClearLog();
        return handle;
    }

    // The order of these three members matters. tez_ writes its settings through env_ and so needs
    // it built first, and destruction runs backwards: tez_ closes the library while provider_ and
    // env_ still exist. GetParam already works in these initialisers, as the framework sets the
    // parameter before it builds the fixture.
    teztest::TestEnv env_;
    Provider provider_{CurrentVariant()};
    Tez tez_{env_, CurrentVariant(), std::get<1>(GetParam())};
};

// Build and entry name together make each of the four combinations unique, for example
// "Pcm_hllapi" and "Non_WinHLLAPI".
std::string Name(const ::testing::TestParamInfo<std::tuple<Variant, const char*>>& info) {
    return std::string(std::get<0>(info.param) == Variant::Pcm ? "Pcm_" : "Non_") +
           std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(DriverBuilds, ProviderTest,
                         ::testing::Combine(::testing::Values(Variant::Pcm, Variant::Non),
                                            ::testing::Values("hllapi", "WinHLLAPI")),
                         Name);

// -------------------------------------------------------------- start-up

// The shared entry of a 24 x 80 3270 display session.
void ExpectDisplayEntry(const SharedSessionEntry& e, char shortName, const char* longName) {
    SCOPED_TRACE(shortName);
    EXPECT_EQ(e.ShortName, shortName);
    // Takes 33 bytes so that the terminator after the 32 padded characters is compared too.
    EXPECT_EQ(std::string(e.LongName, 33), Padded(longName) + '\0');
    EXPECT_EQ(e.Status, TEZ_STATUS_FREE);
    EXPECT_EQ(e.HostSession, 1);
    EXPECT_EQ(e.DisplayType, TEZ_DISPLAY_3270);
    // 24 rows of 80 columns make 1920 positions.
    EXPECT_EQ(e.PsSize, 1920);
    EXPECT_EQ(e.SessionClass, TEZ_SESSION_CLASS_HOST);
    EXPECT_EQ(e.Reserved41, 0);
    EXPECT_EQ(+e.OwnerProcess, 0u);  // by value: the record is packed
}

// Runs with the printer mode the provider starts in. With the printer reported as a host session
// the count would be 3, which a test of its own covers.
TEST_P(ProviderTest, OpenListsTheDisplaySessionsOnly) {
    ASSERT_EQ(tez_.Open(), TEZ_OK);
    EXPECT_TRUE(tez_.boxes.empty());
    const SharedSessionTable& t = tez_.Table();
    EXPECT_EQ(t.Header.Initialized, 1);
    EXPECT_EQ(t.Header.MaxSessions, TEZ_MAX_SESSIONS);
    // An ASSERT, because the lines below index the entries and make sense only if both sessions
    // are there.
    ASSERT_EQ(t.Header.SessionCount, 2);
    ExpectDisplayEntry(t.Entries[0], 'A', "HOSTA");
    ExpectDisplayEntry(t.Entries[1], 'C', "HOSTC");
    // The first slot after the last session must be blank, so that a stale or surplus entry would
    // show up here.
    EXPECT_EQ(t.Entries[2].ShortName, '\0');
}

TEST_P(ProviderTest, OpenMakesTheDocumentedRequests) {
    ASSERT_EQ(tez_.Open(), TEZ_OK);
    const auto calls = provider_.Calls();
    const bool win = std::strcmp(std::get<1>(GetParam()), "WinHLLAPI") == 0;
    ASSERT_FALSE(calls.empty());
    // The start-up helper belongs to the WinHLLAPI entry only and has to come before any request;
    // the log keeps call order, so it must be entry 0.
    if (win) {
        EXPECT_STREQ(calls[0].entry, "WinHLLAPIStartup");
        EXPECT_EQ(calls[0].function, uint32_t{HLLAPI_WINHLLAPI_VERSION});
    }
    // The provider exports both entry points, so a call through the wrong one would still work.
    // Only the logged name shows that CommVFunc was respected for each request.
    for (const ProviderCall& c : calls) {
        if (Provider::IsHllapi(c)) {
            EXPECT_STREQ(c.entry, std::get<1>(GetParam()));
        }
    }
    // Reset, options, the list, the status of each session of type 'H'.
    EXPECT_THAT(
        provider_.Functions(),
        ElementsAre(HLLAPI_RESET_SYSTEM, HLLAPI_SET_SESSION_PARAMETERS, HLLAPI_QUERY_SESSIONS,
                    HLLAPI_QUERY_SESSION_STATUS, HLLAPI_QUERY_SESSION_STATUS));
    const ProviderCall options = provider_.Calls(HLLAPI_SET_SESSION_PARAMETERS)[0];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(options.data), options.dataCount),
              "ATTRB NORESET NWAIT");
    // "ATTRB NORESET NWAIT" is 5 + 1 + 7 + 1 + 5 = 19 characters. The terminating null is not
    // counted.
    EXPECT_EQ(options.lengthIn, 19u);
    EXPECT_EQ(options.rcOut, uint32_t{HLLAPI_RC_OK});
    EXPECT_EQ(options.lengthOut, 19u);  // every option known to the provider
    const ProviderCall list = provider_.Calls(HLLAPI_QUERY_SESSIONS)[0];
    // The list buffer has room for a full table, so the length passed is the table's maximum times
    // the entry size of the interface in use, 16 bytes enhanced or 12 standard.
    EXPECT_EQ(list.lengthIn, TEZ_MAX_SESSIONS * (Enhanced() ? HLLAPI_PCM_QS_ENTRY_SIZE
                                                            : HLLAPI_NON_QS_ENTRY_SIZE));
    // On return the length word holds the number of sessions listed, not a number of bytes.
    EXPECT_EQ(list.lengthOut, 2u);
    const auto status = provider_.Calls(HLLAPI_QUERY_SESSION_STATUS);
    // Status is asked for in the order of the list, which is also the order of the table entries.
    const char names[] = {'A', 'C'};
    for (size_t i = 0; i < status.size(); ++i) {
        EXPECT_EQ(status[i].data[0], names[i]);
        EXPECT_EQ(status[i].lengthIn, StatusLength());
        EXPECT_EQ(status[i].rcOut, uint32_t{HLLAPI_RC_OK});
    }
}

// A provider that lists a printer among the host sessions (connection type
// 'H', as IBM's description has it): the printer is a host session of the
// table like any other, of the other display type and with no screen.
TEST_P(ProviderTest, PrinterListedAsHostSessionGetsAnEntryOfTheOtherType) {
    // Has to come before Open, as the list is fetched while the library starts.
    provider_.SetPrinterListing(kProviderPrinterAsHost);
    ASSERT_EQ(tez_.Open(), TEZ_OK);
    EXPECT_THAT(provider_.Functions(),
                ElementsAre(HLLAPI_RESET_SYSTEM, HLLAPI_SET_SESSION_PARAMETERS,
                            HLLAPI_QUERY_SESSIONS, HLLAPI_QUERY_SESSION_STATUS,
                            HLLAPI_QUERY_SESSION_STATUS, HLLAPI_QUERY_SESSION_STATUS));
    const SharedSessionTable& t = tez_.Table();
    ASSERT_EQ(t.Header.SessionCount, 3);
    ExpectDisplayEntry(t.Entries[0], 'A', "HOSTA");
    ExpectDisplayEntry(t.Entries[2], 'C', "HOSTC");
    // Entries follow the provider's order A, B, C, so the printer takes index 1 and HOSTC moves to
    // index 2. A session's place in the table therefore depends on how printers are listed.
    const SharedSessionEntry& printer = t.Entries[1];
    EXPECT_EQ(printer.ShortName, 'B');
    EXPECT_EQ(printer.HostSession, 1);
    EXPECT_EQ(printer.DisplayType, TEZ_DISPLAY_OTHER);
    EXPECT_EQ(int16_t{printer.PsSize}, 0);
    EXPECT_EQ(printer.SessionClass, TEZ_SESSION_CLASS_HOST);
}

// The session options of each emulator kind, as the provider judges them:
// kind 4 asks for "OLD" and "OIA", which the interface does not know (its
// option is OLDOIA); the answer 2 with the count of valid options is
// accepted, and the start-up goes on.
struct KindCase {
    const char* kind;
    const char* options;
    // What the provider answers. With rc 0 lengthOut is the whole option string, as in kind 3: 5 +
    // 7 + 6 + 5 letters and 3 blanks give 26. With rc 2 it counts the options understood: kind 4
    // sends seven words, two of them unknown, which leaves 5.
    uint32_t rc, lengthOut;
};

class KindTest : public ::testing::TestWithParam<std::tuple<Variant, KindCase>> {
protected:
    teztest::TestEnv env_;
    Provider provider_{std::get<0>(GetParam())};
    Tez tez_{env_, std::get<0>(GetParam()), "hllapi"};
};

TEST_P(KindTest, SessionOptionsOfTheKind) {
    const KindCase c = std::get<1>(GetParam());
    // The fixture has already built tez_, but the library is not open yet, so the value is in
    // place when start-up chooses its options.
    env_.SetCommValue("CommV", c.kind);
    ASSERT_EQ(tez_.Open(), TEZ_OK);
    const auto options = provider_.Calls(HLLAPI_SET_SESSION_PARAMETERS);
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(options[0].data), options[0].dataCount),
              c.options);
    EXPECT_EQ(options[0].rcOut, c.rc);
    EXPECT_EQ(options[0].lengthOut, c.lengthOut);
    // The session list is complete for kind 4 as well, which shows that the answer 2 did not stop
    // the start-up.
    EXPECT_EQ(tez_.Table().Header.SessionCount, 2);
    EXPECT_TRUE(tez_.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    DriverBuilds, KindTest,
    ::testing::Combine(
        ::testing::Values(Variant::Pcm, Variant::Non),
        ::testing::Values(KindCase{"1", "ATTRB NORESET NWAIT", 0, 19},
                          KindCase{"2", "ATTRB NORESET NOCFGSIZE NWAIT", 0, 29},
                          KindCase{"3", "ATTRB NORESET NEWRET NWAIT", 0, 26},
                          KindCase{"4", "ATTRB NORESET TROFF NOCFGSIZE OLD OIA NWAIT", 2, 5})));

// ------------------------------------------------------------ allocation

struct AllocCase {
    uint16_t mode;
    const char* name;
    char shortName;
    // The handle expected, which is the session's table position counted from 1: 'A' is 1 and 'C'
    // is 2 while no printer is listed.
    int16_t handle;
};

class AllocateTest : public ::testing::TestWithParam<std::tuple<Variant, AllocCase>> {
protected:
    Variant CurrentVariant() const { return std::get<0>(GetParam()); }
    teztest::TestEnv env_;
    Provider provider_{CurrentVariant()};
    Tez tez_{env_, CurrentVariant(), "hllapi"};
};

TEST_P(AllocateTest, AllocationAttachesTheSession) {
    const AllocCase c = std::get<1>(GetParam());
    const bool enhanced = CurrentVariant() == Variant::Pcm;
    ASSERT_EQ(tez_.Open(), TEZ_OK);
    provider_.ClearLog();
    int16_t handle = 0;
    // The long-name mode compares the full 32-character form, so the name is padded for that mode
    // only. The string is a local variable because c_str() must stay valid during the call.
    const std::string name = c.mode == TEZ_ALLOCATE_LONG_NAME ? Padded(c.name) : c.name;
    ASSERT_EQ(tez_.Allocate(&handle, c.mode, name.c_str()), TEZ_OK);
    EXPECT_TRUE(tez_.boxes.empty());
    EXPECT_EQ(handle, c.handle);
    EXPECT_TRUE(provider_.Notifying(c.shortName));
    EXPECT_EQ(provider_.Connected(), c.shortName);

    // Connected with the interface's length, notification of both
    // presentation-space and OIA changes, then the screen loaded.
    const auto start = provider_.Calls(HLLAPI_START_HOST_NOTIFICATION);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].data[0], c.shortName);
    EXPECT_EQ(start[0].data[enhanced ? HLLAPI_PCM_OPTION_OFFSET : HLLAPI_NON_OPTION_OFFSET], 'B');
    EXPECT_EQ(start[0].rcOut, uint32_t{HLLAPI_RC_OK});
    // The number of connects is left open here; what matters is that none of them was refused, for
    // example for a wrong length.
    for (const ProviderCall& connect : provider_.Calls(HLLAPI_CONNECT_PS))
        EXPECT_EQ(connect.rcOut, uint32_t{HLLAPI_RC_OK});
    // Exactly one copy and one cursor query: loading the screen is part of the allocation and must
    // not be done twice.
    EXPECT_EQ(provider_.Calls(HLLAPI_COPY_PS).size(), 1u);
    EXPECT_EQ(provider_.Calls(HLLAPI_QUERY_CURSOR_LOCATION).size(), 1u);

    SessionRecord* record = nullptr;
    ASSERT_EQ(tez_.Record(handle, &record), TEZ_OK);
    EXPECT_EQ(record->ShortName, c.shortName);
    EXPECT_EQ(record->PsLength, 1920);
    // Position 88 is row 2, column 8 (80 + 8), the first character after the attribute byte at 87.
    EXPECT_EQ(record->Cursor, 88);
    // All 1920 bytes are compared, attribute bytes included. They match only because the start-up
    // options contain ATTRB; without it the copy would not return those bytes unchanged.
    EXPECT_EQ(std::memcmp(record->PsBuffer, provider_.Screen(c.shortName), 1920), 0);
    // Handles count from 1 and table entries from 0, hence the subtraction.
    EXPECT_EQ(tez_.Table().Entries[handle - 1].Status, TEZ_STATUS_READY);
    // Bringing the list up to date at allocation adds no printer entry.
    EXPECT_EQ(tez_.Table().Header.SessionCount, 2);
}

// The mode number alone keeps the cases of one build apart; the short name is added so that the
// test name tells which session is meant.
std::string AllocName(const ::testing::TestParamInfo<std::tuple<Variant, AllocCase>>& info) {
    const AllocCase& c = std::get<1>(info.param);
    return std::string(std::get<0>(info.param) == Variant::Pcm ? "Pcm" : "Non") + "_Mode" +
           std::to_string(c.mode) + "_" + c.shortName;
}

INSTANTIATE_TEST_SUITE_P(
    DriverBuilds, AllocateTest,
    ::testing::Combine(::testing::Values(Variant::Pcm, Variant::Non),
                       ::testing::Values(AllocCase{TEZ_ALLOCATE_FIRST_FREE, "", 'A', 1},
                                         AllocCase{TEZ_ALLOCATE_SHORT_NAME, "C", 'C', 2},
                                         AllocCase{TEZ_ALLOCATE_LONG_NAME, "HOSTC", 'C', 2})),
    AllocName);

TEST_P(ProviderTest, FirstFreeSessionSkipsTheAllocatedOne) {
    Open();
    int16_t first = 0, second = 0, third = 0;
    // This mode takes no name, so a null pointer must be accepted.
    ASSERT_EQ(tez_.Allocate(&first, TEZ_ALLOCATE_FIRST_FREE, nullptr), TEZ_OK);
    ASSERT_EQ(tez_.Allocate(&second, TEZ_ALLOCATE_FIRST_FREE, nullptr), TEZ_OK);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // Both displays are taken by now. Running out of sessions is an ordinary result that the table
    // decides, so no message box may appear.
    EXPECT_EQ(tez_.Allocate(&third, TEZ_ALLOCATE_FIRST_FREE, nullptr), TEZ_ERR_NO_SESSION);
    EXPECT_TRUE(tez_.boxes.empty());
}

struct RefusalCase {
    // Becomes part of the test name, so use only letters, digits and underscores, and no value
    // twice.
    const char* what;
    uint16_t mode;
    const char* name;
    int16_t result;
};

class RefusalTest : public ::testing::TestWithParam<std::tuple<Variant, RefusalCase>> {
protected:
    teztest::TestEnv env_;
    Provider provider_{std::get<0>(GetParam())};
    Tez tez_{env_, std::get<0>(GetParam()), "hllapi"};
};

// Refusals that the library and the table decide: no HLLAPI failure, no box.
TEST_P(RefusalTest, AllocationIsRefused) {
    const RefusalCase c = std::get<1>(GetParam());
    ASSERT_EQ(tez_.Open(), TEZ_OK);
    // 'A' is taken first to set up the AllocatedAlready case, while 'C' stays free. BadMode and
    // UnpaddedLongName both point at 'C', so they are refused for the mode or the name and not for
    // lack of a session.
    int16_t held = 0;
    ASSERT_EQ(tez_.Allocate(&held, TEZ_ALLOCATE_SHORT_NAME, "A"), TEZ_OK);
    provider_.ClearLog();
    int16_t handle = 0;
    EXPECT_EQ(tez_.Allocate(&handle, c.mode, c.name), c.result);
    EXPECT_TRUE(tez_.boxes.empty());
    // A refusal may make no HLLAPI call at all, and the loop then passes; any call that is made
    // has to succeed.
    for (const ProviderCall& call : provider_.Calls())
        EXPECT_EQ(call.rcOut, uint32_t{HLLAPI_RC_OK}) << call.function;
    // 'C' is the session a refused request could have attached by mistake, so it must not be left
    // with notification running.
    EXPECT_FALSE(provider_.Notifying('C'));
}

std::string RefusalName(const ::testing::TestParamInfo<std::tuple<Variant, RefusalCase>>& info) {
    return std::string(std::get<0>(info.param) == Variant::Pcm ? "Pcm_" : "Non_") +
           std::get<1>(info.param).what;
}

// These strings live at namespace scope because the case list keeps only their c_str() pointers,
// which must still be valid when the tests run, long after the list was written.
const std::string kNoSuchLong = Padded("NOSUCH");
const std::string kShortLong = "HOSTC";  // not the 32-character form

INSTANTIATE_TEST_SUITE_P(
    DriverBuilds, RefusalTest,
    ::testing::Combine(::testing::Values(Variant::Pcm, Variant::Non),
                       ::testing::Values(RefusalCase{"AllocatedAlready", TEZ_ALLOCATE_SHORT_NAME,
                                                     "A", TEZ_ERR_NO_SESSION},
                                         RefusalCase{"UnknownShortName", TEZ_ALLOCATE_SHORT_NAME,
                                                     "Z", TEZ_ERR_NO_SHORT_NAME},
                                         RefusalCase{"PrinterShortName", TEZ_ALLOCATE_SHORT_NAME,
                                                     "B", TEZ_ERR_NO_SHORT_NAME},
                                         RefusalCase{"UnknownLongName", TEZ_ALLOCATE_LONG_NAME,
                                                     kNoSuchLong.c_str(), TEZ_ERR_NO_LONG_NAME},
                                         RefusalCase{"UnpaddedLongName", TEZ_ALLOCATE_LONG_NAME,
                                                     kShortLong.c_str(), TEZ_ERR_NO_LONG_NAME},
                                         RefusalCase{"BadMode", 3, "C", TEZ_ERR_BAD_MODE})),
    RefusalName);

TEST_P(ProviderTest, HandlesOutsideTheTaskAreRefused) {
    Open();
    // 0 and the maximum plus 1 lie just outside the range of handles. Handle 2 below is in range
    // and belongs to a listed session, but this task has not allocated it, so it gets the other
    // error code.
    EXPECT_EQ(tez_.Deallocate(0), TEZ_ERR_BAD_HANDLE);
    EXPECT_EQ(tez_.Deallocate(TEZ_MAX_SESSIONS + 1), TEZ_ERR_BAD_HANDLE);
    EXPECT_EQ(tez_.Deallocate(2), TEZ_ERR_NOT_ALLOCATED);
    EXPECT_EQ(tez_.PsUpdate(1), TEZ_ERR_NOT_ALLOCATED);
    // The handle is checked before anything is sent, so a bad one costs no HLLAPI call and cannot
    // disturb the connected session.
    EXPECT_TRUE(provider_.Functions().empty());
}

// Connect answering 11 means another application holds the session: the
// driver disconnects, tries once more and reports the second answer; the
// session this task holds stays usable.
TEST_P(ProviderTest, SessionHeldElsewhereIsReported) {
    Open();
    const int16_t a = Allocated('A');
    provider_.HoldElsewhere('C');
    int16_t handle = 0;
    EXPECT_EQ(tez_.Allocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "C"), TEZ_ERR_HLLAPI);
    const auto connects = provider_.Calls(HLLAPI_CONNECT_PS);
    ASSERT_EQ(connects.size(), 2u);
    for (const ProviderCall& c : connects) {
        EXPECT_EQ(c.data[0], 'C');
        EXPECT_EQ(c.rcOut, uint32_t{HLLAPI_RC_UNAVAILABLE});
    }
    EXPECT_EQ(provider_.Calls(HLLAPI_DISCONNECT_PS).size(), 1u);
    // Notification is started only after a successful connect, so a refused session leaves nothing
    // to stop.
    EXPECT_TRUE(provider_.Calls(HLLAPI_START_HOST_NOTIFICATION).empty());
    // Two connects failed, yet the user is told once.
    ASSERT_EQ(tez_.boxes.size(), 1u);
    EXPECT_EQ(tez_.boxes[0].caption, "TEZ ERROR - 101");
    // The function reported is 1, the connect, and the return code is the provider's 11, so the
    // message carries the refusal and not the result of the disconnect made between the two
    // attempts.
    EXPECT_EQ(tez_.boxes[0].text, "Error routine:11, hllapi function:1, hllapi returned:11");
    // Entry 1 is 'C'. It must be free again, or a later attempt would be turned away by the table.
    EXPECT_EQ(tez_.Table().Entries[1].Status, TEZ_STATUS_FREE);

    provider_.ClearLog();
    // The failed attempt has moved the connection away from 'A'. PsUpdate connects to its own
    // session first, so the next call on the old handle puts that right; 0 means the cached screen
    // is still current.
    EXPECT_EQ(tez_.PsUpdate(a), 0);
    EXPECT_EQ(provider_.Connected(), 'A');
}

// ------------------------------------------------------------ the cache

TEST_P(ProviderTest, UnchangedScreenCostsAConnectAndOneQuery) {
    Open();
    const int16_t h = Allocated('A');
    // Repeated so that the cost is shown to be the same each time, with no session status query
    // and no screen copy creeping in.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tez_.PsUpdate(h), 0);
    EXPECT_THAT(provider_.Functions(),
                ElementsAre(HLLAPI_CONNECT_PS, HLLAPI_QUERY_HOST_UPDATE, HLLAPI_CONNECT_PS,
                            HLLAPI_QUERY_HOST_UPDATE, HLLAPI_CONNECT_PS, HLLAPI_QUERY_HOST_UPDATE));
    for (const ProviderCall& c : provider_.Calls()) {
        // The session's short name is the first data byte of both requests, connect and update
        // query.
        EXPECT_EQ(c.data[0], 'A');
        EXPECT_EQ(c.rcOut, uint32_t{HLLAPI_RC_OK});
    }
    // An OIA change alone does not make the screen stale.
    provider_.HostOia('A');
    provider_.ClearLog();
    EXPECT_EQ(tez_.PsUpdate(h), 0);
    ASSERT_EQ(provider_.Calls(HLLAPI_QUERY_HOST_UPDATE).size(), 1u);
    EXPECT_EQ(provider_.Calls(HLLAPI_QUERY_HOST_UPDATE)[0].rcOut, uint32_t{HLLAPI_RC_OIA_UPDATED});
}

// The field table of the provider's screen: attribute bytes at 1, 81, 87,
// 96, 106 and 115, as the screen copy shows them with ATTRB in effect.
void ExpectFields(const SessionRecord& r) {
    // Positions count from 1. A field's length is the next attribute position minus its own minus
    // 1: 81 - 1 - 1 = 79 and 87 - 81 - 1 = 5. The last field runs to the end of the screen, 1920 -
    // 115 = 1805. As the first attribute is at position 1, nothing wraps round to the top.
    const uint16_t at[] = {1, 81, 87, 96, 106, 115};
    const uint8_t attr[] = {0xE8, 0xE0, 0xC0, 0xE0, 0xCC, 0xF0};
    const uint16_t length[] = {79, 5, 8, 9, 8, 1805};
    ASSERT_EQ(r.FieldCount, 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.FieldTable[i].AttrPos, at[i]);
        EXPECT_EQ(r.FieldTable[i].Attr, attr[i]);
        EXPECT_EQ(r.FieldTable[i].FieldLength, length[i]);
    }
}

TEST_P(ProviderTest, ChangedScreenIsCopiedOnceWithFieldsAndCursor) {
    Open();
    const int16_t h = Allocated('A');
    // Position 117 lies inside the last field, whose text starts at 116, so the write changes text
    // but no attribute byte and the field table stays the same.
    provider_.HostWrite('A', 117, "SET");
    // 1 reports that the cached screen is out of date. PsUpdate only asks; the calls checked next
    // contain no copy.
    EXPECT_EQ(tez_.PsUpdate(h), 1);
    EXPECT_THAT(provider_.Functions(), ElementsAre(HLLAPI_CONNECT_PS, HLLAPI_QUERY_HOST_UPDATE));
    EXPECT_EQ(provider_.Calls(HLLAPI_QUERY_HOST_UPDATE)[0].rcOut, uint32_t{HLLAPI_RC_PS_UPDATED});
    EXPECT_EQ(tez_.PsUpdate(h), 1);  // pending until the next use

    provider_.ClearLog();
    SessionRecord* record = nullptr;
    ASSERT_EQ(tez_.Record(h, &record), TEZ_OK);
    ASSERT_EQ(tez_.Refresh(record), TEZ_OK);
    // The refresh asks for the session status before it copies the screen, and for the cursor
    // last. The order is part of the check.
    EXPECT_THAT(provider_.Functions(), ElementsAre(HLLAPI_CONNECT_PS, HLLAPI_QUERY_HOST_UPDATE,
                                                   HLLAPI_QUERY_SESSION_STATUS, HLLAPI_COPY_PS,
                                                   HLLAPI_QUERY_CURSOR_LOCATION));
    EXPECT_EQ(provider_.Calls(HLLAPI_QUERY_SESSION_STATUS)[0].lengthIn, StatusLength());
    EXPECT_EQ(std::memcmp(record->PsBuffer, provider_.Screen('A'), 1920), 0);
    // Screen position 117 is buffer index 116.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record->PsBuffer) + 116, 3), "SET");
    EXPECT_EQ(record->Cursor, 88);
    ExpectFields(*record);

    provider_.ClearLog();
    // The refresh has cleared the pending mark, so the next question is answered with 0 and again
    // costs only two calls.
    EXPECT_EQ(tez_.PsUpdate(h), 0);
    EXPECT_THAT(provider_.Functions(), ElementsAre(HLLAPI_CONNECT_PS, HLLAPI_QUERY_HOST_UPDATE));
}

// The field table asked from the find-field service matches the one read
// from the attribute bytes.
TEST_P(ProviderTest, FindFieldServiceGivesTheSameFields) {
    // Set before Open. Any value other than "USA" selects the find-field service.
    env_.SetCommValue("BuildAttrTable", "ASK");
    Open();
    const int16_t h = Allocated('C');
    SessionRecord* record = nullptr;
    ASSERT_EQ(tez_.Record(h, &record), TEZ_OK);
    ExpectFields(*record);

    // The text goes into the first field, right after its attribute byte at position 1, so the
    // screen turns stale while the fields stay as they were.
    provider_.HostWrite('C', 2, "CHANGED");
    provider_.ClearLog();
    EXPECT_EQ(tez_.PsUpdate(h, 0), 1);
    ASSERT_EQ(tez_.Refresh(record), TEZ_OK);
    // "T " from the last position, then "N " field by field once round.
    const auto finds = provider_.Calls(HLLAPI_FIND_FIELD_POSITION);
    // One search for the field at the end of the screen and one step for each of the six fields: 1
    // + 6 = 7.
    ASSERT_EQ(finds.size(), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(finds[0].data), 2), "T ");
    for (size_t i = 1; i < finds.size(); ++i)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(finds[i].data), 2), "N ");
    for (const ProviderCall& f : finds) EXPECT_EQ(f.rcOut, uint32_t{HLLAPI_RC_OK});
    // For this function the return-code word carries the start position on the way in, here the
    // last one, 24 x 80 = 1920.
    EXPECT_EQ(finds[0].rcIn, 1920u);
    // The position found comes back in the length word. Position 1920 belongs to the field whose
    // attribute is at 115, so its first character is at 116.
    EXPECT_EQ(finds[0].lengthOut, 116u);
    ExpectFields(*record);
    EXPECT_TRUE(tez_.boxes.empty());
}

// ------------------------------------------------------ detach and close

TEST_P(ProviderTest, DeallocateAndCloseDetach) {
    Open();
    const int16_t h = Allocated('C');
    ASSERT_EQ(tez_.Deallocate(h), TEZ_OK);
    // The connect of every call on a session, then stop, connect, disconnect.
    EXPECT_THAT(provider_.Functions(), ElementsAre(HLLAPI_CONNECT_PS, HLLAPI_STOP_HOST_NOTIFICATION,
                                                   HLLAPI_CONNECT_PS, HLLAPI_DISCONNECT_PS));
    for (const ProviderCall& c : provider_.Calls())
        EXPECT_EQ(c.rcOut, uint32_t{HLLAPI_RC_OK}) << c.function;
    EXPECT_EQ(provider_.Calls(HLLAPI_STOP_HOST_NOTIFICATION)[0].data[0], 'C');
    EXPECT_FALSE(provider_.Notifying('C'));
    EXPECT_EQ(provider_.Connected(), '\0');
    EXPECT_EQ(tez_.Table().Entries[h - 1].Status, TEZ_STATUS_FREE);
    // The handle number still names a listed session, but the task no longer holds it, so a second
    // release is refused instead of detaching again.
    EXPECT_EQ(tez_.Deallocate(h), TEZ_ERR_NOT_ALLOCATED);

    const int16_t again = Allocated('C');
    // A handle is a table position, so allocating the same session again gives the same number.
    EXPECT_EQ(again, h);
    ASSERT_EQ(tez_.Close(), TEZ_OK);
    const auto calls = provider_.Calls();
    // Closing deallocates the session still held, then resets the emulator.
    EXPECT_THAT(provider_.Functions(),
                ElementsAre(HLLAPI_CONNECT_PS, HLLAPI_STOP_HOST_NOTIFICATION, HLLAPI_CONNECT_PS,
                            HLLAPI_DISCONNECT_PS, HLLAPI_RESET_SYSTEM));
    const bool win = std::strcmp(std::get<1>(GetParam()), "WinHLLAPI") == 0;
    // One check for both entry names: with WinHLLAPI the cleanup has to be the very last call,
    // after the reset, and with hllapi it must not be last.
    EXPECT_EQ(std::strcmp(calls.back().entry, "WinHLLAPICleanup") == 0, win);
    EXPECT_FALSE(provider_.Notifying('C'));
    EXPECT_TRUE(tez_.boxes.empty());
}

// Every Connect passes the length the interface requires (4 in the
// enhanced interface; implied 1 in the standard one).
TEST_P(ProviderTest, EveryConnectPassesTheInterfacesLength) {
    Open();
    const int16_t h = Allocated('A');
    EXPECT_EQ(tez_.PsUpdate(h), 0);
    // 'A' is held, so the first free session is 'C'. Allocating and releasing it, together with
    // the PsUpdate above, covers the connects made by three different operations.
    int16_t other = 0;
    EXPECT_EQ(tez_.Allocate(&other, TEZ_ALLOCATE_FIRST_FREE, nullptr), TEZ_OK);
    EXPECT_EQ(tez_.Deallocate(other), TEZ_OK);
    const auto connects = provider_.Calls(HLLAPI_CONNECT_PS);
    ASSERT_FALSE(connects.empty());
    for (const ProviderCall& c : connects) {
        // Checked for the enhanced interface only; the standard one implies the length, so what is
        // passed there does not matter.
        if (Enhanced()) {
            EXPECT_EQ(c.lengthIn, 4u);
        }
        EXPECT_EQ(c.rcOut, uint32_t{HLLAPI_RC_OK});
    }
}

// ------------------------------------------------------- the field table

// The field table a screen has, by its attribute bytes: what both ways of
// building the table must give.  Entry count is the wrapped part's length.
std::vector<FieldEntry> ExpectedFields(const std::vector<unsigned char>& screen) {
    // With attributes at 5 and 10 on a screen of 20, the first field has length 10 - 5 - 1 = 4 and
    // the last 20 - 10 = 10. The 4 characters before position 5 belong to the last field too, so
    // its flag is set to 1 and the closing entry carries 4.
    std::vector<FieldEntry> table;
    const auto size = static_cast<uint16_t>(screen.size());
    for (uint16_t i = 1; i <= size; ++i) {
        // Bytes below 0xC0 are characters and open no field.
        if (screen[i - 1u] < 0xC0) continue;
        if (!table.empty())
            table.back().FieldLength = static_cast<uint16_t>(i - table.back().AttrPos - 1);
        table.push_back(FieldEntry{i, screen[i - 1u], 0, 0});
    }
    // A screen without attribute bytes has no closing entry either, so an empty table means no
    // fields.
    if (table.empty()) return table;
    table.back().FieldLength = static_cast<uint16_t>(size - table.back().AttrPos);
    const auto wrapped = static_cast<uint16_t>(table.front().AttrPos - 1);
    if (wrapped != 0) table.back().FieldFlags = 1;
    // The closing entry is added even when nothing wraps; its length is then 0. Callers must
    // subtract it to get the number of fields.
    table.push_back(FieldEntry{0, 0, 0, wrapped});
    return table;
}

// A screen with a few attribute bytes at random places, often side by side
// and at the first and last positions: fields of length 0.
std::vector<unsigned char> RandomScreen(std::mt19937& random, size_t size) {
    std::vector<unsigned char> screen(size, ' ');
    // The bounds are inclusive. Of the four values of kind, one moves the attribute to the first
    // position, one to the last, and two keep the random place.
    std::uniform_int_distribution<size_t> place(0, size - 1), count(1, 6), kind(0, 3);
    const size_t n = count(random);
    for (size_t i = 0; i < n; ++i) {
        size_t at = place(random);
        switch (kind(random)) {
        case 0: at = 0; break;
        case 1: at = size - 1; break;
        default: break;
        }
        // Alternates between two attribute values so that a table with entries swapped or merged
        // is more likely to differ. Both are at least 0xC0 and so count as attributes.
        const unsigned char attribute = (i % 2) != 0 ? 0xE0 : 0xC0;
        screen[at] = attribute;
        // In about one case of four the next position gets an attribute too. The remainder wraps
        // from the last position to the first: on 1920 bytes index 1919 is followed by 0. Later
        // turns may overwrite earlier ones, so there can be fewer fields than were drawn, but
        // never none.
        if (kind(random) == 0) screen[(at + 1) % size] = attribute;  // a field of length 0
    }
    return screen;
}

// Writes entries as position, attribute in hex, flags and length, so {1, 0xC0, 0, 79} gives " {1
// C0 0 79}". At most 12 entries are written, which keeps failure messages short.
std::string Describe(const FieldEntry* table, size_t count) {
    std::string out;
    char entry[40];
    for (size_t i = 0; i < count; ++i) {
        if (i == 12) return out + " ...";
        std::snprintf(entry, sizeof entry, " {%u %02X %u %u}", table[i].AttrPos, table[i].Attr,
                      table[i].FieldFlags, table[i].FieldLength);
        out += entry;
    }
    return out;
}

// Both ways of building the field table, the screen's attribute bytes
// ("USA") and the emulator's find-field service (any other value), give
// the table of the attribute bytes on every screen.
TEST_P(ProviderTest, BothFieldTableMethodsAgreeOnRandomScreens) {
    for (const char* method : {"USA", "ALT"}) {
        SCOPED_TRACE(method);
        // Each method gets an open of its own, with the value set beforehand.
        env_.SetCommValue("BuildAttrTable", method);
        Open();
        const int16_t h = Allocated('A');
        // Made afresh for each method from a fixed seed, so both methods are tried on the same 300
        // screens and a failing round can be repeated.
        std::mt19937 random(20261220);
        for (int round = 0; round < 300; ++round) {
            const std::vector<unsigned char> screen = RandomScreen(random, 1920);
            provider_.HostScreen('A', screen);
            SessionRecord* record = nullptr;
            // Goes through the session check on every round, as a real call would, so that the
            // replaced screen is noticed before the refresh is asked to copy it.
            ASSERT_EQ(tez_.Record(h, &record), TEZ_OK);
            ASSERT_EQ(tez_.Refresh(record), TEZ_OK);
            const std::vector<FieldEntry> expected = ExpectedFields(screen);
            // Leaves out the closing entry, which is in the table but is not a field.
            const size_t fields = expected.empty() ? 0 : expected.size() - 1;
            const std::string want = Describe(expected.data(), expected.size());
            // Reads one entry more than FieldCount to include the closing one, and none at all
            // when there are no fields, the same rule ExpectedFields follows.
            const std::string got =
                Describe(record->FieldTable, record->FieldCount == 0 ? 0 : record->FieldCount + 1u);
            ASSERT_EQ(record->FieldCount, fields)
                << "round " << round << "\nwant" << want << "\ngot " << got;
            ASSERT_EQ(got, want) << "round " << round;
        }
        // Releases the session and the library, so that the next method can open again and
        // allocate 'A' once more.
        ASSERT_EQ(tez_.Close(), TEZ_OK);
    }
}

}  // namespace

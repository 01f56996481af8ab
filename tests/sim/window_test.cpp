// Window services of the emulator and the session windows the client
// library shows in the application's window system.
#include "sim_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

using teztest::HllapiLibrary;
using teztest::SimClient;
using teztest::SimEmulator;
using teztest::TestEnv;
using teztest::Variant;

namespace {

// Checks the window functions in two ways. The first test sends them over the socket and follows
// the codes through connect, use and disconnect. The second goes through the Pcm client library in
// this process, takes the window handle from the returned record and asks the platform library
// about that window. It therefore needs the platform library loaded first and is skipped when that
// has no window system. The class and title in the scenario are the texts the window must show.
const char* const kScenario = R"(
emulator
  class PCSWS:Main
end
session A
  name HOSTA
  title "Session A - [24 x 80]"
  screen s
end
session P
  type P
end
screen s
|HELLO
end
)";

TEST(WindowServices, CodesFollowTheConnection) {
    TestEnv env;
    SimEmulator sim(env, kScenario);
    SimClient app(env.SocketPath(), Variant::Pcm);
    std::string query(28, '\0');
    query[0] = 'A';
    // Byte 4 selects the request: 2 is accepted once connected, while 7 gives 2 even with a
    // connection.
    query[4] = 2;
    EXPECT_EQ(app.Call(104, query, 28).rc, 1u);  // window services not connected
    EXPECT_EQ(app.Call(101, "P", 4).rc, 1u);     // not a host session
    EXPECT_EQ(app.Call(101, "A", 4).rc, 0u);
    EXPECT_EQ(app.Call(104, query, 28).rc, 0u);
    query[4] = 7;
    EXPECT_EQ(app.Call(104, query, 28).rc, 2u);
    // Byte 1 selects the request here. The \x escape ends at the n because that is no hex digit; a
    // name starting with a to f would be drawn into the escape.
    EXPECT_EQ(app.Call(106, std::string("A\x01name", 6), 15).rc, 0u);
    EXPECT_EQ(app.Call(106, std::string("A\x05", 2), 15).rc, 2u);
    EXPECT_EQ(app.Call(102, "A", 4).rc, 0u);
    EXPECT_EQ(app.Call(102, "A", 4).rc, 1u);
    // Refused calls are logged as well, so all three 104 calls count.
    EXPECT_EQ(sim.Requests(104).size(), 3u);
}

// The window part needs the platform layer's window system in the process.
class SessionWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_GLOBAL offers the platform's symbols to libraries loaded later, such as the client
        // library in the test body.
        platform_ =
            ::dlopen((std::string(std::getenv("TEZ_RUNTIME_DIR")) + "/libtezplatform.so").c_str(),
                     RTLD_NOW | RTLD_GLOBAL);
        // A skip here leaves out the test body, but TearDown still runs and closes the library if
        // it was opened.
        if (platform_ == nullptr || ::dlsym(platform_, "PlatCreateWindow") == nullptr)
            GTEST_SKIP() << "the platform layer has no window system yet";
    }
    void TearDown() override {
        if (platform_ != nullptr) ::dlclose(platform_);
    }
    // The cast is unchecked, so F must match the real signature. Only PlatCreateWindow is tested
    // for presence in SetUp.
    template <typename F>
    F Fn(const char* name) {
        return reinterpret_cast<F>(::dlsym(platform_, name));
    }

    void* platform_ = nullptr;
};

TEST_F(SessionWindows, ExtendedStatusGivesTheSessionWindowAndSetRestores) {
    TestEnv env;
    SimEmulator sim(env, kScenario);
    // Declared last, so it is unloaded before the emulator stops; TearDown closes the platform
    // library after that.
    HllapiLibrary lib(Variant::Pcm);
    char name[4] = {'A', 0, 0, 0};
    uint32_t length = 4, rc = 0;
    lib.Call(101, name, length, rc);
    ASSERT_EQ(rc, 0u);
    char record[28] = {};
    record[0] = 'A';
    record[4] = 3;
    length = 28;
    lib.Call(104, record, length, rc);
    ASSERT_EQ(rc, 0u);
    uint32_t window = 0;
    // The window handle is four bytes at offset 20; memcpy reads them without relying on the
    // alignment of the char array.
    std::memcpy(&window, record + 20, 4);
    ASSERT_NE(window, 0u);
    char className[64] = {}, title[64] = {};
    Fn<uint32_t (*)(uint32_t, char*, uint32_t)>("PlatGetClassName")(window, className,
                                                                    sizeof className);
    Fn<uint32_t (*)(uint32_t, char*, uint32_t)>("PlatGetWindowText")(window, title, sizeof title);
    EXPECT_STREQ(className, "PCSWS:Main");
    EXPECT_STREQ(title, "Session A - [24 x 80]");

    // Without this step the window would not be iconic anyway, and the check after the restore
    // would prove nothing.
    Fn<int (*)(uint32_t, int)>("PlatShowWindow")(window, 6);  // minimise
    // Clears the answer of the first call, so none of its bytes are taken as input for the next.
    std::memset(record, 0, sizeof record);
    record[0] = 'A';
    record[4] = 1;
    record[6] = static_cast<char>(0x80);
    record[7] = 0x10;  // restore and activate
    lib.Call(104, record, length, rc);
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(Fn<int (*)(uint32_t)>("PlatIsIconic")(window), 0);
    EXPECT_EQ(Fn<uint32_t (*)()>("PlatGetForegroundWindow")(), window);
}

}  // namespace

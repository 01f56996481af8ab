// End to end over loopback TCP: a TEZ application -> driver (both builds)
// -> HLLAPI client library -> tezsim -> b3270 -> TN3270 -> tezhost.  The
// same screens are played by a scripted session beside it, so both kinds
// are held against each other.  Skips when b3270 is not installed.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host_harness.h"
#include "sim_harness.h"
#include "tez/platform.h"
#include "tez/tez.h"
#include "internal/tez_driver.h"
#include "variant_runtime.h"
#include "sysio.h"

namespace {

using teztest::Variant;
using Clock = std::chrono::steady_clock;

// First data positions (1-based) of the user and password fields.
constexpr uint16_t kUser = 2 * 80 + 17;
constexpr uint16_t kPassword = 3 * 80 + 17;

// What tezhost serves: a logon screen, a menu after the right user and
// password (the host takes 300 ms), and a second logon session.
constexpr const char* kHostSessions = R"(
session A
  name CICSA
  screen logon
  lock 50
end
session B
  name CICSB
  screen logon
  lock 50
end
)";
constexpr const char* kScreens =
    R"(
screen logon
  on @E if field 1 = "ALICE" and field 2 = "PW" -> menu lock 300
  on @E -> logon
|  LOGON                    TEST SYSTEM
|
|  USER     ===>[        ]
|  PASSWORD ===>{        ]
|
|]   PF3 = Exit
end
screen menu
  on @3 -> logon
|  MENU ^SELECT
|
|  OPTION ===>[  ]
)"
    "|  FEE \u00A2 5 \u00A3 \u00A5\n"  // UTF-8 signs through code page 037
    R"(end
)";

// The emulator: A and B through b3270 to tezhost (B by its LU name, which
// plain TN3270 does not carry), S the same screens played by a scripted
// session.
std::string EmulatorScenario(const std::string& address, const std::string& addressB) {
    return "session A\n  name CICSA\n  host tn3270 " + address + "\n  model 2\nend\n" +
           "session B\n  name CICSB\n  host tn3270 " + addressB + "\n  lu CICSB\n  model 2\nend\n" +
           "session S\n  name SCRIPTED\n  screen logon\n  lock 50\nend\n" + kScreens;
}

class Tez {
public:
    Tez(teztest::TestEnv& env, Variant v) : rt(env.Path("rt"), v) {
        env.SetCommValue("CommV", "1");
        env.SetCommValue("EmType", "3270");
        env.SetCommValue("CommVDll", rt.HllapiLibrary());
    }
    ~Tez() { rt.Fn<int16_t(uint16_t)>("TEZ_Close")(1); }
    Tez(const Tez&) = delete;
    Tez& operator=(const Tez&) = delete;

    int16_t Open() const { return rt.Fn<int16_t()>("TEZ_Open")(); }
    SessionRecord* Allocate(char letter) const {
        int16_t handle = 0;
        const char name[2] = {letter, '\0'};
        if (rt.Fn<int16_t(int16_t*, uint16_t, const char*)>("TEZ_SessionAllocate")(
                &handle, TEZ_ALLOCATE_SHORT_NAME, name) != TEZ_OK)
            return nullptr;
        SessionRecord* record = nullptr;
        rt.Fn<int16_t(int16_t, SessionRecord**, uint16_t, uint16_t)>("GetandVerify_Session")(
            handle, &record, TEZ_GATE_PLAIN, 0);
        handles[letter] = handle;
        return record;
    }
    // The gate and the cache refresh of every screen call.
    int16_t Update(char letter) const {
        SessionRecord* record = nullptr;
        const int16_t rc = rt.Fn<int16_t(int16_t, SessionRecord**, uint16_t, uint16_t)>(
            "GetandVerify_Session")(handles.at(letter), &record, TEZ_GATE_PLAIN, 0);
        return rc != TEZ_OK ? rc : rt.Fn<int16_t(SessionRecord*)>("UpdatePSifNecessary")(record);
    }
    // The same after a forced reload (typing is no host update).
    int16_t Reload(char letter) const {
        rt.Fn<int16_t(int16_t, uint16_t)>("TEZ_PsUpdate")(handles.at(letter), 1);
        return Update(letter);
    }
    int16_t Connect(SessionRecord* r) const {
        return rt.Fn<int16_t(SharedSessionEntry*)>("COMM_ConnectSession")(
            reinterpret_cast<SharedSessionEntry*>(r));
    }
    int16_t Put(SessionRecord* r, const std::string& text, uint16_t position) const {
        Connect(r);
        return rt.Fn<int16_t(const void*, uint16_t, uint16_t, uint32_t, SessionRecord*)>(
            "COMM_PutString")(text.data(), static_cast<uint16_t>(text.size()), position, 0, r);
    }
    int16_t Key(SessionRecord* r, const std::string& keys) const {
        Connect(r);
        return rt.Fn<int16_t(uint16_t, const char*, uint16_t, SessionRecord*)>("COMM_SendKey")(
            127, keys.data(), static_cast<uint16_t>(keys.size()), r);
    }
    // A key of the driver's table: 13 Enter, 52 Reset (sent while locked).
    int16_t TableKey(SessionRecord* r, uint16_t key) const {
        Connect(r);
        return rt.Fn<int16_t(uint16_t, const char*, uint16_t, SessionRecord*)>("COMM_SendKey")(
            key, nullptr, 0, r);
    }
    int16_t Enter(SessionRecord* r) const { return TableKey(r, 13); }
    int Cursor(SessionRecord* r) const {
        Connect(r);
        return rt.Fn<int16_t(SessionRecord*)>("COMM_GetCursor")(r);
    }
    int16_t SetCursor(SessionRecord* r, uint16_t position) const {
        Connect(r);
        return rt.Fn<int16_t(uint16_t, SessionRecord*)>("COMM_SetCursor")(position, r);
    }
    bool Locked(SessionRecord* r) const {
        Connect(r);
        return rt.Fn<int16_t(SessionRecord*)>("COMM_IsKeyboardLocked")(r) == 1;
    }
    int16_t Status(SessionRecord* r, uint16_t& bits) const {
        Connect(r);
        return rt.Fn<int16_t(SessionRecord*, uint16_t*)>("COMM_GetPS_Status")(r, &bits);
    }
    // Polls until the keyboard is free; false after `limit`.
    bool WaitFree(SessionRecord* r,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        const auto deadline = Clock::now() + limit;
        while (Locked(r)) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    teztest::VariantRuntime rt;
    mutable std::map<char, int16_t> handles;
};

std::string Row(const SessionRecord* r, int row) {
    std::string s(reinterpret_cast<const char*>(r->PsBuffer) + (row - 1) * 80, 80);
    for (char& c : s)
        if (static_cast<unsigned char>(c) >= 0xC0 || c == 0) c = ' ';  // attribute bytes, NULs
    return s;
}

// Polls (bounded) until the keyboard is free and row 1 shows `text`.
bool Shows(const Tez& tez, SessionRecord* r, char letter, const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (r != nullptr && Clock::now() < deadline) {
        if (!tez.Locked(r) && tez.Update(letter) == TEZ_OK &&
            Row(r, 1).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string Screen(const SessionRecord* r) {
    return std::string(reinterpret_cast<const char*>(r->PsBuffer), r->PsLength);
}

std::vector<std::tuple<int, int, int>> Fields(const SessionRecord* r) {
    std::vector<std::tuple<int, int, int>> out;
    for (int i = 0; i < r->FieldCount; ++i)
        out.emplace_back(r->FieldTable[i].AttrPos, r->FieldTable[i].Attr,
                         r->FieldTable[i].FieldLength);
    return out;
}

// What an end-to-end test holds: its files, tezhost in TN3270E and in
// plain TN3270, the emulator and TEZ; ended in the reverse order.
class EndToEndTest : public ::testing::TestWithParam<Variant> {
protected:
    void TearDown() override {
        tez_.reset();
        sim_.reset();
        host_.reset();
        plain_.reset();
        env_.reset();
    }

    std::unique_ptr<teztest::TestEnv> env_;
    std::unique_ptr<teztest::TezHost> host_, plain_;
    std::unique_ptr<teztest::SimEmulator> sim_;
    std::unique_ptr<Tez> tez_;
};

class Tn3270Test : public EndToEndTest {
protected:
    void SetUp() override {
        if (!teztest::HaveB3270()) GTEST_SKIP() << teztest::kNoB3270;
        env_ = std::make_unique<teztest::TestEnv>();
        host_ = std::make_unique<teztest::TezHost>(*env_, std::string(kHostSessions) + kScreens);
        // B's host speaks plain TN3270 (RFC 1576), A's TN3270E.
        plain_ = std::make_unique<teztest::TezHost>(
            *env_, std::string(kHostSessions) + kScreens,
            std::vector<std::string>{"--no-tn3270e", "--session", "B"});
        sim_ = std::make_unique<teztest::SimEmulator>(
            *env_, EmulatorScenario(host_->Address(), plain_->Address()));
        tez_ = std::make_unique<Tez>(*env_, GetParam());
        ASSERT_EQ(tez_->Open(), TEZ_OK);
    }

    // Allocates a session and waits until its host's first screen is in.
    SessionRecord* Ready(char letter) {
        SessionRecord* r = tez_->Allocate(letter);
        if (Shows(*tez_, r, letter, "LOGON")) return r;
        ADD_FAILURE() << "session " << letter
                      << " shows no logon screen: " << sim_->ScreenText(letter);
        return nullptr;
    }

    // Polls the session's OIA (bounded) until byte has the bits.
    bool OiaShows(char letter, size_t byte, uint8_t bits) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while ((sim_->Oia(letter)[byte] & bits) != bits) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    void LogOn(char letter, SessionRecord* r) {
        ASSERT_EQ(tez_->Put(r, "ALICE", kUser), TEZ_OK);
        ASSERT_EQ(tez_->Put(r, "PW", kPassword), TEZ_OK);
        ASSERT_EQ(tez_->Enter(r), TEZ_OK);
        ASSERT_TRUE(tez_->WaitFree(r));
        ASSERT_EQ(tez_->Update(letter), TEZ_OK);
    }
};

INSTANTIATE_TEST_SUITE_P(DriverBuilds, Tn3270Test, ::testing::Values(Variant::Pcm, Variant::Non),
                         [](const auto& p) { return p.param == Variant::Pcm ? "Pcm" : "Non"; });

// Open, allocate, the logon screen with its field table; fields and Enter
// with a wait log on; the menu comes.
TEST_P(Tn3270Test, LogsOnThroughFieldsAndEnter) {
    SessionRecord* r = Ready('A');
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->PsSize, 1920);
    EXPECT_EQ(Row(r, 3), "  USER     ===>" + std::string(65, ' '));
    const auto fields = Fields(r);
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[0], std::make_tuple(kUser - 1, 0xC0, 8)) << "input field as the host sent it";
    EXPECT_EQ(std::get<1>(fields[1]), 0xE0) << "protected";
    EXPECT_EQ(fields[2], std::make_tuple(kPassword - 1, 0xCC, 8)) << "input, not displayed";
    EXPECT_EQ(r->Cursor, kUser);

    LogOn('A', r);
    EXPECT_EQ(Row(r, 1).substr(0, 20), "  MENU  SELECT      ");
    EXPECT_EQ(Fields(r).size(), 3u);
    EXPECT_EQ(std::get<1>(Fields(r)[0]), 0xE8) << "intensified protected field";
}

// A wrong password: the host answers with the logon screen again; what
// was typed reaches the host (the MDT bit of the typed field is set on the
// way, not after the host's answer).
TEST_P(Tn3270Test, TypedDataAndModifiedTagBeforeTheHostAnswers) {
    SessionRecord* r = Ready('A');
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(tez_->Put(r, "BOB", kUser), TEZ_OK);
    ASSERT_EQ(tez_->Reload('A'), TEZ_OK);
    EXPECT_EQ(Row(r, 3).substr(0, 24), "  USER     ===> BOB     ");
    EXPECT_EQ(std::get<1>(Fields(r)[0]), 0xC1) << "modified-data tag";
    EXPECT_EQ(tez_->Put(r, "X", 1), TEZ_ERR_HLLAPI) << "a protected position";
    EXPECT_EQ(tez_->Cursor(r), kUser) << "Copy String to PS leaves the cursor";
    // The cursor set, keys typed there, Tab and EraseEOF in the next field.
    ASSERT_EQ(tez_->SetCursor(r, kPassword + 2), TEZ_OK);
    EXPECT_EQ(tez_->Cursor(r), kPassword + 2);
    ASSERT_EQ(tez_->Key(r, "ab@T@F"), TEZ_OK);
    EXPECT_EQ(tez_->Cursor(r), kUser) << "Tab after the last input field: the first";
    ASSERT_EQ(tez_->Reload('A'), TEZ_OK);
    EXPECT_EQ(Screen(r).substr(kPassword - 1, 8), std::string("  ab    ", 8));
    EXPECT_EQ(Screen(r).substr(kUser - 1, 8), std::string(8, '\0')) << "EraseEOF leaves nulls";
    ASSERT_EQ(tez_->Enter(r), TEZ_OK);
    ASSERT_TRUE(tez_->WaitFree(r));
    ASSERT_EQ(tez_->Update('A'), TEZ_OK);
    EXPECT_EQ(Row(r, 3).substr(0, 24), "  USER     ===>" + std::string(9, ' '))
        << "the host wrote the screen again";
}

// Host updates are counted for host writes only: no copy while the host
// is silent, the keyboard locked while it answers.
TEST_P(Tn3270Test, HostUpdatesAndKeyboardLock) {
    SessionRecord* r = Ready('A');
    ASSERT_NE(r, nullptr);
    uint16_t bits = 0;
    ASSERT_EQ(tez_->Status(r, bits), TEZ_OK);  // clears what the start brought
    sim_->ClearLog();
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(tez_->Status(r, bits), TEZ_OK);
        EXPECT_EQ(bits & 1, 0) << "the host is silent";
        ASSERT_EQ(tez_->Update('A'), TEZ_OK);
    }
    EXPECT_TRUE(sim_->Requests(5).empty()) << "no Copy PS for an unchanged screen";

    ASSERT_EQ(tez_->Put(r, "ALICE", kUser), TEZ_OK);
    ASSERT_EQ(tez_->Put(r, "PW", kPassword), TEZ_OK);
    ASSERT_EQ(tez_->Status(r, bits), TEZ_OK);
    EXPECT_EQ(bits & 1, 0) << "typing is no host write";
    ASSERT_EQ(tez_->Enter(r), TEZ_OK);
    EXPECT_TRUE(tez_->Locked(r)) << "the host takes 300 ms";
    EXPECT_EQ(tez_->Key(r, "X"), TEZ_ERR_BUSY);
    std::vector<uint8_t> o = sim_->Oia('A');
    EXPECT_EQ(o[91] & 0x20, 0x20) << "system wait";
    ASSERT_TRUE(tez_->WaitFree(r));
    ASSERT_EQ(tez_->Status(r, bits), TEZ_OK);
    EXPECT_EQ(bits & 1, 1) << "the menu is a host write";
    ASSERT_EQ(tez_->Status(r, bits), TEZ_OK);
    EXPECT_EQ(bits & 1, 0);
}

// The host drops the link while it answers Enter: codes and the OIA say
// so, nothing hangs, and the scripted session goes on.
TEST_P(Tn3270Test, HostThatClosesTheConnection) {
    SessionRecord* r = Ready('A');
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(tez_->Put(r, "ALICE", kUser), TEZ_OK);
    ASSERT_EQ(tez_->Put(r, "PW", kPassword), TEZ_OK);
    ASSERT_EQ(tez_->Enter(r), TEZ_OK);
    EXPECT_TRUE(tez_->Locked(r)) << "the host takes 300 ms";
    host_->Kill();
    EXPECT_TRUE(OiaShows('A', 88, 0x08)) << "communication check";
    EXPECT_TRUE(tez_->Locked(r));
    EXPECT_NE(tez_->Enter(r), TEZ_OK);
    EXPECT_NE(tez_->Put(r, "ALICE", kUser), TEZ_OK);
    SessionRecord* s = tez_->Allocate('S');
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tez_->Update('S'), TEZ_OK);
    EXPECT_NE(Row(s, 1).find("LOGON"), std::string::npos);
}

// The b3270 child is killed mid-dialogue: machine check, error codes, and
// the other sessions are served; Reset starts a new child that connects.
TEST_P(Tn3270Test, KilledEmulatorChild) {
    SessionRecord* r = Ready('A');
    ASSERT_NE(r, nullptr);
    SessionRecord* b = Ready('B');
    ASSERT_NE(b, nullptr);
    std::vector<pid_t> children = teztest::ChildProcesses(sim_->Pid());
    ASSERT_EQ(children.size(), 2u);
    ASSERT_EQ(tez_->Put(r, "ALICE", kUser), TEZ_OK);
    for (pid_t child : children) ::kill(child, SIGKILL);
    EXPECT_TRUE(OiaShows('A', 88, 0x10)) << "machine check";
    EXPECT_TRUE(tez_->Locked(r));
    EXPECT_NE(tez_->Enter(r), TEZ_OK);
    SessionRecord* s = tez_->Allocate('S');
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tez_->Update('S'), TEZ_OK);

    EXPECT_EQ(tez_->TableKey(r, 52), TEZ_OK) << "Reset starts the emulator again";
    const auto again = Clock::now() + std::chrono::seconds(10);
    while (tez_->Locked(r) && Clock::now() < again)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(tez_->Locked(r));
    ASSERT_EQ(tez_->Update('A'), TEZ_OK);
    EXPECT_EQ(Row(r, 3).substr(0, 24), "  USER     ===>" + std::string(9, ' '));
}

// Two applications on two sessions at once: this one on A through TEZ,
// another (a raw HLLAPI connection) on B, each with its own dialogue.
TEST_P(Tn3270Test, TwoApplicationsOnTwoSessions) {
    SessionRecord* r = Ready('A');
    ASSERT_NE(r, nullptr);
    std::string otherScreen;
    std::thread other([&] {
        teztest::SimClient app(sim_->SocketPath(), GetParam());
        const uint32_t ok = 0;
        auto wide = [&](uint32_t v) { return GetParam() == Variant::Pcm ? v : v & 0xFFFF; };
        EXPECT_EQ(app.Call(1, "B", 1).rc, ok);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (app.Call(5, "", 1920).data.find("LOGON") == std::string::npos &&
               Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(app.Call(15, "ALICE", 5, wide(kUser)).rc, ok);
        EXPECT_EQ(app.Call(15, "PW", 2, wide(kPassword)).rc, ok);
        EXPECT_EQ(app.Call(3, "@E", 2).rc, ok);
        while (app.Call(4, "", 0).rc != ok && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        otherScreen = app.Call(5, "", 1920).data;
    });
    ASSERT_EQ(tez_->Put(r, "NOBODY", kUser), TEZ_OK);
    ASSERT_EQ(tez_->Enter(r), TEZ_OK);
    ASSERT_TRUE(tez_->WaitFree(r));
    other.join();
    ASSERT_EQ(tez_->Update('A'), TEZ_OK);
    EXPECT_NE(Row(r, 1).find("LOGON"), std::string::npos) << "A stays on its logon screen";
    EXPECT_EQ(otherScreen.substr(0, 8), "  MENU  ") << "B has its menu";
}

// The same scenario through the scripted kind and through TN3270: the
// same screens, fields and field table, before and after logging on.
TEST_P(Tn3270Test, SameScreensAsTheScriptedSession) {
    SessionRecord* r = Ready('A');
    SessionRecord* s = tez_->Allocate('S');
    ASSERT_NE(r, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(tez_->Update('S'), TEZ_OK);
    EXPECT_EQ(Screen(r), Screen(s));
    EXPECT_EQ(Fields(r), Fields(s));
    EXPECT_EQ(r->Cursor, s->Cursor);
    LogOn('A', r);
    LogOn('S', s);
    EXPECT_EQ(Screen(r), Screen(s));
    EXPECT_EQ(Fields(r), Fields(s));
    EXPECT_EQ(r->Cursor, s->Cursor);
}

// b3270's script socket, through which the b3270 sessions read the
// buffer, is taken only from the child that listens on it and only when no
// one else may connect; its path goes whenever it is our socket (taken or
// not), and a file there that is not a socket is left alone.
TEST(ChildSocket, TakenFromOurChildOnlyAndRemoved) {
    if (!teztest::HaveB3270()) GTEST_SKIP() << teztest::kNoB3270;
    namespace sysio = tezsim::sysio;
    struct Started {
        sysio::Child child;
        std::string path;
    };
    auto start = [] {
        Started s;
        std::string error, out;
        s.child = sysio::Spawn({"b3270", "-socket"}, error);
        s.path = "/tmp/x3sck." + std::to_string(s.child.pid);
        while (s.child.pid > 0 && out.find("</initialize>") == std::string::npos &&
               sysio::ReadSome(s.child.out, out, 5000) == sysio::ReadResult::Data) {}
        return s;
    };
    Started a = start(), b = start(), c = start();
    for (const Started* s : {&a, &b, &c}) {
        struct stat st {};
        ASSERT_EQ(::lstat(s->path.c_str(), &st), 0) << s->path;
        EXPECT_EQ(st.st_mode & 0077, 0u) << "b3270 makes its socket for its user alone";
    }
    EXPECT_EQ(sysio::ConnectChildSocket(b.path, a.child.pid), -1) << "another process's socket";
    EXPECT_NE(::access(b.path.c_str(), F_OK), 0);
    ASSERT_EQ(::chmod(a.path.c_str(), 0777), 0);
    EXPECT_EQ(sysio::ConnectChildSocket(a.path, a.child.pid), -1) << "a socket open to others";
    EXPECT_NE(::access(a.path.c_str(), F_OK), 0);
    const int fd = sysio::ConnectChildSocket(c.path, c.child.pid);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::access(c.path.c_str(), F_OK), 0) << "taken, the path goes";
    std::string answer;
    ASSERT_TRUE(sysio::WriteAll(fd, "Query(Cursor)\n", 2000));
    while (answer.find("\nok\n") == std::string::npos &&
           sysio::ReadSome(fd, answer, 5000) == sysio::ReadResult::Data) {}
    EXPECT_NE(answer.find("\nok\n"), std::string::npos) << answer;
    sysio::CloseFd(fd);
    teztest::TestEnv env;
    const std::string file = env.WriteFile("not-a-socket", "x");
    EXPECT_EQ(sysio::ConnectChildSocket(file, c.child.pid), -1);
    EXPECT_EQ(::access(file.c_str(), F_OK), 0) << "left alone";
    for (Started* s : {&a, &b, &c}) sysio::Stop(s->child);
}

// Without its script socket (a folder in its place) b3270's buffer is read
// on its XML channel: the same screens, fields and cursor as the scripted
// session, before and after logging on.
TEST(ChildSocket, WithoutItTheXmlChannelReadsTheSameScreens) {
    if (!teztest::HaveB3270()) GTEST_SKIP() << teztest::kNoB3270;
    teztest::TestEnv env;
    teztest::TezHost host(env, std::string(kHostSessions) + kScreens);
    const std::string pids = env.Path("pids");
    const std::string wrapper = env.WriteFile(
        "b3270", "#!/bin/sh\necho $$ >> '" + pids + "'\nmkdir /tmp/x3sck.$$\nexec b3270 \"$@\"\n");
    ::chmod(wrapper.c_str(), 0700);
    ::setenv("TEZSIM_B3270", wrapper.c_str(), 1);
    {
        teztest::SimEmulator sim(env, EmulatorScenario(host.Address(), host.Address()));
        Tez tez(env, Variant::Pcm);
        ASSERT_EQ(tez.Open(), TEZ_OK);
        SessionRecord* r = tez.Allocate('A');
        SessionRecord* s = tez.Allocate('S');
        ASSERT_TRUE(Shows(tez, r, 'A', "LOGON")) << sim.ScreenText('A');
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(tez.Update('S'), TEZ_OK);
        EXPECT_EQ(Screen(r), Screen(s));
        EXPECT_EQ(Fields(r), Fields(s));
        for (const char letter : {'A', 'S'}) {
            SessionRecord* x = letter == 'A' ? r : s;
            ASSERT_EQ(tez.Put(x, "ALICE", kUser), TEZ_OK);
            ASSERT_EQ(tez.Put(x, "PW", kPassword), TEZ_OK);
            ASSERT_EQ(tez.Enter(x), TEZ_OK);
            ASSERT_TRUE(tez.WaitFree(x));
            ASSERT_EQ(tez.Update(letter), TEZ_OK);
        }
        EXPECT_EQ(Row(r, 1).substr(0, 8), "  MENU  ");
        EXPECT_EQ(Screen(r), Screen(s));
        EXPECT_EQ(Fields(r), Fields(s));
        EXPECT_EQ(tez.Cursor(r), tez.Cursor(s));
    }
    ::unsetenv("TEZSIM_B3270");
    std::ifstream started(pids);
    for (std::string pid; started >> pid;) ::rmdir(("/tmp/x3sck." + pid).c_str());
}

// The screen and the fields in code page 850: the signs of the menu.
TEST_P(Tn3270Test, SignsOfTheScenarioInCodePage850) {
    SessionRecord* r = Ready('A');
    SessionRecord* s = tez_->Allocate('S');
    ASSERT_NE(r, nullptr);
    ASSERT_NE(s, nullptr);
    LogOn('A', r);
    LogOn('S', s);
    EXPECT_EQ(Row(r, 4).substr(0, 13), "  FEE \xBD 5 \x9C \xBE") << "cent, pound, yen in 850";
    EXPECT_EQ(Screen(r), Screen(s));
}

// What a 3278 keyboard does, held against b3270 (session A through
// tezhost) and the scripted session S playing the same screens.
constexpr const char* kKeyboardScreens = R"(
screen keys
  on @E if field 1 = "ÉTÉ" -> accepted
  on @E if field 1 = "SLOW" -> keys lock 60000
  on @E -> keys
  on @A@Q -> attn
  on @2 -> notice
  on @4 -> early
|  KEYS
|  NAME ===>[          ]
|  SKIP ===>[     \xF0 [     ]
|  NEXT ===>[     ]
end
screen accepted
  on @3 -> keys
|  ACCEPTED
end
screen attn
  on @A@H -> sysreq
|  ATTN
end
screen sysreq
  on @E -> keys
|  SYSREQ
end
screen notice
  on @3 if 1,1 = "OK" -> keys
|  NOTICE WITHOUT FIELDS
end
screen early
  after 300 -> late
  on @E -> early
|  EARLY
end
screen late
  on @E -> keys
|  LATE
end
)";

class KeyboardTest : public EndToEndTest {
protected:
    static constexpr uint16_t kName = 80 + 13, kSkip = 160 + 13, kSecond = 160 + 21,
                              kNext = 240 + 13;
    void SetUp() override {
        if (!teztest::HaveB3270()) GTEST_SKIP() << teztest::kNoB3270;
        env_ = std::make_unique<teztest::TestEnv>();
        host_ = std::make_unique<teztest::TezHost>(
            *env_, std::string("session A\n  name KEYS\n  screen keys\n  lock 50\nend\n") +
                       kKeyboardScreens);
        plain_ = std::make_unique<teztest::TezHost>(
            *env_,
            std::string("session A\n  name KEYS\n  screen keys\n  lock 50\nend\n") +
                kKeyboardScreens,
            std::vector<std::string>{"--no-tn3270e"});
        sim_ = std::make_unique<teztest::SimEmulator>(
            *env_, "session A\n  name KEYS\n  host tn3270 " + host_->Address() +
                       "\n  model 2\nend\nsession P\n  name PLAIN\n  host tn3270 " +
                       plain_->Address() +
                       "\n  model 2\nend\nsession S\n  name SCRIPTED\n  screen keys\n  lock "
                       "50\nend\n" +
                       kKeyboardScreens);
        tez_ = std::make_unique<Tez>(*env_, GetParam());
        ASSERT_EQ(tez_->Open(), TEZ_OK);
        a_ = Ready('A');
        s_ = tez_->Allocate('S');
        ASSERT_NE(a_, nullptr);
        ASSERT_NE(s_, nullptr);
    }
    SessionRecord* Ready(char letter) {
        SessionRecord* r = tez_->Allocate(letter);
        if (::Shows(*tez_, r, letter, "KEYS")) return r;
        ADD_FAILURE() << "no keys screen: " << sim_->ScreenText(letter);
        return nullptr;
    }
    // Both sessions: the same keys give the same code, screen and cursor.
    int16_t Both(const std::string& keys) {
        const int16_t a = tez_->Key(a_, keys), s = tez_->Key(s_, keys);
        EXPECT_EQ(a, s) << keys;
        EXPECT_EQ(tez_->Reload('A'), TEZ_OK);
        EXPECT_EQ(tez_->Reload('S'), TEZ_OK);
        EXPECT_EQ(Screen(a_), Screen(s_)) << keys;
        EXPECT_EQ(tez_->Cursor(a_), tez_->Cursor(s_)) << keys;
        EXPECT_EQ(tez_->Locked(a_), tez_->Locked(s_)) << keys;
        return a;
    }
    bool Shows(SessionRecord* r, char letter, const std::string& text) {
        return ::Shows(*tez_, r, letter, text);
    }

    SessionRecord* a_ = nullptr;
    SessionRecord* s_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(DriverBuilds, KeyboardTest, ::testing::Values(Variant::Pcm, Variant::Non),
                         [](const auto& p) { return p.param == Variant::Pcm ? "Pcm" : "Non"; });

// Accented text (code page 850 in the presentation space) arrives at the
// host as the same letters in its code page, whole: the host's rule on
// the field matches.  A character code page 037 has no place for is
// refused with 2, and nothing of the string is typed.
TEST_P(KeyboardTest, AccentedTextReachesTheHostWhole) {
    ASSERT_EQ(tez_->Put(a_, "ABCDEFGH", kName), TEZ_OK);
    ASSERT_EQ(tez_->Key(a_, "@F"), TEZ_OK) << "cursor is in NAME: erased";
    ASSERT_EQ(tez_->SetCursor(a_, kName), TEZ_OK);
    ASSERT_EQ(tez_->Key(a_, "@F"), TEZ_OK);
    EXPECT_EQ(tez_->Put(a_, "\x90T\xB0", kName), TEZ_ERR_HLLAPI) << "box drawing: not in 037";
    EXPECT_EQ(a_->ErrCode, 2);
    EXPECT_EQ(tez_->Key(a_, "x\xB0"), TEZ_ERR_HLLAPI);
    EXPECT_EQ(a_->ErrCode, 2);
    ASSERT_EQ(tez_->Reload('A'), TEZ_OK);
    EXPECT_EQ(Screen(a_).substr(kName - 1, 3), std::string(3, '\0')) << "nothing typed";
    ASSERT_EQ(tez_->Put(a_, "\x90T\x90", kName), TEZ_OK);
    ASSERT_EQ(tez_->Reload('A'), TEZ_OK);
    EXPECT_EQ(Screen(a_).substr(kName - 1, 4), std::string("\x90T\x90\0", 4));
    ASSERT_EQ(tez_->Enter(a_), TEZ_OK);
    EXPECT_TRUE(Shows(a_, 'A', "ACCEPTED")) << sim_->ScreenText('A');
}

// A host that never answers: Reset frees the keyboard at once (b3270
// does so too), and the session is usable again.
TEST_P(KeyboardTest, ResetAfterAHostThatNeverAnswers) {
    ASSERT_EQ(tez_->Put(a_, "SLOW", kName), TEZ_OK);
    ASSERT_EQ(tez_->Enter(a_), TEZ_OK);
    EXPECT_TRUE(tez_->Locked(a_));
    EXPECT_EQ(tez_->Key(a_, "X"), TEZ_ERR_BUSY);
    EXPECT_EQ(tez_->TableKey(a_, 52), TEZ_OK);
    EXPECT_FALSE(tez_->Locked(a_)) << "Reset taken while the host holds the keyboard";
    ASSERT_EQ(tez_->SetCursor(a_, kName), TEZ_OK);
    ASSERT_EQ(tez_->Key(a_, "@F\x90T\x90"), TEZ_OK);
    ASSERT_EQ(tez_->Reload('A'), TEZ_OK);
    EXPECT_EQ(Screen(a_).substr(kName - 1, 3), "\x90T\x90");
}

// Reset while the host works on Enter: the keyboard is free at once, the
// host's late answer still shows, and the next attention key is served.
TEST_P(KeyboardTest, KeysAfterResetWhileTheHostWorks) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(tez_->Enter(a_), TEZ_OK);
        EXPECT_TRUE(tez_->Locked(a_)) << "the host takes 50 ms";
        EXPECT_EQ(tez_->TableKey(a_, 52), TEZ_OK);
        EXPECT_FALSE(tez_->Locked(a_));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the host answers meanwhile
        ASSERT_EQ(tez_->Key(a_, "@2"), TEZ_OK);
        EXPECT_TRUE(Shows(a_, 'A', "NOTICE WITHOUT FIELDS")) << sim_->ScreenText('A');
        ASSERT_EQ(tez_->Key(a_, "OK@3"), TEZ_OK);
        EXPECT_TRUE(Shows(a_, 'A', "KEYS")) << sim_->ScreenText('A');
    }
}

// Typing past a field's end: at an autoskip attribute on into the next
// field; at any other attribute an operator error (5), the rest lost;
// the same in both kinds of session.
TEST_P(KeyboardTest, AutoskipOnlyAtAProtectedNumericAttribute) {
    ASSERT_EQ(tez_->SetCursor(a_, kSkip), TEZ_OK);
    ASSERT_EQ(tez_->SetCursor(s_, kSkip), TEZ_OK);
    EXPECT_EQ(Both("ABCDEFGH"), TEZ_OK);
    EXPECT_EQ(tez_->Cursor(a_), kSecond + 3);
    ASSERT_EQ(tez_->SetCursor(a_, kName), TEZ_OK);
    ASSERT_EQ(tez_->SetCursor(s_, kName), TEZ_OK);
    EXPECT_EQ(Both("1234567890XYZ"), TEZ_ERR_HLLAPI);
    EXPECT_EQ(a_->ErrCode, 5);
    EXPECT_EQ(Screen(a_).substr(kName - 1, 13), "1234567890\xE0  ") << "the rest lost";
    EXPECT_EQ(tez_->TableKey(a_, 52), TEZ_OK);
    EXPECT_EQ(tez_->TableKey(s_, 52), TEZ_OK);
    EXPECT_EQ(Both("@TQ"), TEZ_OK) << "Reset ends the operator error";
}

// Keys of the driver's table without an emulator action answer 5 and do
// nothing; Dup, Field Mark and End act as on a 3278.
TEST_P(KeyboardTest, EveryTableKeyActsOrIsRefused) {
    ASSERT_EQ(tez_->SetCursor(a_, kNext), TEZ_OK);
    ASSERT_EQ(tez_->SetCursor(s_, kNext), TEZ_OK);
    EXPECT_EQ(Both("AB@S@y"), TEZ_OK);
    EXPECT_EQ(Screen(a_).substr(kNext - 1, 3), "AB;") << "field mark";
    EXPECT_EQ(Both("@0@q"), TEZ_OK);
    EXPECT_EQ(Both("@S@x"), TEZ_OK);
    EXPECT_EQ(Screen(a_)[kName - 1], '*') << "dup";
    for (const uint16_t key : std::initializer_list<uint16_t>{
             12, 19, 51, 56, 58, 59, 60, 61}) {  // device cancel, print, test, 5250
        EXPECT_EQ(tez_->TableKey(a_, key), TEZ_ERR_HLLAPI) << key;
        EXPECT_EQ(a_->ErrCode, 5) << key;
    }
    for (const uint16_t key : std::initializer_list<uint16_t>{1, 3, 4, 9, 10, 11, 14, 15, 17, 18,
                                                              20, 21, 22, 23, 53, 55, 57})
        EXPECT_EQ(tez_->TableKey(a_, key), TEZ_OK) << key;
}

// Attn and SysReq (the driver's keys 2 and 54) reach the host's rules as
// b3270 sends them: in TN3270E (bound, SYSREQ agreed) as IP and AO, in
// plain TN3270 as BREAK and the test-request header.
TEST_P(KeyboardTest, AttnAndSysReqReachTheHost) {
    SessionRecord* p = Ready('P');
    ASSERT_NE(p, nullptr);
    for (auto [r, letter] : {std::pair{a_, 'A'}, std::pair{p, 'P'}}) {
        ASSERT_EQ(tez_->TableKey(r, 2), TEZ_OK) << letter;
        EXPECT_TRUE(Shows(r, letter, "ATTN")) << letter << ": " << sim_->ScreenText(letter);
        ASSERT_EQ(tez_->TableKey(r, 54), TEZ_OK) << letter;
        EXPECT_TRUE(Shows(r, letter, "SYSREQ")) << letter << ": " << sim_->ScreenText(letter);
    }
}

// A screen without fields: the terminal sends AID, cursor and the buffer
// without SBA, and the rule sees what was typed; a screen's "after"
// arrives as a write of its own, and its rules answer the next key.
TEST_P(KeyboardTest, UnformattedScreensAndLateScreens) {
    ASSERT_EQ(tez_->TableKey(a_, 38), TEZ_OK);  // PF2
    ASSERT_TRUE(Shows(a_, 'A', "NOTICE")) << sim_->ScreenText('A');
    ASSERT_EQ(tez_->SetCursor(a_, 1), TEZ_OK);
    ASSERT_EQ(tez_->Key(a_, "OK"), TEZ_OK);
    ASSERT_EQ(tez_->TableKey(a_, 44), TEZ_OK);  // PF3
    EXPECT_TRUE(Shows(a_, 'A', "KEYS")) << sim_->ScreenText('A');
    ASSERT_EQ(tez_->TableKey(a_, 45), TEZ_OK);  // PF4
    ASSERT_TRUE(Shows(a_, 'A', "EARLY")) << sim_->ScreenText('A');
    EXPECT_TRUE(Shows(a_, 'A', "LATE")) << "no key: " << sim_->ScreenText('A');
    ASSERT_EQ(tez_->Enter(a_), TEZ_OK);
    EXPECT_TRUE(Shows(a_, 'A', "KEYS")) << "the late screen's rule: " << sim_->ScreenText('A');
}

// s3270 as its user scripts it, against tezhost: PF3 on a screen without
// fields, a late screen without a key, Attn (plain TN3270: BREAK).
TEST(S3270Client, UnformattedScreenLateScreenAndAttn) {
    const std::string program = tezsim::sysio::FindProgram("s3270");
    if (program.empty()) GTEST_SKIP() << "s3270 is not installed (Debian package s3270)";
    teztest::TestEnv env;
    teztest::TezHost host(env, R"(
session A
  screen notice
  lock 50
end
screen notice
  on @3 if 1,1 = "OK" -> menu
|NOTICE WITHOUT FIELDS
end
screen menu
  after 300 -> late
|MENU [   ]
end
screen late
  on @A@Q -> attn
|LATE [   ]
end
screen attn
|ATTN
end
)",
                          {"--no-tn3270e"});
    std::string error;
    tezsim::sysio::Child s3270 = tezsim::sysio::Spawn({program, "-model", "3278-2"}, error);
    ASSERT_GT(s3270.pid, 0) << error;
    const std::string script = "Connect(" + host.Address() +
                               ")\nWait(5,Unlock)\nMoveCursor(0,0)\nString(\"OK\")\nPF(3)\n"
                               "Wait(5,Unlock)\nAscii(0,0,4)\nWait(3,Output)\nAscii(0,0,4)\n"
                               "Attn()\nWait(3,Output)\nAscii(0,0,4)\nQuit()\n";
    ASSERT_TRUE(tezsim::sysio::WriteAll(s3270.in, script, 5000));
    std::string out;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        std::string more;
        if (tezsim::sysio::ReadSome(s3270.out, more, 200) == tezsim::sysio::ReadResult::Closed)
            break;
        out += more;
    }
    tezsim::sysio::Stop(s3270);
    std::vector<std::string> data;
    for (size_t at = out.find("data: "); at != std::string::npos; at = out.find("data: ", at + 1))
        data.push_back(out.substr(at + 6, 4));
    EXPECT_EQ(data, (std::vector<std::string>{"MENU", "LATE", "ATTN"})) << out;
}

// The host's EBCDIC code page through TEZ: tezhost speaking 1141 (German
// with the euro sign) and, in plain TN3270, 297 (French); b3270 with the
// same page.  The national letters show as the scripted session shows
// them (code page 850), typed ones reach the host's rule whole, and a
// character the page cannot carry shows as '?' and is refused when typed.
constexpr const char* kSignScreens = R"(
screen signs
  on @E if field 1 = "ÄÖÜßéèàç£§" -> received
  on @E -> signs
|SIGNS ÄÖÜäöüß§ éèàçù £¢ @#$!~`\^\[\]\{\}\|\\
|SUB ı¤
|IN [          ]
end
screen received
|RECEIVED
end
)";

class CodePageTest : public EndToEndTest {
protected:
    void SetUp() override {
        if (!teztest::HaveB3270()) GTEST_SKIP() << teztest::kNoB3270;
        env_ = std::make_unique<teztest::TestEnv>();
        const std::string hostSession = "session A\n  screen signs\n  lock 20\nend\n";
        host_ = std::make_unique<teztest::TezHost>(*env_, hostSession + kSignScreens,
                                                   std::vector<std::string>{"--codepage", "1141"});
        plain_ = std::make_unique<teztest::TezHost>(
            *env_, hostSession + kSignScreens,
            std::vector<std::string>{"--codepage", "297", "--no-tn3270e"});
        sim_ = std::make_unique<teztest::SimEmulator>(
            *env_, "session G\n  name GERMAN\n  host tn3270 " + host_->Address() +
                       "\n  codepage cp1141\nend\nsession F\n  name FRENCH\n  host tn3270 " +
                       plain_->Address() +
                       "\n  codepage cp297\nend\nsession S\n  name SCRIPTED\n  screen signs\n"
                       "end\n" +
                       kSignScreens);
        tez_ = std::make_unique<Tez>(*env_, GetParam());
        ASSERT_EQ(tez_->Open(), TEZ_OK);
    }
};

INSTANTIATE_TEST_SUITE_P(DriverBuilds, CodePageTest, ::testing::Values(Variant::Pcm, Variant::Non),
                         [](const auto& p) { return p.param == Variant::Pcm ? "Pcm" : "Non"; });

TEST_P(CodePageTest, NationalLettersBothWays) {
    constexpr uint16_t kIn = 2 * 80 + 5;
    SessionRecord* s = tez_->Allocate('S');
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Shows(*tez_, s, 'S', "SIGNS"));
    struct Case {
        char letter;
        std::string substitutes;  // row 2 as the page carries "ı¤"
        std::string refused;      // a character it cannot take
    };
    for (const Case& c : {Case{'G', "SUB ??", "\xCF"}, Case{'F', "SUB ?\xCF", "\xD5"}}) {
        SCOPED_TRACE(std::string(1, c.letter));
        SessionRecord* r = tez_->Allocate(c.letter);
        ASSERT_TRUE(Shows(*tez_, r, c.letter, "SIGNS")) << sim_->ScreenText(c.letter);
        EXPECT_EQ(Screen(r).substr(0, 80), Screen(s).substr(0, 80)) << "the signs as 850 has them";
        EXPECT_EQ(Screen(r).substr(0, 9), "SIGNS \x8E\x99\x9A");
        EXPECT_EQ(Screen(r).substr(80, 6), c.substitutes);
        EXPECT_EQ(tez_->Put(r, c.refused, kIn), TEZ_ERR_HLLAPI);
        EXPECT_EQ(r->ErrCode, 2);
        ASSERT_EQ(tez_->Put(r, "\x8E\x99\x9A\xE1\x82\x8A\x85\x87\x9C\xF5", kIn), TEZ_OK);
        ASSERT_EQ(tez_->Enter(r), TEZ_OK);
        EXPECT_TRUE(Shows(*tez_, r, c.letter, "RECEIVED")) << sim_->ScreenText(c.letter);
    }
}

// tezhost behind stunnel (TLS) with a certificate the test makes: "tls"
// connects when the certificate verifies (the test's own file of trusted
// certificates) and otherwise fails with a communication check and the
// reason on tezsim's standard error; "tls noverify" connects.
class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        stunnel_ = tezsim::sysio::FindProgram("stunnel4");
        if (!teztest::HaveB3270() || stunnel_.empty() ||
            tezsim::sysio::FindProgram("openssl").empty())
            GTEST_SKIP() << "b3270, stunnel4 or openssl is not installed: TLS test skipped";
        host_ = std::make_unique<teztest::TezHost>(
            env_, std::string("session A\n  screen keys\n  lock 50\nend\n") + kKeyboardScreens);
        cert_ = env_.Path("cert.pem");
        const std::string key = env_.Path("key.pem");
        std::string error;
        tezsim::sysio::Child openssl =
            tezsim::sysio::Spawn({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                  "-keyout", key, "-out", cert_, "-days", "1", "-subj",
                                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                                 error);
        const auto made = Clock::now() + std::chrono::seconds(30);
        while (tezsim::sysio::Running(openssl) && Clock::now() < made)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        tezsim::sysio::Stop(openssl);
        ASSERT_TRUE(std::ifstream(cert_).good()) << "no certificate made";
        for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
            const int port = FreePort();
            const std::string config = env_.WriteFile(
                "stunnel.conf", "foreground = yes\npid =\n[tn3270]\naccept = 127.0.0.1:" +
                                    std::to_string(port) + "\nconnect = " + host_->Address() +
                                    "\ncert = " + cert_ + "\nkey = " + key + "\n");
            stunnelChild_ = tezsim::sysio::Spawn({stunnel_, config}, error);
            if (Listening(port)) port_ = port;
            else tezsim::sysio::Stop(stunnelChild_);
        }
        ASSERT_NE(port_, 0) << "stunnel did not listen";
    }
    void TearDown() override {
        sim_.reset();
        tezsim::sysio::Stop(stunnelChild_);
        host_.reset();
    }
    static int FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port = ntohs(a.sin_port);
        ::close(fd);
        return port;
    }
    static bool Listening(int port) {
        for (int i = 0; i < 100; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            if (up) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The emulator with sessions A ("tls") and B ("tls noverify") to stunnel.
    void StartEmulator() {
        const std::string host = "  host tn3270 127.0.0.1:" + std::to_string(port_) + "\n";
        sim_ = std::make_unique<teztest::SimEmulator>(
            env_,
            "session A\n" + host + "  tls\nend\nsession B\n" + host + "  tls noverify\nend\n");
    }
    bool ScreenShows(char letter, const std::string& text) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (sim_->ScreenText(letter).find(text) == std::string::npos) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    teztest::TestEnv env_;
    std::string stunnel_, cert_;
    std::unique_ptr<teztest::TezHost> host_;
    tezsim::sysio::Child stunnelChild_;
    int port_ = 0;
    std::unique_ptr<teztest::SimEmulator> sim_;
};

TEST_F(TlsTest, CertificateThatDoesNotVerify) {
    StartEmulator();
    EXPECT_TRUE(ScreenShows('B', "KEYS")) << "noverify: " << sim_->ScreenText('B');
    EXPECT_NE(sim_->Oia('A')[88] & 0x08, 0) << "communication check";
    std::ifstream log(env_.Path("tezsim.out"));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(
        text.str().find("session A: connect failed: TLS: Host certificate verification failed"),
        std::string::npos)
        << text.str();
}

TEST_F(TlsTest, CertificateThatVerifies) {
    const char* before = std::getenv("SSL_CERT_FILE");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("SSL_CERT_FILE", cert_.c_str(), 1);  // b3270 trusts the test's certificate
    StartEmulator();
    if (saved.empty()) ::unsetenv("SSL_CERT_FILE");
    else ::setenv("SSL_CERT_FILE", saved.c_str(), 1);
    EXPECT_TRUE(ScreenShows('A', "KEYS")) << sim_->ScreenText('A');
    EXPECT_TRUE(ScreenShows('B', "KEYS")) << sim_->ScreenText('B');
}

// The spine: the same random typing, cursor moves and keys (seeded) on the
// scripted session and, through tezhost, on b3270 give the same screen,
// field table, cursor and keyboard state after every step; the first step
// where they differ is printed.
TEST_P(KeyboardTest, SameAsB3270OnRandomSequences) {
    static const char* const kKeys[] = {"@T", "@B", "@N", "@0",   "@L",   "@Z",   "@U", "@V",
                                        "@F", "@D", "@<", "@A@F", "@S@x", "@S@y", "@q", "@I"};
    static const char kCharacters[] = "AZaz09 .\x82\x81\x8E\x90";
    for (unsigned seed : {11u, 21u, 22u, 33u, 35u}) {  // 21-35 each found a fault
        std::mt19937 random(seed);
        std::string history;
        for (int step = 0; step < 200; ++step) {
            std::string what;
            const auto choice = static_cast<unsigned>(random() % 20);
            if (tez_->Locked(a_) || tez_->Locked(s_)) {
                what = "Reset";
                tez_->TableKey(a_, 52);
                tez_->TableKey(s_, 52);
            } else if (choice == 19) {
                // Enter: the host reads the modified fields and writes the screen again.
                what = "Enter";
                const int16_t a = tez_->Enter(a_), b = tez_->Enter(s_);
                if (a != b) what += " codes " + std::to_string(a) + " " + std::to_string(b);
                EXPECT_TRUE(tez_->WaitFree(a_));
                EXPECT_TRUE(tez_->WaitFree(s_));
            } else if (choice < 8) {
                std::string text;
                for (unsigned k = 0, n = 1 + random() % 4; k < n; ++k)
                    text.push_back(kCharacters[random() % (sizeof kCharacters - 1)]);
                what = "type " + ::testing::PrintToString(text);
                const int16_t a = tez_->Key(a_, text), b = tez_->Key(s_, text);
                if (a != b) what += " codes " + std::to_string(a) + " " + std::to_string(b);
            } else if (choice < 16) {
                const std::string key = kKeys[random() % std::size(kKeys)];
                what = "key " + key;
                const int16_t a = tez_->Key(a_, key), b = tez_->Key(s_, key);
                if (a != b) what += " codes " + std::to_string(a) + " " + std::to_string(b);
            } else {
                const auto position = static_cast<uint16_t>(1 + random() % 1920);
                what = "cursor " + std::to_string(position);
                tez_->SetCursor(a_, position);
                tez_->SetCursor(s_, position);
            }
            history += "\n  " + std::to_string(step) + ": " + what;
            ASSERT_EQ(tez_->Reload('A'), TEZ_OK);
            ASSERT_EQ(tez_->Reload('S'), TEZ_OK);
            const bool same = what.find(" codes ") == std::string::npos &&
                              Screen(a_) == Screen(s_) && Fields(a_) == Fields(s_) &&
                              tez_->Cursor(a_) == tez_->Cursor(s_) &&
                              tez_->Locked(a_) == tez_->Locked(s_);
            if (!same) {
                std::string a = Screen(a_).substr(80, 320), b = Screen(s_).substr(80, 320);
                for (std::string* t : {&a, &b})
                    for (char& c : *t)
                        if (c == 0) c = '.';
                FAIL() << "seed " << seed << ", first difference at step " << step << history
                       << "\n b3270:    " << ::testing::PrintToString(a) << " cursor "
                       << tez_->Cursor(a_) << " locked " << tez_->Locked(a_)
                       << "\n scripted: " << ::testing::PrintToString(b) << " cursor "
                       << tez_->Cursor(s_) << " locked " << tez_->Locked(s_);
            }
        }
    }
}

}  // namespace

// Copy String to PS: b3270 sessions apply the typing to their model from
// b3270's confirmation instead of reading the buffer.  Random strings at
// random positions (NULs, blanks, field ends, protected places) give the
// code, screen and fields of the scripted session, and a buffer read that
// follows (forced by two Insert keys) finds the model as it was; then the
// same on b3270 alone from erased input fields, insert mode turned on and
// off (it shifts the field's text where the scripted session overwrites).  The first
// difference is printed.
TEST_P(KeyboardTest, CopyStringModelIsWhatB3270Holds) {
    static const char kCharacters[] = "AZaz09 .\x82\x81";
    std::mt19937 random(7);
    std::string history;
    bool insert = false, diverged = false;
    for (int step = 0; step < 160; ++step) {
        std::string what;
        const auto choice = static_cast<unsigned>(random() % 10);
        if (step == 80) {
            // Erase Input: NULs in every input field, room to insert.
            what = "erase input";
            ASSERT_EQ(tez_->Key(a_, "@A@F"), TEZ_OK);
            diverged = true;
        } else if (choice == 0 && step > 80) {
            what = "insert";
            ASSERT_EQ(tez_->Key(a_, "@I"), TEZ_OK);
            insert = !insert;
            diverged = true;
        } else {
            // Mostly the input fields of rows 2 to 4, sometimes anywhere.
            const auto position =
                static_cast<uint16_t>(choice < 8 ? 81 + random() % 240 : 1 + random() % 1920);
            std::string text;
            for (auto k = 0u, n = static_cast<unsigned>(1 + random() % 6); k < n; ++k)
                text.push_back(kCharacters[random() % (sizeof kCharacters - 1)]);
            what = "put " + ::testing::PrintToString(text) + " at " + std::to_string(position);
            const int16_t a = tez_->Put(a_, text, position);
            if (!diverged) {
                const int16_t s = tez_->Put(s_, text, position);
                if (a != s) what += " codes " + std::to_string(a) + " " + std::to_string(s);
            }
        }
        history += "\n  " + std::to_string(step) + ": " + what;
        // A string b3270 refused leaves an operator error: Reset (itself
        // read from the buffer) frees the keyboard.
        if (tez_->Locked(a_)) {
            history += " (Reset)";
            tez_->TableKey(a_, 52);
            if (!diverged) tez_->TableKey(s_, 52);
        }
        ASSERT_EQ(tez_->Reload('A'), TEZ_OK);
        const std::string model = Screen(a_);
        const auto modelFields = Fields(a_);
        ASSERT_EQ(tez_->Key(a_, "@I@I"), TEZ_OK) << "step " << step << history;  // read
        ASSERT_EQ(tez_->Reload('A'), TEZ_OK);
        ASSERT_EQ(tez_->Reload('S'), TEZ_OK);
        bool same = what.find(" codes ") == std::string::npos && model == Screen(a_) &&
                    modelFields == Fields(a_);
        if (!diverged) same = same && model == Screen(s_) && modelFields == Fields(s_);
        if (!same) {
            std::string m = model.substr(80, 240), b = Screen(a_).substr(80, 240),
                        s = Screen(s_).substr(80, 240);
            for (std::string* t : {&m, &b, &s})
                for (char& c : *t)
                    if (c == 0) c = '.';
            const std::string read = Screen(a_);
            size_t at = 0;
            while (at < model.size() && at < read.size() && model[at] == read[at]) ++at;
            FAIL() << "first difference at step " << step << " (model and read differ from "
                   << at + 1 << ", fields " << (modelFields == Fields(a_) ? "same" : "differ")
                   << ")" << history << "\n model:    " << ::testing::PrintToString(m)
                   << "\n b3270:    " << ::testing::PrintToString(b)
                   << "\n scripted: " << ::testing::PrintToString(s);
        }
    }
}

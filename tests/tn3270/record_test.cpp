// Record and replay: a TEZ program walks a host of our own (tezhost) through
// tezsim and b3270 while the session records itself; the recorded scenario,
// played by a scripted session, must show the program the same screens,
// fields and cursor at every step, and never holds the password.  Skips
// without b3270.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host_harness.h"
#include "sim_harness.h"
#include "tez/tez.h"

namespace {

constexpr uint16_t kEnter = 13, kPf3 = 44;
constexpr const char* kPassword = "S3CRETPW";

// The host: log on, a menu, an account inquiry with its answer (the host
// fills in the account), back to the menu, log off.
constexpr const char* kHost = R"(
session A
  name BANK
  screen logon
  lock 40
end
screen logon
  on @E if field 1 = "ALICE" -> menu lock 120
  on @E -> badlogon
|  LOGON                    TEST BANK
|
|  USER     ===>[        ]
|  PASSWORD ===>{        ]
|
|]   ENTER = Log on
end
screen badlogon
  on @E if field 1 = "ALICE" -> menu lock 120
  on @E -> badlogon
|  LOGON                    TEST BANK
|
|  USER     ===>[        ]
|  PASSWORD ===>{        ]
|
|]   WRONG USER OR PASSWORD
end
screen menu
  cursor 3 15
  on @E if field 1 = "1" -> inquiry
  on @3 -> logon
|  MAIN MENU
|
|  OPTION ===>[ ]
|]   1 = ACCOUNT INQUIRY     PF3 = LOG OFF
end
screen inquiry
  on @E if field 1 = "1234567890" -> answer lock 80
  on @3 -> menu
|  ACCOUNT INQUIRY
|
|  ACCOUNT ===>[          ]
end
screen answer
  on @3 -> menu
|  ACCOUNT INQUIRY
|
|  ACCOUNT ===>[          ]
|
|  BALANCE ] 1,234.56 USD
end
)";

// What the program sees at one step.
struct Seen {
    std::string text;
    std::vector<std::string> fields;  // position, attribute, length of each field
    uint16_t row = 0, col = 0;
    bool operator==(const Seen&) const = default;
};

std::string Describe(const Seen& s) {
    std::ostringstream out;
    out << "cursor " << s.row << "," << s.col << "\n";
    for (const auto& f : s.fields) out << f << " ";
    out << "\n";
    for (size_t i = 0; i < s.text.size(); i += 80) out << s.text.substr(i, 80) << "\n";
    return out.str();
}

// The program: opens the library, allocates A and walks the host, taking a
// look at the screen after every answer.
class Walker {
public:
    Walker() {
        EXPECT_EQ(TEZ_Open(), TEZ_OK);
        EXPECT_EQ(TEZ_SessionAllocate(&handle_, TEZ_ALLOCATE_SHORT_NAME, "A"), TEZ_OK);
    }
    ~Walker() { TEZ_Close(1); }

    // Waits until the screen shows `text`.
    bool WaitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            TEZ_PsUpdate(handle_, 0);
            if (Look().text.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    Seen Look() {
        Seen s;
        char buffer[1920];
        uint16_t length = sizeof buffer;
        TEZ_PsGetData(handle_, 1, 1, buffer, &length,
                      TEZ_GET_ATTRIBUTE_AS_FILL | TEZ_GET_NUL_AS_BLANK, '#');
        s.text.assign(buffer, length);
        uint16_t count = 0;
        TEZ_PsGetFieldCount(handle_, &count);
        for (uint16_t i = 1, pos = 1; i <= count && pos <= 1920; ++i) {
            FieldEntry f{};
            if (TEZ_PsGetFieldInfo(handle_, static_cast<int16_t>(-((pos - 1) / 80 + 1)),
                                   static_cast<uint16_t>((pos - 1) % 80 + 1), &f) != TEZ_OK)
                break;
            s.fields.push_back(std::to_string(f.AttrPos) + ":" + std::to_string(f.Attr & 0xFE) +
                               ":" + std::to_string(f.FieldLength));
            pos = static_cast<uint16_t>(f.AttrPos + f.FieldLength + 1);
        }
        TEZ_PsGetCursor(handle_, &s.row, &s.col);
        return s;
    }
    void Put(uint16_t row, uint16_t col, const std::string& value) {
        uint16_t length = static_cast<uint16_t>(value.size());
        EXPECT_EQ(TEZ_PsPutField(handle_, row, col, value.data(), &length, 0), TEZ_OK) << value;
    }
    void Key(uint16_t key) { EXPECT_GE(TEZ_PsSendKey(handle_, key, TEZ_KEY_WAIT), TEZ_OK) << key; }

    // The walk, with what was seen after each step.
    std::vector<Seen> Walk() {
        std::vector<Seen> seen;
        auto step = [&](const char* expect) {
            EXPECT_TRUE(WaitFor(expect)) << "waiting for " << expect << "\n" << Describe(Look());
            seen.push_back(Look());
        };
        step("LOGON");
        Put(3, 17, "BOB");
        Put(4, 17, kPassword);
        Key(kEnter);
        step("WRONG USER");
        Put(3, 17, "ALICE");
        Put(4, 17, kPassword);
        Key(kEnter);
        step("MAIN MENU");
        Put(3, 15, "1");
        Key(kEnter);
        step("ACCOUNT INQUIRY");
        Put(3, 16, "1234567890");
        Key(kEnter);
        step("BALANCE");
        Key(kPf3);
        step("MAIN MENU");
        Key(kPf3);
        step("LOGON");
        return seen;
    }

private:
    int16_t handle_ = 0;
};

// Walks in a process of its own (each walk is a program run of its own, with
// its own link to the emulator) and gives back what it saw.
std::vector<std::string> WalkInChild(const std::string& out) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<Seen> seen;
        {
            Walker walker;
            seen = walker.Walk();
        }
        std::ofstream file(out);
        for (const Seen& s : seen) file << Describe(s) << '\f';
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the walk failed";
    std::ifstream file(out);
    std::vector<std::string> steps;
    for (std::string step; std::getline(file, step, '\f');) steps.push_back(step);
    return steps;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RecordReplay, RecordedWalkReplaysTheSameScreens) {
    if (!teztest::HaveB3270()) GTEST_SKIP() << teztest::kNoB3270;
    teztest::TestEnv env;
    env.SetCommValue("CommV", "1");
    env.SetCommValue("CommVDll", "libtezsim-pcm.so");
    const std::string recording = env.Path("walk.scn");
    std::vector<std::string> live;
    {
        teztest::TezHost host(env, kHost);
        teztest::SimEmulator sim(env, "session A\n  name BANK\n  host tn3270 " + host.Address() +
                                          "\n  model 2\n  record " + recording + "\nend\n");
        live = WalkInChild(env.Path("live.txt"));
    }
    ASSERT_EQ(live.size(), 7u);
    const std::string text = FileText(recording);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(stat(recording.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::vector<std::string> replayed;
    {
        teztest::SimEmulator sim(env, text);
        replayed = WalkInChild(env.Path("replayed.txt"));
    }
    ASSERT_EQ(live.size(), replayed.size());
    for (size_t i = 0; i < live.size(); ++i)
        ASSERT_EQ(live[i], replayed[i]) << "step " << i + 1 << " differs\nrecording:\n" << text;
}

// The control command starts and stops a recording of a running session
// (here a scripted one); what it wrote replays the walk.
TEST(RecordReplay, ControlCommandRecordsARunningSessionUntilStopped) {
    teztest::TestEnv env;
    env.SetCommValue("CommV", "1");
    env.SetCommValue("CommVDll", "libtezsim-pcm.so");
    const std::string recording = env.Path("control.scn");
    std::vector<std::string> live;
    std::string text;
    {
        teztest::SimEmulator sim(env, kHost);
        sim.Command("record A " + recording);
        live = WalkInChild(env.Path("live.txt"));
        sim.Command("record A stop");
        text = FileText(recording);
        WalkInChild(env.Path("again.txt"));  // not recorded
        EXPECT_EQ(FileText(recording), text) << "written after the stop";
    }
    ASSERT_EQ(live.size(), 7u);
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    teztest::SimEmulator replay(env, text);
    EXPECT_EQ(WalkInChild(env.Path("replayed.txt")), live) << text;
}

// s3270 running `actions` (one a line) against `address`; what it printed.
std::string S3270(const teztest::TestEnv& env, const std::string& address,
                  const std::string& actions) {
    const std::string script = env.Path("s3270.in"), out = env.Path("s3270.out");
    std::ofstream(script) << "Connect(" << address << ")\nWait(10,InputField)\n"
                          << actions << "Disconnect()\nQuit()\n";
    const std::string command = "timeout 30 s3270 < " + script + " > " + out + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << FileText(out);
    return FileText(out);
}

// A person's walk in their own emulator, as s3270 actions: a screen dump
// after every answer.
constexpr const char* kPersonWalk =
    "String(\"BOB\")\nTab()\nString(\"S3CRETPW\")\nEnter()\nWait(10,InputField)\nAscii()\n"
    "String(\"ALICE\")\nTab()\nString(\"S3CRETPW\")\nEnter()\nWait(10,InputField)\nAscii()\n"
    "String(\"1\")\nEnter()\nWait(10,InputField)\nAscii()\n"
    "String(\"1234567890\")\nEnter()\nWait(10,InputField)\nAscii()\n"
    "PF(3)\nWait(10,InputField)\nAscii()\nPF(3)\nWait(10,InputField)\nAscii()\n";

// Only the screens s3270 showed (its "data:" lines), without the status
// lines, whose timings differ.
std::string Screens(const std::string& output) {
    std::istringstream in(output);
    std::string screens;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("data:", 0) == 0) screens += line + "\n";
    return screens;
}

TEST(RecordReplay, ProxyRecordsAPersonsWalkThatTezhostReplays) {
    if (!teztest::HaveB3270() || std::system("command -v s3270 > /dev/null") != 0)
        GTEST_SKIP() << "s3270 or b3270 is not installed";
    teztest::TestEnv env;
    const std::string recording = env.Path("person.scn");
    std::string live;
    {
        teztest::TezHost host(env, kHost);
        teztest::TezHost proxy(env, "", {"--record", recording, "--forward", host.Address()});
        live = Screens(S3270(env, proxy.Address(), kPersonWalk));
    }
    ASSERT_NE(live.find("BALANCE"), std::string::npos) << live;
    const std::string text = FileText(recording);
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(stat(recording.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    teztest::TezHost replay(env, text);
    EXPECT_EQ(Screens(S3270(env, replay.Address(), kPersonWalk)), live) << text;
}

}  // namespace

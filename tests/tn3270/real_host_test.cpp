// TEZ against a TN3270 host that nobody here wrote: the Hercules mainframe
// emulator's own 3270 console server (Debian's hercules), reached through
// tezsim and b3270.  Its logo screen's text and field table are read
// through the library as any application would, and Reset frees the
// keyboard of an Enter it never answers.  Skips when hercules or
// b3270 is not installed.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "sim_harness.h"
#include "tez/tez.h"

namespace {

bool Installed(const char* path) { return access(path, X_OK) == 0; }

// A loopback port that was free a moment ago.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Hercules with two 3270 devices and its console server on a port of its
// own, in the test's directory; ended with the test.
class Hercules {
public:
    Hercules(const teztest::TestEnv& env, int port) {
        const std::string config = env.Path("hercules.cnf");
        std::ofstream(config) << "CPUSERIAL 000611\nCPUMODEL 3090\nMAINSIZE 16\nNUMCPU 1\n"
                              << "ARCHMODE S/370\nCNSLPORT 127.0.0.1:" << port << "\n"
                              << "0010 3270\n0011 3270\n";
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(env.Dir().c_str()) != 0) _exit(126);
            const std::string log = env.Path("hercules.log");
            if (!freopen("/dev/null", "r", stdin) || !freopen(log.c_str(), "w", stdout) ||
                !freopen(log.c_str(), "a", stderr))
                _exit(126);
            execl("/usr/bin/hercules", "hercules", "-d", "-f", config.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Hercules() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Hercules(const Hercules&) = delete;
    Hercules& operator=(const Hercules&) = delete;

private:
    pid_t pid_ = -1;
};

// Hercules opens its console port within a second or two.
void WaitForPort(int port) {
    for (int i = 0; i < 100; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (up) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The cached screen as text, attribute bytes and NULs shown as blanks.
std::string ScreenText(int16_t handle) {
    std::string screen(1920, ' ');
    uint16_t length = 1920;
    if (TEZ_PsGetData(handle, 1, 1, screen.data(), &length,
                      TEZ_GET_NUL_AS_BLANK | TEZ_GET_ATTRIBUTE_AS_FILL, ' ') != TEZ_OK)
        return {};
    screen.resize(length);
    return screen;
}

TEST(RealHost, HerculesConsoleScreenAndFieldsThroughTheLibrary) {
    if (!Installed("/usr/bin/hercules") || !Installed("/usr/bin/b3270"))
        GTEST_SKIP() << "hercules or b3270 is not installed";
    teztest::TestEnv env;
    const int port = FreePort();
    ASSERT_NE(port, 0);
    Hercules hercules(env, port);
    WaitForPort(port);
    env.SetCommValue("CommV", "1");
    env.SetCommValue("EmType", "3270");
    env.SetCommValue("CommVDll", "libtezsim-pcm.so");
    teztest::SimEmulator sim(env, "session A\n  name HERCULES\n  host tn3270 127.0.0.1:" +
                                      std::to_string(port) + "\n  model 2\nend\n");
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    int16_t handle = 0;
    ASSERT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A"), TEZ_OK);

    std::string screen;
    for (int i = 0; i < 100 && screen.find("Hercules Version") == std::string::npos; ++i) {
        screen = ScreenText(handle);
        if (screen.find("Hercules Version") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(screen.find("Hercules Version"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Device number     : 001"), std::string::npos) << screen;

    // The logo screen is formatted: protected fields, one starting each row.
    uint16_t count = 0;
    EXPECT_EQ(TEZ_PsGetFieldCount(handle, &count), TEZ_OK);
    EXPECT_GT(count, 0u);
    FieldEntry first{};
    ASSERT_EQ(TEZ_PsGetFieldInfo(handle, 1, 1, &first), TEZ_OK);
    EXPECT_EQ(first.AttrPos, 1u);
    EXPECT_NE(first.Attr & 0x20, 0) << "protected";

    // Enter on the console screen: no program runs to answer it, so the
    // keyboard stays locked; Reset frees it and the session is usable.
    ASSERT_EQ(TEZ_PsSendKey(handle, 13, 0), TEZ_OK);
    EXPECT_EQ(TEZ_PsSendKey(handle, 13, 0), TEZ_ERR_BUSY) << "the host never answers";
    EXPECT_EQ(TEZ_PsSendKey(handle, 52, 0), TEZ_OK) << "Reset";
    EXPECT_EQ(TEZ_PsSendKey(handle, 13, 0), TEZ_OK) << "usable again";
    EXPECT_NE(ScreenText(handle).find("Hercules Version"), std::string::npos);
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
}

// Hercules' console screen recorded through tezsim loads as a scenario and
// replays the same screen.
TEST(RealHost, HerculesConsoleScreenRecordedAndReplayed) {
    if (!Installed("/usr/bin/hercules") || !Installed("/usr/bin/b3270"))
        GTEST_SKIP() << "hercules or b3270 is not installed";
    teztest::TestEnv env;
    const int port = FreePort();
    ASSERT_NE(port, 0);
    const std::string recording = env.Path("hercules.scn");
    env.SetCommValue("CommV", "1");
    env.SetCommValue("CommVDll", "libtezsim-pcm.so");
    std::string live;
    const pid_t walk = fork();  // each run of the program is a process of its own
    if (walk == 0) {
        const int result = [&] {
            Hercules hercules(env, port);
            WaitForPort(port);
            teztest::SimEmulator sim(
                env, "session A\n  name HERCULES\n  host tn3270 127.0.0.1:" + std::to_string(port) +
                         "\n  model 2\n  record " + recording + "\nend\n");
            int16_t handle = 0;
            if (TEZ_Open() != TEZ_OK ||
                TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A") != TEZ_OK)
                return 1;
            for (int i = 0; i < 100 && live.find("Hercules Version") == std::string::npos; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                live = ScreenText(handle);
            }
            TEZ_Close(0);
            std::ofstream(env.Path("live.txt")) << live;
            return live.find("Hercules Version") == std::string::npos ? 2 : 0;
        }();
        _exit(result);
    }
    int status = 0;
    waitpid(walk, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the recorded run failed";
    std::ifstream liveFile(env.Path("live.txt"));
    std::getline(liveFile, live, '\0');
    std::ifstream recorded(recording);
    std::string text;
    std::getline(recorded, text, '\0');
    ASSERT_NE(text.find("screen screen1"), std::string::npos) << text;

    teztest::SimEmulator replay(env, text);
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    int16_t handle = 0;
    ASSERT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A"), TEZ_OK);
    EXPECT_EQ(ScreenText(handle), live) << text;
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
}

}  // namespace

// The simulator's defences: scenario words that would reach b3270 as
// actions are refused, control commands need the emulator's owner and
// --control, the client libraries use no socket of another user, a stopped
// emulator costs a call no more than the silence bound, the services live
// through their descriptor limit, and --socket replaces nothing that is not
// the emulator's own dead socket.  The multi-user cases run as other users
// (unused ids) where the test runs as root, and are skipped elsewhere.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/scenario.h"
#include "sim_harness.h"
#include "wire.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Runtime(const std::string& name) {
    return std::string(std::getenv("TEZ_RUNTIME_DIR")) + "/" + name;
}

// A user (and groups) to run as; ids nobody on the machine has.
struct Identity {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};
constexpr gid_t kShareGroup = 62300;
const Identity kOwner{62301, 62301, {kShareGroup}};
const Identity kMember{62302, 62302, {kShareGroup}};
const Identity kStranger{62303, 62303, {}};
// Run services under a thread limit, which counts every process of the
// user: one for each service, so the two cases may run at once.
const Identity kLimited{62304, 62304, {}};
const Identity kLimitedHost{62305, 62305, {}};

// Why the multi-user cases cannot run here, or "".
std::string NoOtherUsers() {
    if (::geteuid() != 0) return "needs root to act as other users";
    for (uid_t id : {kOwner.uid, kMember.uid, kStranger.uid, kLimited.uid, kLimitedHost.uid,
                     uid_t(kShareGroup)})
        if (::getpwuid(id) != nullptr || ::getgrgid(id) != nullptr)
            return "id " + std::to_string(id) + " is in use";
    return "";
}

void Become(const Identity& who) {
    if (::setgroups(who.groups.size(), who.groups.data()) != 0 ||
        ::setresgid(who.gid, who.gid, who.gid) != 0 || ::setresuid(who.uid, who.uid, who.uid) != 0)
        ::_exit(126);
}

// Runs `work` in a child process (as `who` when given) and returns what it
// returned.
std::string InChild(const Identity* who, const std::function<std::string()>& work) {
    int pipe[2];
    if (::pipe(pipe) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        if (who != nullptr) Become(*who);
        const std::string out = work();
        if (::write(pipe[1], out.data(), out.size()) < 0) ::_exit(1);
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    ::close(pipe[0]);
    ::waitpid(pid, nullptr, 0);
    return out;
}

// One control command on a connection of its own: "rc reply", or "closed".
std::string Control(const std::string& socket, const std::string& command) {
    const int fd = tezsim::ConnectSocket(socket);
    if (fd < 0) return "no connection";
    tezsim::Request request;
    request.kind = tezsim::Kind::Control;
    request.data = command;
    tezsim::Answer answer;
    const bool answered =
        tezsim::SendRequest(fd, request, 5000) && tezsim::ReadAnswer(fd, answer, 5000);
    ::close(fd);
    return answered ? std::to_string(answer.rc) + " " + answer.data : "closed";
}

// A service process (tezsim, tezhost) with its output in files, stopped at
// the end.
class Service {
public:
    struct Options {
        std::vector<std::string> env;  // NAME=VALUE
        const Identity* who = nullptr;
        rlim_t files = 0;    // descriptor limit, 0: as inherited
        rlim_t threads = 0;  // process and thread limit of its user, 0: as inherited
    };

    Service(const std::string& dir, const std::vector<std::string>& argv, const Options& options)
        : out_(dir + "/service.out"), err_(dir + "/service.err") {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(err, 2);
            for (const std::string& e : options.env) ::putenv(const_cast<char*>(e.c_str()));
            if (options.files != 0) {
                const rlimit limit{options.files, options.files};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
            if (options.threads != 0) {
                const rlimit limit{options.threads, options.threads};
                ::setrlimit(RLIMIT_NPROC, &limit);
            }
            if (options.who != nullptr) Become(*options.who);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Service() { Stop(); }

    // Waits for the line that says it is ready; false when it ended first.
    bool Ready(const std::string& marker) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (Out().find(marker) != std::string::npos) return true;
            if (!Running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool Running() {
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, &status_, WNOHANG) != pid_) return true;
        pid_ = -1;
        return false;
    }
    // Exit code once ended (waits at most 10 s); -1 while it runs.
    int ExitCode() {
        for (int i = 0; i < 1000 && Running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return pid_ > 0 ? -1 : WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }
    // CPU seconds (user and system) it has used.
    double CpuSeconds() const {
        const std::string stat = Slurp("/proc/" + std::to_string(pid_) + "/stat");
        std::istringstream in(stat.substr(stat.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && in >> field; ++i)
            if (i >= 14) ticks += std::stod(field);
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        if (ExitCode() < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    pid_t Pid() const { return pid_; }
    std::string Out() const { return Slurp(out_); }
    std::string Err() const { return Slurp(err_); }

private:
    std::string out_, err_;
    pid_t pid_ = -1;
    int status_ = 0;
};

constexpr char kScenario[] = R"(session A
  screen main
end
screen main
|HELLO [     ]
end
)";

// A scenario with a real host's session whose host words are these.
std::string HostSession(const std::string& lines) {
    return "session H\n  name REAL\n" + lines + "  model 2\nend\n";
}

// ------------------------------------------------------------ scenario words

struct WordCase {
    const char* line;  // a line of a real host's session block
    bool accepted;
};

class HostWordsTest : public ::testing::TestWithParam<WordCase> {};

// Host words reach b3270's command line and its Connect action: only a host
// name or address with a port, an LU name of letters and digits and a code
// page name pass, and a refused one names its line.
TEST_P(HostWordsTest, OnlyTheirGrammarPasses) {
    tezsim::Scenario scenario;
    std::string error;
    const bool ok = tezsim::ParseScenario(HostSession(std::string("  ") + GetParam().line + "\n"),
                                          scenario, error);
    EXPECT_EQ(ok, GetParam().accepted) << error;
    if (!GetParam().accepted) {
        EXPECT_THAT(error, HasSubstr("line 3"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Words, HostWordsTest,
    ::testing::Values(WordCase{"host tn3270 127.0.0.1:3270", true},
                      WordCase{"host tn3270 localhost:23", true},
                      WordCase{"host tn3270 mainframe-1.example.com:992", true},
                      WordCase{"host tn3270 [::1]:3270", true}, WordCase{"lu PRODLU01", true},
                      WordCase{"codepage cp1047", true}, WordCase{"codepage german-euro", true},
                      WordCase{"host tn3270 127.0.0.1:1)Execute(touch x)", false},
                      WordCase{"host tn3270 \"127.0.0.1:1) Execute(touch x)\"", false},
                      WordCase{"host tn3270 h\"x:23", false}, WordCase{"host tn3270 h:0", false},
                      WordCase{"host tn3270 h:65536", false}, WordCase{"host tn3270 h:", false},
                      WordCase{"host tn3270 :23", false}, WordCase{"host tn3270 -h:23", false},
                      WordCase{"host tn3270 a..b:23", false}, WordCase{"host tn3270 L:h:23", false},
                      WordCase{"host tn3270 [::1]x:23", false}, WordCase{"lu LU)Quit(", false},
                      WordCase{"lu LU01@h", false}, WordCase{"lu ABCDEFGHI", false},
                      WordCase{"codepage -xrm", false}, WordCase{"codepage cp037)", false},
                      WordCase{"codepage \"cp037 -trace\"", false}));

// A scenario through which a client tries a second b3270 action: refused
// both as tezsim's file and through "load", and b3270 is never started.
// A host that passes is handed to b3270 as one quoted argument.
TEST(Injection, HostWordWithAnActionIsRefusedAndNothingRuns) {
    teztest::TestEnv env;
    const std::string mark = env.Path("executed");
    const std::string payload = env.WriteFile("payload", "#!/bin/sh\ntouch " + mark + "\n");
    // A b3270 that notes what it is told (and keeps its output open).
    const std::string b3270 = env.WriteFile(
        "b3270",
        "#!/bin/sh\nwhile read -r line; do printf '%s\\n' \"$line\" >> \"$0.log\"; done\n");
    ::chmod(payload.c_str(), 0700);
    ::chmod(b3270.c_str(), 0700);
    ::setenv("TEZSIM_B3270", b3270.c_str(), 1);
    const std::string evil = HostSession("  host tn3270 127.0.0.1:1)Execute(" + payload + ")\n");

    const std::string file = env.WriteFile("evil.scn", evil);
    {
        Service sim(env.Dir(), {Runtime("tezsim"), "--socket", env.Path("evil.sock"), file}, {});
        EXPECT_EQ(sim.ExitCode(), 2);
        EXPECT_THAT(sim.Err(), HasSubstr("line 3: bad host"));
    }
    {
        teztest::SimEmulator sim(env, kScenario);
        try {
            sim.Load(evil);
            ADD_FAILURE() << "the scenario was taken";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("line 3: bad host"));
        }
        EXPECT_THAT(sim.Command("windows"), Not(HasSubstr("REAL")));
        EXPECT_FALSE(fs::exists(b3270 + ".log")) << "b3270 was started";

        sim.Load(HostSession("  host tn3270 127.0.0.1:3270\n  lu LU01\n"));
        EXPECT_THAT(Slurp(b3270 + ".log"), HasSubstr("Connect(&quot;LU01@127.0.0.1:3270&quot;)"));
    }
    ::unsetenv("TEZSIM_B3270");
    EXPECT_FALSE(fs::exists(mark));
}

// ------------------------------------------------------------ control commands

// Without --control even the owner's commands that change the emulator
// are refused; what the client libraries need still works.
TEST(ControlCommands, NeedTheOptionEvenFromTheOwner) {
    teztest::TestEnv env;
    const std::string file = env.WriteFile("scenario.scn", kScenario);
    Service sim(env.Dir(), {Runtime("tezsim"), "--socket", env.SocketPath(), file}, {});
    ASSERT_TRUE(sim.Ready("tezsim ready")) << sim.Err();
    for (const char* command : {"load\nsession B\n  screen main\nend\n", "fail 0 1 9",
                                "latency 0 100", "type A @E", "clearlog", "log", "quit"})
        EXPECT_THAT(Control(env.SocketPath(), command), HasSubstr("1 \"")) << command;
    EXPECT_EQ(Control(env.SocketPath(), "ping"), "0 ok");
    EXPECT_THAT(Control(env.SocketPath(), "windows"), Not(HasSubstr("\nB ")));
    EXPECT_EQ(Control(env.SocketPath(), "keys A X"), "0 ok");
    teztest::SimClient client(env.SocketPath(), teztest::Variant::Pcm);
    EXPECT_EQ(client.Call(1, "A", 1).rc, 0u);  // no fault was injected
    EXPECT_TRUE(sim.Running());
}

// A group member shares the emulator but cannot steer it; a process of
// neither the owner nor the group is not served at all.
TEST(ControlCommands, FromAnotherUserAreRefused) {
    if (const std::string why = NoOtherUsers(); !why.empty()) GTEST_SKIP() << why;
    teztest::TestEnv env;
    const fs::path shared = env.Path("shared");
    fs::create_directory(shared);
    ::chmod(env.Dir().c_str(), 0711);
    ::chown(shared.c_str(), kOwner.uid, kShareGroup);
    ::chmod(shared.c_str(), 02770);
    const std::string file = env.WriteFile("scenario.scn", kScenario);
    ::chmod(file.c_str(), 0644);
    const std::string socket = (shared / "tezsim.sock").string();
    Service sim(env.Dir(), {Runtime("tezsim"), "--control", "--socket", socket, file},
                {{"TEZ_SHARE_GROUP=" + std::to_string(kShareGroup)}, &kOwner});
    ASSERT_TRUE(sim.Ready("tezsim ready")) << sim.Err();

    const std::string member = InChild(&kMember, [&] {
        std::string out;
        for (const char* command :
             {"load\nsession B\n  screen main\nend\n", "fail 0 1 9", "type A @E", "log", "quit"})
            out += Control(socket, command) + "\n";
        teztest::SimClient client(socket, teztest::Variant::Pcm);
        return out + "connect " + std::to_string(client.Call(1, "A", 1).rc);
    });
    EXPECT_THAT(member, Not(HasSubstr("0 ok"))) << member;
    EXPECT_THAT(member, HasSubstr("not allowed"));
    EXPECT_THAT(member, HasSubstr("connect 0")) << "a member uses the sessions";
    EXPECT_TRUE(sim.Running());

    // Root passes the folder's permissions, but is neither the owner nor of the group.
    EXPECT_EQ(Control(socket, "ping"), "closed");
    EXPECT_THAT(sim.Err(), HasSubstr("refused a client: uid 0"));

    const std::string owner = InChild(
        &kOwner, [&] { return Control(socket, "windows") + Control(socket, "fail 0 1 9"); });
    EXPECT_THAT(owner, Not(HasSubstr("\nB "))) << owner;
    EXPECT_THAT(owner, HasSubstr("0 ok")) << "the owner's commands are taken";
}

// ------------------------------------------------------------ the client's checks

// Calls Connect through the PCM client library in a child process whose
// message boxes go to standard error; "rc|box".
std::string ClientCall(const std::string& socket, bool withPlatform, const std::string& dir) {
    return InChild(nullptr, [&] {
        ::setenv("TEZSIM_SOCKET", socket.c_str(), 1);
        ::setenv("TEZ_MSGBOX", "stderr", 1);
        const std::string err = dir + "/client.err";
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        if (withPlatform) ::dlopen(Runtime("libtezplatform.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
        teztest::HllapiLibrary library(teztest::Variant::Pcm);
        char data[] = "A";
        uint32_t length = 1, rc = 0;
        library.Call(1, data, length, rc);
        return std::to_string(rc) + "|" + Slurp(err);
    });
}

// A listening socket at `path`, made by this process.
int ListenAt(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 8) != 0)
        return -1;
    return fd;
}

class ForeignSocketTest : public ::testing::TestWithParam<bool> {};

// Another user's socket where the program looks for its emulator: the
// library answers 9 and says why in a box, and sends nothing.
TEST_P(ForeignSocketTest, OfAnotherUserIsRefusedWithABox) {
    if (const std::string why = NoOtherUsers(); !why.empty()) GTEST_SKIP() << why;
    teztest::TestEnv env;
    const std::string path = env.Path("squatted.sock");
    const int listener = ListenAt(path);
    ASSERT_GE(listener, 0);
    ::lchown(path.c_str(), kStranger.uid, kStranger.gid);
    const std::string result = ClientCall(path, GetParam(), env.Dir());
    EXPECT_THAT(result, HasSubstr("9|TEZ simulated emulator: "));
    EXPECT_THAT(result,
                HasSubstr("belongs to another user (uid " + std::to_string(kStranger.uid) + ")"));
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the library connected";
    ::close(listener);
}

// The socket file is the user's, but another user's process listens on it:
// refused once connected, before anything is sent.
TEST_P(ForeignSocketTest, ListenedOnByAnotherUserIsRefusedWithABox) {
    if (const std::string why = NoOtherUsers(); !why.empty()) GTEST_SKIP() << why;
    teztest::TestEnv env;
    const fs::path theirs = env.Path("theirs");
    fs::create_directory(theirs);
    ::chmod(env.Dir().c_str(), 0711);
    ::chown(theirs.c_str(), kStranger.uid, kStranger.gid);
    const std::string path = (theirs / "tezsim.sock").string();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t spy = ::fork();
    if (spy == 0) {
        Become(kStranger);
        const int listener = ListenAt(path);
        if (::write(ready[1], "r", 1) != 1 || listener < 0) ::_exit(2);
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) ::_exit(3);
        const int client = ::accept(listener, nullptr, nullptr);
        char byte;
        p = {client, POLLIN, 0};
        // Exit 0 when the client sent nothing before it closed.
        ::_exit(::poll(&p, 1, 5000) > 0 && ::read(client, &byte, 1) == 0 ? 0 : 1);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::lchown(path.c_str(), 0, 0);
    const std::string result = ClientCall(path, GetParam(), env.Dir());
    int status = 0;
    ::waitpid(spy, &status, 0);
    EXPECT_THAT(result, HasSubstr("9|TEZ simulated emulator: "));
    EXPECT_THAT(result,
                HasSubstr("The process listening on the emulator's socket " + path +
                          " belongs to another user (uid " + std::to_string(kStranger.uid)));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the other user's process got data";
}

INSTANTIATE_TEST_SUITE_P(Box, ForeignSocketTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "PlatformBox" : "StandardError"; });

// ------------------------------------------------------------ bounded waits

// A stopped emulator: the call answers 9 once it has been silent for the
// bound, and the next call after it resumes finds it again.
TEST(StoppedEmulator, CallAnswersNineWithinTheBound) {
    teztest::TestEnv env;
    teztest::SimEmulator sim(env, kScenario);
    teztest::HllapiLibrary library(teztest::Variant::Pcm);
    char data[] = "A";
    uint32_t length = 1, rc = 0;
    library.Call(1, data, length, rc);
    ASSERT_EQ(rc, 0u);
    ::kill(sim.Pid(), SIGSTOP);
    const std::string status = "/proc/" + std::to_string(sim.Pid()) + "/status";
    for (int i = 0; i < 500 && Slurp(status).find("State:\tT") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_THAT(Slurp(status), HasSubstr("State:\tT"));
    const auto start = Clock::now();
    rc = 0;
    library.Call(7, data, length, rc);
    const auto waited = Clock::now() - start;
    ::kill(sim.Pid(), SIGCONT);
    EXPECT_EQ(rc, 9u);
    EXPECT_GE(waited, std::chrono::milliseconds(tezsim::kSilenceLimitMs - 100));
    EXPECT_LT(waited, std::chrono::milliseconds(tezsim::kSilenceLimitMs + 3000));
    rc = 0;
    library.Call(1, data, length, rc);
    EXPECT_EQ(rc, 0u);
}

// A request that takes longer than the bound on purpose (an injected
// latency) is answered: the emulator says it is still working meanwhile.
TEST(StoppedEmulator, LongRequestOfAWorkingEmulatorIsAnswered) {
    teztest::TestEnv env;
    teztest::SimEmulator sim(env, kScenario);
    sim.SetLatency(1, tezsim::kSilenceLimitMs + 2000);
    teztest::HllapiLibrary library(teztest::Variant::Pcm);
    char data[] = "A";
    uint32_t length = 1, rc = 99;
    library.Call(1, data, length, rc);
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(sim.Requests(1).size(), 1u);
}

// ------------------------------------------------------------ limits

// Connects to the service; -1 on failure.
int ConnectTo(bool tcp, const std::string& where) {
    if (!tcp) return tezsim::ConnectSocket(where);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(where)));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

class DescriptorLimitTest : public ::testing::TestWithParam<bool> {};

// More clients than descriptors: the extra ones are closed with a note,
// the service neither dies nor spins, and serves again once they go.
TEST_P(DescriptorLimitTest, RefusesClientsItCannotServeAndGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
    // UBSan checks a type the first time it meets it through a pipe of its
    // own; at the descriptor limit that fails and counts as a fault.
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own at the limit";
#endif
    const bool tezhost = GetParam();
    teztest::TestEnv env;
    const std::string file = env.WriteFile("scenario.scn", kScenario);
    const std::vector<std::string> argv =
        tezhost ? std::vector<std::string>{Runtime("tezhost"), "--listen", "127.0.0.1:0", file}
                : std::vector<std::string>{Runtime("tezsim"), "--control", "--socket",
                                           env.SocketPath(), file};
    Service service(env.Dir(), argv, {{}, nullptr, 32});
    ASSERT_TRUE(service.Ready(tezhost ? "listening on" : "ready on")) << service.Err();
    const std::string out = service.Out();
    const std::string where = tezhost ? out.substr(out.rfind(':') + 1) : env.SocketPath();

    std::vector<int> clients;
    for (int i = 0; i < 80; ++i)
        if (const int fd = ConnectTo(tezhost, where); fd >= 0) clients.push_back(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double before = service.CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(service.CpuSeconds() - before, 0.3) << "it spins";
    EXPECT_TRUE(service.Running()) << service.Err();
    EXPECT_THAT(service.Err(), HasSubstr("refused a client: too many open files"));
    for (int fd : clients) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    if (tezhost) {
        const int fd = ConnectTo(true, where);
        ASSERT_GE(fd, 0) << service.Err();
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 5000), 1) << "no negotiation from the host";
        ::close(fd);
    } else {
        EXPECT_EQ(Control(env.SocketPath(), "ping"), "0 ok") << service.Err();
    }
}

INSTANTIATE_TEST_SUITE_P(Services, DescriptorLimitTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Tezhost" : "Tezsim"; });

// Opens `count` connections, asks each for a sign of life, closes them and
// then asks a fresh one: "ANSWERED CLOSED FRESH" (FRESH 1 when it answered).
std::string Crowd(bool tcp, const std::string& where, int count) {
    std::vector<int> clients;
    for (int i = 0; i < count; ++i)
        if (const int fd = ConnectTo(tcp, where); fd >= 0) clients.push_back(fd);
    // tezsim answers a ping; tezhost starts its negotiation unasked.
    const auto alive = [tcp](int fd) {
        if (tcp) {
            pollfd p{fd, POLLIN, 0};
            char byte;
            return ::poll(&p, 1, 3000) == 1 && ::recv(fd, &byte, 1, MSG_PEEK) == 1;
        }
        tezsim::Request request;
        request.kind = tezsim::Kind::Control;
        request.data = "ping";
        tezsim::Answer answer;
        return tezsim::SendRequest(fd, request, 3000) && tezsim::ReadAnswer(fd, answer, 3000);
    };
    int answered = 0;
    for (int fd : clients) answered += alive(fd) ? 1 : 0;
    for (int fd : clients) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int fresh = ConnectTo(tcp, where);
    const bool ok = fresh >= 0 && alive(fresh);
    if (fresh >= 0) ::close(fresh);
    return std::to_string(answered) + " " +
           std::to_string(clients.size() - static_cast<size_t>(answered)) + " " + (ok ? "1" : "0");
}

class ThreadLimitTest : public ::testing::TestWithParam<bool> {};

// More clients than the user may have threads: the extra ones are closed
// with a note, and the service serves again once they go.
TEST_P(ThreadLimitTest, RefusesClientsItHasNoThreadForAndGoesOn) {
    if (const std::string why = NoOtherUsers(); !why.empty()) GTEST_SKIP() << why;
    const bool tezhost = GetParam();
    const Identity& limited = tezhost ? kLimitedHost : kLimited;
    teztest::TestEnv env;
    ::chmod(env.Dir().c_str(), 0711);
    const fs::path home = env.Path("home");
    fs::create_directory(home);
    ::chown(home.c_str(), limited.uid, limited.gid);
    ::chmod(home.c_str(), 0700);
    const std::string file = env.WriteFile("scenario.scn", kScenario);
    ::chmod(file.c_str(), 0644);
    const std::string socket = (home / "tezsim.sock").string();
    const std::vector<std::string> argv =
        tezhost ? std::vector<std::string>{Runtime("tezhost"), "--listen", "127.0.0.1:0", file}
                : std::vector<std::string>{Runtime("tezsim"), "--socket", socket, file};
    // The service's main thread, the client process (tezsim's clients are
    // of its user) and a few threads for clients.
    Service service(env.Dir(), argv, {{}, &limited, 0, 6});
    ASSERT_TRUE(service.Ready(tezhost ? "listening on" : "ready on")) << service.Err();
    const std::string out = service.Out();
    const std::string counts = tezhost
                                   ? Crowd(true, out.substr(out.rfind(':') + 1), 12)
                                   : InChild(&limited, [&] { return Crowd(false, socket, 12); });
    std::istringstream in(counts);
    int answered = 0, closed = 0, fresh = 0;
    in >> answered >> closed >> fresh;
    EXPECT_GT(answered, 0) << counts;
    EXPECT_GT(closed, 0) << counts;
    EXPECT_EQ(fresh, 1) << "not served after the crowd: " << counts;
    EXPECT_TRUE(service.Running()) << service.Err();
    EXPECT_THAT(service.Err(), HasSubstr("refused a client: no thread to serve it"));
}

INSTANTIATE_TEST_SUITE_P(Services, ThreadLimitTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Tezhost" : "Tezsim"; });

// ------------------------------------------------------------ --socket

struct PathCase {
    const char* name;
    // Puts something at the path (or changes the folder); a descriptor to
    // close at the end, or -1.
    std::function<int(const std::string& path, const std::string& dir)> make;
    bool starts;
};

class SocketPathTest : public ::testing::TestWithParam<PathCase> {};

// --socket never removes what is not the emulator's own dead socket, and
// listens only in a folder closed to others.
TEST_P(SocketPathTest, ReplacesOnlyItsOwnDeadSocket) {
    teztest::TestEnv env;
    const std::string dir = env.Path("run");
    fs::create_directory(dir);
    ::chmod(dir.c_str(), 0700);
    const std::string path = dir + "/tezsim.sock";
    const int held = GetParam().make(path, dir);
    struct stat before {};
    const bool existed = ::lstat(path.c_str(), &before) == 0;
    const std::string file = env.WriteFile("scenario.scn", kScenario);
    Service sim(env.Dir(), {Runtime("tezsim"), "--socket", path, file}, {});
    if (GetParam().starts) {
        EXPECT_TRUE(sim.Ready("tezsim ready")) << sim.Err();
        EXPECT_EQ(Control(path, "ping"), "0 ok");
    } else {
        EXPECT_EQ(sim.ExitCode(), 1) << sim.Out();
        EXPECT_THAT(sim.Err(), HasSubstr("cannot listen on " + path));
        struct stat after {};
        if (existed) {
            EXPECT_EQ(::lstat(path.c_str(), &after), 0) << "removed";
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
    }
    if (held >= 0) ::close(held);
}

int Nothing(const std::string&, const std::string&) { return -1; }

INSTANTIATE_TEST_SUITE_P(Paths, SocketPathTest,
                         ::testing::Values(PathCase{"RegularFile",
                                                    [](const std::string& p, const std::string&) {
                                                        std::ofstream(p) << "data";
                                                        return -1;
                                                    },
                                                    false},
                                           PathCase{"SymbolicLink",
                                                    [](const std::string& p, const std::string& d) {
                                                        std::ofstream(d + "/target") << "data";
                                                        fs::create_symlink(d + "/target", p);
                                                        return -1;
                                                    },
                                                    false},
                                           PathCase{"Folder",
                                                    [](const std::string& p, const std::string&) {
                                                        fs::create_directory(p);
                                                        return -1;
                                                    },
                                                    false},
                                           PathCase{"LiveEmulator",
                                                    [](const std::string& p, const std::string&) {
                                                        return ListenAt(p);
                                                    },
                                                    false},
                                           PathCase{"FolderOpenToOthers",
                                                    [](const std::string&, const std::string& d) {
                                                        return ::chmod(d.c_str(), 0755) * 0 - 1;
                                                    },
                                                    false},
                                           PathCase{"DeadSocketOfItsOwn",
                                                    [](const std::string& p, const std::string&) {
                                                        ::close(ListenAt(p));
                                                        return -1;
                                                    },
                                                    true},
                                           PathCase{"Nothing", Nothing, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

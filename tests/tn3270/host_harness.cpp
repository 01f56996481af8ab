// tezhost for tests and the b3270 children of tezsim (see host_harness.h).
#include "host_harness.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

#include "sysio.h"

namespace teztest {

namespace sysio = tezsim::sysio;

bool HaveB3270() { return !sysio::FindProgram("b3270").empty(); }

TezHost::TezHost(const TestEnv& env, const std::string& scenario,
                 const std::vector<std::string>& options) {
    const char* runtime = std::getenv("TEZ_RUNTIME_DIR");
    if (runtime == nullptr) throw std::runtime_error("TEZ_RUNTIME_DIR is not set");
    // Port 0 lets the system pick a free port, so hosts can run side by side; the real number is
    // read back from the output below.
    std::vector<std::string> argv{std::string(runtime) + "/tezhost", "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), options.begin(), options.end());
    // Counts across the whole process, so a second host in the same test directory gets host2.scn
    // and does not overwrite host1.scn.
    static int hosts = 0;
    if (!scenario.empty())  // a recording proxy serves no scenario
        argv.push_back(env.WriteFile("host" + std::to_string(++hosts) + ".scn", scenario));
    std::string error;
    sysio::Child child = sysio::Spawn(argv, error, true);
    if (child.pid <= 0) throw std::runtime_error("tezhost did not start: " + error);
    // Stored before the wait below, because a constructor that throws runs no destructor: the
    // error paths call Kill(), which works on these members.
    pid_ = child.pid;
    in_ = child.in;
    out_ = child.out;
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text.find('\n') == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline ||
            sysio::ReadSome(out_, text, 100) == sysio::ReadResult::Closed) {
            Kill();
            throw std::runtime_error("tezhost did not listen: " + text);
        }
    }
    const size_t colon = text.rfind(':');
    port_ = colon == std::string::npos ? 0 : std::atoi(text.c_str() + colon + 1);
    if (port_ <= 0) {
        Kill();
        throw std::runtime_error("tezhost said: " + text);
    }
}

TezHost::~TezHost() { Kill(); }

void TezHost::Kill() {
    sysio::Child child{pid_, in_, out_};
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    sysio::Stop(child, 0);
    // Cleared so that the destructor, running after an explicit Kill(), does not signal a process
    // id the system may have reused.
    pid_ = -1;
    in_ = out_ = -1;
}

std::vector<pid_t> ChildProcesses(pid_t parent) {
    std::vector<pid_t> out;
    std::error_code ec;
    // Linux lists children under the thread that created them, so every task is read. With the
    // error code, a parent that is gone yields an empty list instead of an exception.
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", ec)) {
        std::ifstream children(task.path() / "children");
        for (pid_t p; children >> p;) out.push_back(p);
    }
    return out;
}

}  // namespace teztest

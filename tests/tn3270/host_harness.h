// Test support for TN3270 sessions: tezhost started on a free loopback
// port with a scenario of the test's own, and helpers around the b3270
// children of tezsim.
#ifndef TEZ_TEST_HOST_HARNESS_H
#define TEZ_TEST_HOST_HARNESS_H

#include <string>
#include <sys/types.h>
#include <vector>

#include "sim_harness.h"

namespace teztest {

// True when b3270 is on PATH (the end-to-end tests skip without it).
bool HaveB3270();
inline constexpr const char* kNoB3270 =
    "b3270 is not installed (Debian package b3270): TN3270 tests skipped";

// tezhost serving `scenario` (none when empty: a recording proxy) on
// 127.0.0.1 and a port of its own; throws
// std::runtime_error when it does not start.  The destructor stops it.
class TezHost {
public:
    TezHost(const TestEnv& env, const std::string& scenario,
            const std::vector<std::string>& options = {});
    ~TezHost();
    TezHost(const TezHost&) = delete;
    TezHost& operator=(const TezHost&) = delete;

    int Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Ends the host at once (every connection drops).
    void Kill();

private:
    pid_t pid_ = -1;
    int out_ = -1, in_ = -1;
    int port_ = 0;
};

// Process ids of the running children of `parent`.
std::vector<pid_t> ChildProcesses(pid_t parent);

}  // namespace teztest

#endif

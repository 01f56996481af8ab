// Test support for every TEZ test: a private environment per test process
// and the simulated emulator (tezsim) with its request log, fault
// injection and scenario control.  Library: tez_test_support.
//
// Typical use:
//
//   teztest::TestEnv env;                       // temp dir, registry, table, socket
//   env.setCommValue("CommVDll", "libtezsim-pcm.so");
//   teztest::SimEmulator sim(env, R"(
//   session A
//     screen main
//   end
//   screen main
//   |HELLO [     ]
//   end
//   )");
//   sim.failCall(22, 1, 9);                     // first Query Session Status answers 9
//   ... run the code under test (it finds the emulator through TEZSIM_SOCKET) ...
//   auto calls = sim.requests(1);               // every Connect, in order
//   EXPECT_EQ(calls[0].dataIn[0], 'A');
//
// Scenario text format: see sim/server/scenario.h (and sim/scenarios/demo.scn).
#ifndef TEZ_TEST_SIM_HARNESS_H
#define TEZ_TEST_SIM_HARNESS_H

#include <cstdint>
#include <ostream>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace teztest {

// The driver key and the product key of the registry store (below
// HKEY_LOCAL_MACHINE).
inline constexpr const char* kProductKey = "SOFTWARE\\Norvane\\TEZ\\CurrentVersion";
inline constexpr const char* kCommKey =
    "SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\Comminfo\\TEZ Comm";

// A private environment for one test process: a unique temporary directory
// (removed with its contents at the end) and the environment variables
// TEZ_REGISTRY (a registry file in it, not yet written), TEZ_SESSION_TABLE
// (kept when the test launcher has set it, else a unique shared-memory
// name) and TEZSIM_SOCKET (a socket path in it).
// The previous values are restored at the end.
// Runs a program's body; a harness that cannot start (no runtime
// directory, a host that does not listen) throws, and then the program ends
// with the reason, after the environments made so far are removed again.
int RunMain(const char* program, int (*body)(int, char**), int argc, char** argv);

class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    const std::string& Dir() const { return dir_; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& RegistryPath() const { return registry_; }
    const std::string& SessionTable() const { return table_; }
    const std::string& SocketPath() const { return socket_; }

    // Sets a string value and rewrites the registry file in the store's
    // text format (key below HKEY_LOCAL_MACHINE, e.g. kCommKey).
    void SetRegistryValue(const std::string& key, const std::string& name, const std::string& data);
    void SetCommValue(const std::string& name, const std::string& data) {
        SetRegistryValue(kCommKey, name, data);
    }
    void SetProductValue(const std::string& name, const std::string& data) {
        SetRegistryValue(kProductKey, name, data);
    }
    // Removes a value (no-op when absent) and rewrites the file.
    void RemoveRegistryValue(const std::string& key, const std::string& name);
    // Replaces the registry file with the given text as it stands; later
    // setRegistryValue calls rewrite it from the values set through this class.
    void WriteRegistryFile(const std::string& text) const;
    // Writes a file in the temporary directory; returns its path.
    std::string WriteFile(const std::string& name, const std::string& text) const;

private:
    void FlushRegistry() const;

    std::string dir_, registry_, table_, socket_;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> keys_;
    std::map<std::string, std::pair<bool, std::string>> savedEnv_;
};

// One logged HLLAPI request as the emulator saw it: the four parameters
// and the data bytes the function read, and what it answered.
struct SimRequest {
    uint64_t seq = 0;    // 1, 2, ... across all connections
    int connection = 0;  // client connection (one per application process)
    uint32_t pid = 0;    // process id of the client
    uint32_t function = 0;
    uint32_t lengthIn = 0, rcIn = 0;
    uint32_t lengthOut = 0, rcOut = 0;
    bool injected = false;  // answered by failCall
    std::string dataIn, dataOut;
};

enum class Variant { Pcm, Non };
// The driver build's name in test output.
inline void PrintTo(Variant v, std::ostream* os) { *os << (v == Variant::Pcm ? "PCM" : "NON"); }

// The simulated emulator process, started from $TEZ_RUNTIME_DIR/tezsim on
// the TestEnv's socket with the given scenario text, taking the control
// commands of tests (--control); the constructor waits
// until it answers and throws std::runtime_error (with its output) when it
// does not start.  The destructor stops it.
class SimEmulator {
public:
    SimEmulator(const TestEnv& env, const std::string& scenario);
    ~SimEmulator();
    SimEmulator(const SimEmulator&) = delete;
    SimEmulator& operator=(const SimEmulator&) = delete;

    // The request log, oldest first; or only the requests of one function.
    std::vector<SimRequest> Requests() const;
    std::vector<SimRequest> Requests(uint32_t function) const;
    void ClearLog();

    // Answers return code `code` (without doing anything else) to the
    // nth call of `function` counted from now (1 = the next one), and to
    // the `count` - 1 calls after it; count 0 = every call from the nth on.
    // Function 0 counts the requests of every function.
    void FailCall(uint32_t function, uint32_t nth, uint32_t code, uint32_t count = 1);
    // Drops the faults not yet answered.
    void ClearFaults();
    // Delays every request of `function` (0 = all functions) by ms.
    void SetLatency(uint32_t function, int ms);

    // Adds scenario blocks (sessions, screens) to the running emulator;
    // existing sessions keep their state, screens of the same name are replaced.
    void Load(const std::string& scenarioText);
    // Lists a session declared "appear hidden".
    void ShowSession(char letter);
    // The host shows a screen on a session now (a host update).
    void SetScreen(char letter, const std::string& screen);
    // The user types keystrokes (HLLAPI mnemonics) in the session window.
    void TypeKeys(char letter, const std::string& keys);

    // The session's presentation space as text, one line per row
    // (attribute bytes and NULs as blanks).
    std::string ScreenText(char letter) const;
    // "screen NAME keyboard free|busy|inhibited cursor N".
    std::string State(char letter) const;
    // The session's Copy OIA data (104 bytes).
    std::vector<uint8_t> Oia(char letter) const;

    // Sends a raw control command; fails the test on an error answer.
    std::string Command(const std::string& text) const;

    const std::string& SocketPath() const { return socket_; }
    pid_t Pid() const { return pid_; }
    // Path of the shipped demo scenario.
    static std::string DemoScenarioPath();

private:
    bool TryCommand(const std::string& text, std::string& reply) const;

    std::string socket_;
    pid_t pid_ = -1;
    mutable std::mutex mutex_;
    mutable int control_ = -1;
};

// A raw HLLAPI application connection to the emulator (one connection =
// one application), speaking the variant's layouts without a client
// library; for tests that need several applications in one process.
class SimClient {
public:
    struct Result {
        uint32_t length = 0;
        uint32_t rc = 0;
        std::string data;  // bytes the call wrote back
    };
    SimClient(const std::string& socketPath, Variant variant);
    ~SimClient();
    SimClient(const SimClient&) = delete;
    SimClient& operator=(const SimClient&) = delete;

    // One call: data = the bytes the function reads (as the client library
    // would send them), length and rc as the application sets them.
    Result Call(uint32_t function, const std::string& data, uint32_t length, uint32_t rc = 0);

private:
    int fd_ = -1;
    Variant variant_;
};

// The HLLAPI client library libtezsim-pcm.so / libtezsim-non.so loaded
// from $TEZ_RUNTIME_DIR, called through its exported entries.
class HllapiLibrary {
public:
    explicit HllapiLibrary(Variant variant);
    ~HllapiLibrary();
    HllapiLibrary(const HllapiLibrary&) = delete;
    HllapiLibrary& operator=(const HllapiLibrary&) = delete;

    // Calls "hllapi" (or "WinHLLAPI") with the words in the variant's width;
    // length and rc are in/out.
    void Call(uint32_t function, char* data, uint32_t& length, uint32_t& rc,
              bool winHllapi = false);
    void* Symbol(const char* name) const;
    Variant CurrentVariant() const { return variant_; }

private:
    void* handle_ = nullptr;
    Variant variant_;
};

}  // namespace teztest

#endif

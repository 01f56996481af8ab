// The private test environment and the simulated emulator harness: start,
// control, request log and fault injection.
#include "sim_harness.h"

#include "wire.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace teztest {
namespace {

// Gives each test a directory, registry file and socket path of its own, and runs the emulator
// there as a child process. SimEmulator steers that child with text commands over a control
// connection, while SimClient sends function calls over a separate connection and HllapiLibrary
// makes them through the loaded client library. TestEnv has to come first and live longest,
// because it sets the environment variables and removes the directory at the end. Failures of the
// harness itself are thrown as runtime_error, whereas return codes of the emulator's functions are
// handed back to the test.
std::string RuntimeDir() {
    const char* dir = std::getenv("TEZ_RUNTIME_DIR");
    if (dir == nullptr || *dir == '\0') throw std::runtime_error("TEZ_RUNTIME_DIR is not set");
    return dir;
}

// Puts a backslash before each backslash and quote, so C:\x is written as C:\\x and a quote in the
// data cannot end the string early.
std::string EscapeRegistry(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Ignores case, so setting a key or value again in other capitals changes the existing entry and
// adds no second one.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes digits and lower-case a to f only: '4' and '1' give 4 * 16 + 1 = 65.
uint32_t HexByte(char hi, char lo) {
    auto v = [](char c) { return static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    return v(hi) * 16 + v(lo);
}

std::string Unhex(const std::string& h) {
    std::string out;
    // A lone dash stands for empty data. It keeps the field present in a log line, where the >>
    // operator would otherwise skip to the next one.
    if (h == "-") return out;
    // Works in pairs, so 4142 becomes AB and a single digit left at the end is ignored.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<char>(HexByte(h[i], h[i + 1])));
    return out;
}

tezsim::Variant WireVariant(Variant v) {
    return v == Variant::Pcm ? tezsim::Variant::Pcm : tezsim::Variant::Non;
}

// Gives several environments in one process different table names; atomic, so that threads cannot
// draw the same number.
std::atomic<int> g_envCounter{0};

}  // namespace

// ------------------------------------------------------------ TestEnv

TestEnv::TestEnv() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/teztest-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
    // the real directory name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    registry_ = Path("registry.reg");
    socket_ = Path("tezsim.sock");
    // The test launcher names the table before the library is loaded into
    // the process; a fixture keeps that name, so the process meets one table.
    const char* launcherTable = std::getenv("TEZ_SESSION_TABLE");
    // Without a name from the launcher the first environment of process 123 gets /teztest-123-1
    // and the next /teztest-123-2.
    table_ = launcherTable != nullptr && *launcherTable != '\0'
                 ? std::string(launcherTable)
                 : "/teztest-" + std::to_string(::getpid()) + "-" + std::to_string(++g_envCounter);
    for (const auto& [name, value] :
         {std::pair<const char*, const std::string&>{"TEZ_REGISTRY", registry_},
          {"TEZ_SESSION_TABLE", table_},
          {"TEZSIM_SOCKET", socket_}}) {
        const char* old = std::getenv(name);
        // Copies the old value before setenv can make the pointer invalid. The flag keeps a
        // variable that was unset apart from one that was empty, so the destructor can restore
        // either.
        savedEnv_[name] = {old != nullptr, old != nullptr ? old : ""};
        ::setenv(name, value.c_str(), 1);
    }
}

TestEnv::~TestEnv() {
    for (const auto& [name, saved] : savedEnv_) {
        if (saved.first) ::setenv(name.c_str(), saved.second.c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// Finds or adds the key, then the value within it, and rewrites the whole file at once. Keys and
// values keep the order in which they were first set.
void TestEnv::SetRegistryValue(const std::string& key, const std::string& name,
                               const std::string& data) {
    auto k = std::find_if(keys_.begin(), keys_.end(),
                          [&](const auto& e) { return SameText(e.first, key); });
    if (k == keys_.end()) k = keys_.insert(keys_.end(), {key, {}});
    auto v = std::find_if(k->second.begin(), k->second.end(),
                          [&](const auto& e) { return SameText(e.first, name); });
    if (v == k->second.end()) k->second.emplace_back(name, data);
    else v->second = data;
    FlushRegistry();
}

// A key or value that is not there is no error. The key's heading stays in the file even when its
// last value is gone.
void TestEnv::RemoveRegistryValue(const std::string& key, const std::string& name) {
    for (auto& [k, values] : keys_)
        if (SameText(k, key))
            std::erase_if(values, [&](const auto& e) { return SameText(e.first, name); });
    FlushRegistry();
}

void TestEnv::FlushRegistry() const {
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    for (const auto& [key, values] : keys_) {
        // Callers pass the key without its root, which is added here. Unlike names and data, the
        // key is written without escaping.
        text += "[HKEY_LOCAL_MACHINE\\" + key + "]\n";
        for (const auto& [name, data] : values)
            text += "\"" + EscapeRegistry(name) + "\"=\"" + EscapeRegistry(data) + "\"\n";
        text += "\n";
    }
    WriteRegistryFile(text);
}

// Text passed in directly is not entered in keys_, so the next set or remove replaces it with the
// stored values.
void TestEnv::WriteRegistryFile(const std::string& text) const {
    // Written beside and renamed, so a reader never sees half a file.
    const std::string tmp = registry_ + ".tmp";
    {
        // The inner block closes the stream, and so writes out its buffer, before the rename puts
        // the file in place.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::filesystem::rename(tmp, registry_);
}

// An existing file of that name is overwritten, so a second emulator in the same environment
// replaces the scenario file of the first.
std::string TestEnv::WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out << text;
    return Path(name);
}

// ------------------------------------------------------------ SimEmulator

SimEmulator::SimEmulator(const TestEnv& env, const std::string& scenario)
    : socket_(env.SocketPath()) {
    const std::string exe = RuntimeDir() + "/tezsim";
    const std::string scenarioPath = env.WriteFile("scenario.scn", scenario);
    const std::string logPath = env.Path("tezsim.out");
    // The paths are built before the fork, so the child has only system calls left to make before
    // it becomes the emulator.
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Sends the child's output to a file, from which the errors below quote. If the file
        // cannot be opened, the child runs on with the inherited output.
        int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execl(exe.c_str(), exe.c_str(), "--control", "--socket", socket_.c_str(),
                scenarioPath.c_str(), nullptr);
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string reply;
    // The ping fails until the emulator listens on its socket, so the loop tries again every 10 ms
    // for up to 20 seconds.
    while (!TryCommand("ping", reply)) {
        int status = 0;
        // The child has already ended, for instance because it refused the scenario. This call
        // also reaps it, and its output becomes the exception text that the tests search.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("tezsim did not start: " + ReadFile(logPath));
        }
        // The destructor does not run when a constructor throws, so a child that hangs must be
        // killed and reaped here.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            throw std::runtime_error("tezsim did not answer: " + ReadFile(logPath));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

SimEmulator::~SimEmulator() {
    if (pid_ <= 0) return;
    std::string reply;
    TryCommand("quit", reply);
    if (control_ >= 0) ::close(control_);
    // Waits 500 times 10 ms, about five seconds, for the emulator to quit by itself before it is
    // killed. Either way the child is reaped and leaves no zombie.
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool SimEmulator::TryCommand(const std::string& text, std::string& reply) const {
    // One control connection serves all callers; the lock keeps a request and its answer together
    // when several threads send commands.
    std::lock_guard lock(mutex_);
    // Connects on first use and keeps the connection for later commands.
    if (control_ < 0) control_ = tezsim::ConnectSocket(socket_);
    if (control_ < 0) return false;
    tezsim::Request request;
    request.kind = tezsim::Kind::Control;
    request.pid = static_cast<uint32_t>(::getpid());
    request.data = text;
    tezsim::Answer answer;
    if (!tezsim::SendRequest(control_, request) || !tezsim::ReadAnswer(control_, answer)) {
        ::close(control_);
        // Marks the connection as gone so that the next command opens a new one. The start loop
        // relies on this while the emulator is not ready.
        control_ = -1;
        return false;
    }
    reply = answer.data;
    // A refused command also gives false, but then reply holds the emulator's message; after a
    // lost connection reply is left as it was.
    return answer.rc == 0;
}

std::string SimEmulator::Command(const std::string& text) const {
    std::string reply;
    // Only the first line of the command goes into the error, so a failed load does not repeat the
    // whole scenario.
    if (!TryCommand(text, reply))
        throw std::runtime_error("tezsim command \"" + text.substr(0, text.find('\n')) +
                                 "\" failed: " + reply);
    return reply;
}

std::vector<SimRequest> SimEmulator::Requests() const {
    std::vector<SimRequest> out;
    std::istringstream in(Command("log"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        SimRequest r;
        int injected = 0;
        std::string dataIn, dataOut;
        // Each log line holds eleven fields separated by blanks, and they must be read in exactly
        // this order. The two data fields come as hex, so blanks and line breaks in the data
        // cannot split a line.
        f >> r.seq >> r.connection >> r.pid >> r.function >> r.lengthIn >> r.rcIn >> r.lengthOut >>
            r.rcOut >> injected >> dataIn >> dataOut;
        r.injected = injected != 0;
        r.dataIn = Unhex(dataIn);
        r.dataOut = Unhex(dataOut);
        out.push_back(r);
    }
    return out;
}

// Fetches the whole log and drops the other functions' entries; the rest stay in order.
std::vector<SimRequest> SimEmulator::Requests(uint32_t function) const {
    std::vector<SimRequest> all = Requests();
    std::erase_if(all, [&](const SimRequest& r) { return r.function != function; });
    return all;
}

void SimEmulator::ClearLog() { Command("clearlog"); }

// The numbers are sent in the order of the parameters, so FailCall(1, 1, 11, 2) becomes "fail 1 1
// 11 2".
void SimEmulator::FailCall(uint32_t function, uint32_t nth, uint32_t code, uint32_t count) {
    Command("fail " + std::to_string(function) + " " + std::to_string(nth) + " " +
            std::to_string(code) + " " + std::to_string(count));
}

void SimEmulator::ClearFaults() { Command("clearfaults"); }

void SimEmulator::SetLatency(uint32_t function, int ms) {
    Command("latency " + std::to_string(function) + " " + std::to_string(ms));
}

// The line break separates the command word from the scenario, which itself runs over several
// lines.
void SimEmulator::Load(const std::string& scenarioText) { Command("load\n" + scenarioText); }
void SimEmulator::ShowSession(char letter) { Command(std::string("show ") + letter); }
void SimEmulator::SetScreen(char letter, const std::string& screen) {
    Command(std::string("screen ") + letter + " " + screen);
}
void SimEmulator::TypeKeys(char letter, const std::string& keys) {
    Command(std::string("type ") + letter + " " + keys);
}
std::string SimEmulator::ScreenText(char letter) const {
    return Command(std::string("text ") + letter);
}
std::string SimEmulator::State(char letter) const {
    return Command(std::string("state ") + letter);
}

// The bytes arrive as hex text, because they need not be printable, and are decoded before they
// are returned.
std::vector<uint8_t> SimEmulator::Oia(char letter) const {
    std::string bytes = Unhex(Command(std::string("oia ") + letter));
    return {bytes.begin(), bytes.end()};
}

// The directory is a macro joined to the file name at compile time, so the build must define it as
// a quoted string.
std::string SimEmulator::DemoScenarioPath() { return TEZSIM_SCENARIO_DIR "/demo.scn"; }

// ------------------------------------------------------------ SimClient

SimClient::SimClient(const std::string& socketPath, Variant variant)
    : fd_(tezsim::ConnectSocket(socketPath)), variant_(variant) {
    if (fd_ < 0) throw std::runtime_error("cannot connect to " + socketPath);
}

SimClient::~SimClient() {
    if (fd_ >= 0) ::close(fd_);
}

// Sends one request and blocks until its answer arrives. The length is sent as given and need not
// match the size of data, which lets tests state wrong lengths. An error code from the emulator is
// a normal result; only a broken connection throws. There is no lock, so threads should not share
// a client.
SimClient::Result SimClient::Call(uint32_t function, const std::string& data, uint32_t length,
                                  uint32_t rc) {
    tezsim::Request request;
    request.variant = WireVariant(variant_);
    request.pid = static_cast<uint32_t>(::getpid());
    request.function = function;
    request.length = length;
    request.rc = rc;
    request.data = data;
    tezsim::Answer answer;
    if (!tezsim::SendRequest(fd_, request) || !tezsim::ReadAnswer(fd_, answer))
        throw std::runtime_error("lost the emulator connection");
    return Result{answer.length, answer.rc, answer.data};
}

// ------------------------------------------------------------ HllapiLibrary

HllapiLibrary::HllapiLibrary(Variant variant) : variant_(variant) {
    const std::string path =
        RuntimeDir() + (variant == Variant::Pcm ? "/libtezsim-pcm.so" : "/libtezsim-non.so");
    // RTLD_LOCAL keeps the entry points, which have the same names in both variants' libraries,
    // out of the global scope. Symbol looks them up through this handle.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
}

HllapiLibrary::~HllapiLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

void* HllapiLibrary::Symbol(const char* name) const { return ::dlsym(handle_, name); }

// length and rc are passed in and overwritten with the answer. The library gets only a pointer to
// data, so the buffer must be large enough for whatever the function writes back.
void HllapiLibrary::Call(uint32_t function, char* data, uint32_t& length, uint32_t& rc,
                         bool winHllapi) {
    void* entry = Symbol(winHllapi ? "WinHLLAPI" : "hllapi");
    if (entry == nullptr) throw std::runtime_error("entry point missing");
    // The variants share entry names but not parameter widths: Pcm takes pointers to 32-bit values
    // and Non to 16-bit values. A call with the wrong type would read and write the wrong number
    // of bytes.
    if (variant_ == Variant::Pcm) {
        using Fn = void (*)(uint32_t*, char*, uint32_t*, uint32_t*);
        uint32_t f = function;
        reinterpret_cast<Fn>(entry)(&f, data, &length, &rc);
    } else {
        using Fn = void (*)(uint16_t*, char*, uint16_t*, uint16_t*);
        uint16_t f = static_cast<uint16_t>(function);
        // The library works on 16-bit copies, which are widened back afterwards. Larger values
        // lose their upper bits: a length of 70000 would arrive as 4464.
        uint16_t l = static_cast<uint16_t>(length), r = static_cast<uint16_t>(rc);
        reinterpret_cast<Fn>(entry)(&f, data, &l, &r);
        length = l;
        rc = r;
    }
}

// Turns an exception from body into a message on stderr and exit code 1. Only types derived from
// std::exception are caught; others pass through.
int RunMain(const char* program, int (*body)(int, char**), int argc, char** argv) {
    try {
        return body(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
}

}  // namespace teztest

// The emulator: its host sessions, the HLLAPI state of each client
// connection, the request log, injected faults and latencies, and the
// control commands of tests.  Thread-safe: one thread per connection.
#ifndef TEZSIM_EMULATOR_H
#define TEZSIM_EMULATOR_H

#include "../wire.h"
#include "scenario.h"
#include "session.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tezsim {

class Emulator {
public:
    // The request log keeps the most recent requests: at most kLogEntries
    // of them and kLogBytes of their data in and out.
    static constexpr size_t kLogEntries = 10000;
    static constexpr size_t kLogBytes = 32u << 20;
    // Longest latency a control command may set.
    static constexpr uint32_t kMaxLatencyMs = 60000;
    // An injected fault for this function number matches every function.
    static constexpr uint32_t kAnyFunction = 0;

    // waits = false answers at once: no injected latency and no TWAIT /
    // LWAIT wait (for fuzzing the emulator in one process).
    explicit Emulator(Scenario scenario, bool waits = true);

    int OpenConnection();
    void CloseConnection(int id);

    // One HLLAPI request of a connection (waits for the injected latency
    // and for TWAIT/LWAIT waits outside the lock, calling stillWorking
    // about every kStillWorkingMs meanwhile).
    Answer Hllapi(int connection, const Request& request,
                  const std::function<void()>& stillWorking = {});

    // Who sends a control command.  Every client may ask what its session
    // windows need ("ping", "windows", "keys L KEYS": the user's keys in a
    // session window); the commands of tests need Full.
    enum class Access { Client, Full };
    // One control command; sets quit for "quit".  A command the access
    // does not allow is refused and changes nothing.
    Answer Control(const std::string& command, bool& quit, Access access = Access::Full);

    // Applies what the sessions' emulators write as it comes, not at the
    // next request (a b3270 session then reads the buffer after a host
    // write while the application waits between its polls).  Runs until
    // the process ends; the emulator must outlive it.
    [[noreturn]] void WatchSessions();

private:
    struct Notification {
        char mode = 'B';
        uint64_t ps = 0, oia = 0;
    };
    struct Intercept {
        char option = 'L';
        std::deque<std::string> keys;  // intercepted keystrokes for Get Key
    };
    struct Connection {
        uint32_t pid = 0;
        char connected = 0;
        char reserved = 0;      // session reserved against the user's keys
        char attributes = 'N';  // ATTRB 'A', NOATTRB 'N', NULLATTRB '0'
        char wait = 'T';        // TWAIT, LWAIT, NWAIT
        std::map<char, Notification> notifications;
        std::map<char, Intercept> intercepts;
        std::vector<char> windowServices;  // sessions connected for window services
    };
    struct Fault {
        uint32_t function;
        uint32_t skip;  // calls to let through first
        uint32_t code;
        uint32_t count;  // 0: every call from then on
    };
    struct LogEntry {
        uint64_t seq;
        int connection;
        uint32_t pid;
        Request in;
        Answer out;
        bool injected;
    };
    struct PendingKeys {
        char session;
        Clock::time_point at;
        std::string keys;
    };

    using Handler = Answer (Emulator::*)(Connection&, const Request&);
    static Handler HandlerFor(uint32_t function);

    void Advance();
    HostSession* Find(char letter);
    HostSession* Target(Connection& c, char letter);
    bool Listed(const HostSession& s) const;
    std::optional<uint32_t> InjectedCode(uint32_t function);
    void Log(int connection, const Request& in, const Answer& out, bool injected);
    void DeliverUserKeys(HostSession& s, const std::string& keys);
    Answer WaitForKeyboard(int connection, const Request& request,
                           const std::function<void()>& stillWorking);

    Answer Connect(Connection&, const Request&);
    Answer Disconnect(Connection&, const Request&);
    Answer SendKey(Connection&, const Request&);
    Answer Wait(Connection&, const Request&);
    Answer CopyPs(Connection&, const Request&);
    Answer QueryCursor(Connection&, const Request&);
    Answer CopyPsToString(Connection&, const Request&);
    Answer SetSessionParameters(Connection&, const Request&);
    Answer QuerySessions(Connection&, const Request&);
    Answer Reserve(Connection&, const Request&);
    Answer Release(Connection&, const Request&);
    Answer CopyOia(Connection&, const Request&);
    Answer CopyStringToPs(Connection&, const Request&);
    Answer ResetSystem(Connection&, const Request&);
    Answer QuerySessionStatus(Connection&, const Request&);
    Answer StartHostNotification(Connection&, const Request&);
    Answer QueryHostUpdate(Connection&, const Request&);
    Answer StopHostNotification(Connection&, const Request&);
    Answer FindFieldPosition(Connection&, const Request&);
    Answer FindFieldLength(Connection&, const Request&);
    Answer SetCursor(Connection&, const Request&);
    Answer StartKeystrokeIntercept(Connection&, const Request&);
    Answer GetKey(Connection&, const Request&);
    Answer PostInterceptStatus(Connection&, const Request&);
    Answer StopKeystrokeIntercept(Connection&, const Request&);
    Answer ConnectWindowServices(Connection&, const Request&);
    Answer DisconnectWindowServices(Connection&, const Request&);
    Answer WindowStatus(Connection&, const Request&);
    Answer ChangeWindowName(Connection&, const Request&);
    Answer WindowHandle(Connection&, const Request&);
    Answer OpenSessionWindow(Connection&, const Request&);
    Answer SessionWindowHandle(Connection&, const Request&);
    Answer Unsupported(Connection&, const Request&);

    std::string CopyCells(const Connection& c, const HostSession& s, int from, int count) const;

    std::mutex mutex_;
    Scenario scenario_;
    std::vector<std::unique_ptr<HostSession>> sessions_;
    std::map<int, Connection> connections_;
    int nextConnection_ = 1;
    uint64_t served_ = 0;
    std::vector<Fault> faults_;
    std::map<uint32_t, int> latency_;  // function (0 = all) -> ms
    std::deque<LogEntry> log_;
    size_t logBytes_ = 0;
    uint64_t seq_ = 0;
    bool waits_ = true;
    std::vector<char> shown_;  // sessions made visible by "show"
    std::vector<PendingKeys> userKeys_;
};

}  // namespace tezsim

#endif

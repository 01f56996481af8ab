// The simulator's one module of operating-system calls for processes and
// sockets: child processes with pipes on their standard input and output,
// loopback (or given) TCP listeners and connections, the emulator's UNIX
// socket in its private folder, accepting clients within the process's
// limits, and reads and writes whose every wait is bounded.
#ifndef TEZSIM_SYSIO_H
#define TEZSIM_SYSIO_H

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tezsim::sysio {

// Result of a bounded read.
enum class ReadResult { Data, Timeout, Closed };

// Reads what is there (at most `max` bytes) into `out` (appending), waiting
// at most `timeoutMs` for the first byte; 0 polls.
ReadResult ReadSome(int fd, std::string& out, int timeoutMs, size_t max = 65536);
// Writes all of `data`, waiting at most `timeoutMs` in all; false on error,
// a closed peer or when the time is up.
bool WriteAll(int fd, const std::string& data, int timeoutMs);
void CloseFd(int fd);
// Waits at most `timeoutMs` until one of `fds` is readable (or closed);
// false on time-out.
bool WaitReadable(const std::vector<int>& fds, int timeoutMs);

// A child process with its standard input and output on pipes (standard
// error goes to /dev/null unless `keepStderr`).
struct Child {
    pid_t pid = -1;
    int in = -1;   // we write: the child's standard input
    int out = -1;  // we read: the child's standard output
};
// Starts `argv[0]` (searched along PATH) with the arguments; pid -1 and
// the reason in `error` when it cannot start.  The child makes its files
// and sockets for this user alone (file mode mask 077).
Child Spawn(const std::vector<std::string>& argv, std::string& error, bool keepStderr = false);
// True while the child runs (reaps it when it has ended).
bool Running(Child& child);
// Closes the pipes, ends the child (SIGTERM, after `graceMs` SIGKILL) and
// reaps it.
void Stop(Child& child, int graceMs = 500);
// Finds a program along PATH; empty when absent.
std::string FindProgram(const std::string& name);

// "ADDR:PORT" or "PORT" (then 127.0.0.1); port 0 picks a free one.  The
// listening socket, or -1 with the reason; `boundPort` gets the port.
int ListenTcp(const std::string& where, int& boundPort, std::string& error);
// Waits at most `timeoutMs` for a client; -1 on time-out or error.  A
// client that would pass the process's descriptor limit is accepted on a
// descriptor kept in reserve and closed at once (noted on standard error),
// so a full table neither leaves it waiting nor makes the caller spin.
int AcceptClient(int listener, int timeoutMs);
// Starts a thread for a client; when the system has no thread to give,
// closes the client's descriptor, notes it on standard error and returns
// false.
template <class F>
bool StartClientThread(int fd, F&& serve);
void RefuseClient(int fd, const char* why);

// Listens on a UNIX socket at `path` for one user, or with `group` for the
// members of group `gid`.  The socket's folder is made when missing (0700,
// or 2770 of the group) and must be the user's, closed to others (and to
// its group unless that is the sharing group); the socket is 0600 (0660).
// An existing file at `path` is replaced only when it is a socket of this
// user that nobody listens on.  -1 with the reason in `error`.
int ListenUnix(const std::string& path, bool group, gid_t gid, std::string& error);
// Connects to host:port within `timeoutMs`; -1 on failure.
int ConnectTcp(const std::string& host, int port, int timeoutMs);
// Connects to the UNIX socket a child process of ours listens on at `path`
// (a socket of this user that only this user may use, served by process
// `pid`), and removes the path, so no one else connects and nothing is
// left behind; -1 when any of that does not hold (a path of this user's
// is removed all the same).
int ConnectChildSocket(const std::string& path, pid_t pid);
// Removes `path` when it is a socket of this user.
void RemoveOwnSocket(const std::string& path);
// Writes `data` as the file `path`, readable and writable by its owner only:
// into a new file beside it, then renamed over it (a link or another
// user's file at `path` is replaced, never written through).  False with
// the reason in `error`.
bool WritePrivateFile(const std::string& path, const std::string& data, std::string& error);

// Ignores SIGPIPE for the process (a peer that went away is a write error).
void IgnoreBrokenPipes();

template <class F>
bool StartClientThread(int fd, F&& serve) {
    try {
        std::thread(std::forward<F>(serve)).detach();
        return true;
    } catch (const std::system_error&) {
        RefuseClient(fd, "no thread to serve it");
        return false;
    }
}

}  // namespace tezsim::sysio

#endif

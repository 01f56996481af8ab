// The simulator's one module of operating-system calls for processes and
// TCP sockets: child processes with pipes on their standard input and
// output, loopback (or given) TCP listeners and connections, and reads
// and writes whose every wait is bounded.
#ifndef TEZSIM_SYSIO_H
#define TEZSIM_SYSIO_H

#include <cstddef>
#include <string>
#include <sys/types.h>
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

// A child process with its standard input and output on pipes (standard
// error goes to /dev/null unless `keepStderr`).
struct Child {
    pid_t pid = -1;
    int in = -1;   // we write: the child's standard input
    int out = -1;  // we read: the child's standard output
};
// Starts `argv[0]` (searched along PATH) with the arguments; pid -1 and
// the reason in `error` when it cannot start.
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
// Waits at most `timeoutMs` for a client; -1 on time-out or error.
int AcceptClient(int listener, int timeoutMs);
// Connects to host:port within `timeoutMs`; -1 on failure.
int ConnectTcp(const std::string& host, int port, int timeoutMs);
// Writes `data` as the file `path`, readable and writable by its owner only:
// into a new file beside it, then renamed over it (a link or another
// user's file at `path` is replaced, never written through).  False with
// the reason in `error`.
bool WritePrivateFile(const std::string& path, const std::string& data, std::string& error);

// Ignores SIGPIPE for the process (a peer that went away is a write error).
void IgnoreBrokenPipes();

}  // namespace tezsim::sysio

#endif

// Internal to the simulator: a poll(2) that looks again without sleeping for
// a moment before it sleeps, for the emulator, its client libraries and
// tezhost.
#ifndef TEZSIM_POLL_BRIEFLY_H
#define TEZSIM_POLL_BRIEFLY_H

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sched.h>

namespace tezsim {

// How long a wait looks without sleeping.  A process asleep in poll wakes
// some tens to hundreds of microseconds after its peer wrote (on a virtual
// machine far longer than the peer took to answer); the emulator's peers
// (a client library, b3270, the emulator's own threads) mostly answer
// within this.
inline constexpr std::chrono::microseconds kLookWithoutSleep{250};

// poll(2) on `fds`, waiting at most timeoutMs (-1: without bound): first
// looks again and again for `look`, letting any other runnable thread have
// the processor in between, then sleeps for the time given.  An
// interrupted poll is taken again.
inline int PollBriefly(pollfd* fds, nfds_t count, int timeoutMs,
                       std::chrono::microseconds look = kLookWithoutSleep) {
    if (timeoutMs != 0) {
        const auto until = std::chrono::steady_clock::now() + look;
        do {
            const int n = ::poll(fds, count, 0);
            if (n > 0 || (n < 0 && errno != EINTR)) return n;
            ::sched_yield();
        } while (std::chrono::steady_clock::now() < until);
    }
    int n;
    do n = ::poll(fds, count, timeoutMs);
    while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace tezsim

#endif  // TEZSIM_POLL_BRIEFLY_H

// Clocks and the process id.
#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "tez/platform.h"

namespace {

// Reads the system clocks and the process id, and turns a timespec into local calendar fields.
// Both tick functions share one conversion to milliseconds, while the calendar path sends the
// seconds through localtime_r and takes the milliseconds from the nanosecond part, since struct tm
// has no such field. The one piece of state is the cached process id, where 0 means it has yet to
// be asked for.
PlatTime BrokenDown(const struct tm& t, long nanoseconds) {
    PlatTime out{};
    out.year = static_cast<uint16_t>(t.tm_year + 1900);
    out.month = static_cast<uint16_t>(t.tm_mon + 1);
    out.day = static_cast<uint16_t>(t.tm_mday);
    out.hour = static_cast<uint16_t>(t.tm_hour);
    out.minute = static_cast<uint16_t>(t.tm_min);
    out.second = static_cast<uint16_t>(t.tm_sec);
    out.milliseconds = static_cast<uint16_t>(nanoseconds / 1000000);
    out.dayOfWeek = static_cast<uint16_t>(t.tm_wday);
    return out;
}

// The process id, asked of the system once per process: every session gate
// compares it.  A child made by fork asks again.
std::atomic<uint32_t> g_processId{0};

void ForgetProcessId() { g_processId.store(0, std::memory_order_relaxed); }

// Initialising this constant registers the handler. It runs in the child before fork returns
// there, so the child's next PlatProcessId finds 0 and does not give the parent's id.
[[maybe_unused]] const int kGForkHandler = pthread_atfork(nullptr, nullptr, &ForgetProcessId);

}  // namespace

namespace tezplat {

PlatTime LocalTimeOf(const struct timespec& when) {
    struct tm t {};
    const time_t seconds = when.tv_sec;
    localtime_r(&seconds, &t);
    return BrokenDown(t, when.tv_nsec);
}

}  // namespace tezplat

extern "C" {

namespace {

// Milliseconds of a clock, in 32 bits that wrap.
uint32_t TicksOf(clockid_t clock) {
    struct timespec now {};
    clock_gettime(clock, &now);
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Wraps after 2^32 ms, about 49.7 days, so only an unsigned difference of two ticks holds
    // across the wrap.
    return static_cast<uint32_t>(ms);
}

}  // namespace

uint32_t PlatTickCount(void) { return TicksOf(CLOCK_MONOTONIC); }

uint32_t PlatTickCountCoarse(void) { return TicksOf(CLOCK_MONOTONIC_COARSE); }

uint32_t PlatProcessId(void) {
    uint32_t id = g_processId.load(std::memory_order_relaxed);
    if (id == 0) {
        id = static_cast<uint32_t>(getpid());
        // Threads that race here store the same value, so relaxed order is enough.
        g_processId.store(id, std::memory_order_relaxed);
    }
    return id;
}

void PlatSleep(uint32_t milliseconds) {
    struct timespec left {};
    left.tv_sec = static_cast<time_t>(milliseconds / 1000u);
    left.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
    // nanosleep writes the unslept time back into left, so a signal resumes the rest and does not
    // restart the whole wait.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

void PlatLocalTime(PlatTime* now) {
    if (now == nullptr) return;
    struct timespec when {};
    clock_gettime(CLOCK_REALTIME, &when);
    *now = tezplat::LocalTimeOf(when);
}

}  // extern "C"

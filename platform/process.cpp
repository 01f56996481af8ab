// Other processes: whether one still runs and since when, so that the
// library can tell a live owner of a session from a dead one whose process
// id the system has given to a new process.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "tez/platform.h"

namespace tezplat {
namespace {

// Reads /proc/<pid>/stat: its state letter and start time (field 22,
// clock ticks after boot).  False when the file cannot be read.
bool ReadStat(pid_t pid, char& state, uint64_t& start) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) return false;
    char line[1024];
    const size_t n = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[n] = '\0';
    // The command name in parentheses may hold blanks and parentheses: the
    // fields go on after the last ')'.
    const char* rest = std::strrchr(line, ')');
    if (rest == nullptr) return false;
    ++rest;
    int field = 2;
    const char* p = rest;
    while (*p != '\0' && field < 22) {
        while (*p == ' ') ++p;
        ++field;
        if (field == 3) state = *p;
        if (field == 22) break;
        while (*p != '\0' && *p != ' ') ++p;
    }
    if (field != 22) return false;
    char* end = nullptr;
    start = std::strtoull(p, &end, 10);
    return end != p;
}

}  // namespace
}  // namespace tezplat

using namespace tezplat;

extern "C" {

uint32_t PlatProcessStartTime(uint32_t process, uint64_t* startTime) {
    if (startTime != nullptr) *startTime = 0;
    if (process == 0 || process > static_cast<uint32_t>(INT_MAX) || startTime == nullptr)
        return Fail(PLAT_ERROR_INVALID_PARAMETER);
    const auto pid = static_cast<pid_t>(process);
    // A process of another user answers EPERM: it runs.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return Fail(PLAT_ERROR_INVALID_PARAMETER);
    char state = '\0';
    uint64_t start = 0;
    // Hidden from /proc (another user's process with hidepid): it runs,
    // since when is not known.
    if (!ReadStat(pid, state, start)) return PLAT_ERROR_SUCCESS;
    // A process that has ended but is not yet reaped holds nothing.
    if (state == 'Z' || state == 'X') return Fail(PLAT_ERROR_INVALID_PARAMETER);
    *startTime = start;
    return PLAT_ERROR_SUCCESS;
}

uint32_t PlatUserId(void) { return static_cast<uint32_t>(::geteuid()); }

}  // extern "C"

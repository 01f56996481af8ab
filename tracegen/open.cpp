// The files of a translation.
#include "open.h"

namespace teztrc {

// Opens the trace and the report through the platform layer, and supplies the error text and
// creation time that go with them.
uint32_t OpenTrace(const char* path) {
    return PlatFileOpen(path, PLAT_GENERIC_READ, PLAT_FILE_SHARE_READ, PLAT_OPEN_EXISTING, 0);
}

uint32_t OpenReport(const char* path) {
    return PlatFileOpen(path, PLAT_GENERIC_READ | PLAT_GENERIC_WRITE, PLAT_FILE_SHARE_READ,
                        PLAT_OPEN_ALWAYS, 0);
}

std::string LastErrorText() {
    char reason[512];
    PlatErrorText(PlatLastError(), reason, sizeof reason);
    return reason;
}

// A PlatFileStat result other than 0 leads to the current local time.
PlatTime CreationTime(const char* path) {
    PlatFileInfo info{};
    if (PlatFileStat(path, &info) == 0) return info.creation;
    PlatTime now{};
    PlatLocalTime(&now);
    return now;
}

}  // namespace teztrc

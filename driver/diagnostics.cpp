// The diagnostics text: the search path and, for TEZ32 and TEZcom32, the
// file each was loaded from with its size and last-write time.  TEZ_Trace
// writes it into every trace as it starts.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver.h"
#include "tez/platform.h"

namespace tezcom {
namespace {

// The working area; a longer text is cut.
constexpr size_t kWorkArea = 1200;
// The PATH value is cut here, so that the two file blocks keep their room
// in the 1000 bytes a trace takes.
constexpr uint32_t kPathValueLimit = 512;

class WorkText {
public:
    __attribute__((format(printf, 2, 3))) void Append(const char* format, ...) {
        const size_t room = sizeof text_ - length_;
        if (room <= 1) return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text_ + length_, room, format, args);
        va_end(args);
        if (n > 0) length_ += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
    }
    const char* Data() const { return text_; }
    size_t Length() const { return length_; }

private:
    char text_[kWorkArea] = {};
    size_t length_ = 0;
};

void AppendPathLine(WorkText& text) {
    char path[kPathValueLimit + 1];
    if (PlatGetEnv("PATH", path, sizeof path) == 0)
        text.Append("Current Path: \r\n    %s\r\n", path);
    else text.Append("Current Path: %s\r\n", "Unavailable");
}

// "Wed Apr 16, 1997 at 14:59pm": asctime's weekday, month and day, the
// year, and the time in 24-hour form followed by am or pm.
void DateText(const PlatTime& t, char (&out)[40]) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* day = t.dayOfWeek < 7 ? kDays[t.dayOfWeek] : "???";
    const char* month = t.month >= 1 && t.month <= 12 ? kMonths[t.month - 1] : "???";
    std::snprintf(out, sizeof out, "%.3s %.3s%3d, %d at %02d:%02d%s", day, month, t.day, t.year,
                  t.hour, t.minute, t.hour < 12 ? "am" : "pm");
}

// The block of one library, found from an address inside it.
void AppendModule(WorkText& text, const char* name, const void* address) {
    char path[1024];
    if (PlatModulePath(address, path, sizeof path) != 0) {
        text.Append("%s: SearchPath failed!\r\n", name);
        return;
    }
    PlatFileInfo info{};
    const uint32_t error = PlatFileStat(path, &info);
    if (error == PLAT_ERROR_FILE_NOT_FOUND || error == PLAT_ERROR_PATH_NOT_FOUND) {
        // The file it was loaded from is no longer there.
        text.Append("%s: File not found.\r\n", name);
        return;
    }
    if (error != 0) {
        MsgBox("FindFirstFile failed!", "TEZAPI: RetrieveDllPath", PLAT_MB_ICONINFORMATION);
        return;
    }
    char date[40];
    DateText(info.lastWrite, date);
    text.Append("%s:\r\n   Last Modified on %s; Size %d; %s\r\n", name, date,
                static_cast<int>(static_cast<int32_t>(info.size)), path);
}

template <class F>
const void* AddressOf(F* function) {
    return reinterpret_cast<const void*>(function);
}

}  // namespace
}  // namespace tezcom

using namespace tezcom;

extern "C" TEZAPI int16_t COMM_DetailedInfo(char* buffer, uint16_t size) {
    if (buffer == nullptr && size != 0) return TEZ_ERR_NULL_ARGUMENT;
    WorkText text;
    AppendPathLine(text);
    AppendModule(text, "TEZ32", AddressOf(&Get_Registry));
    AppendModule(text, "TEZCOM32", AddressOf(&COMM_DetailedInfo));
    const size_t n = text.Length() < size ? text.Length() : size;
    std::memcpy(buffer, text.Data(), n);
    if (n < size) std::memset(buffer + n, 0, size - n);
    return static_cast<int16_t>(n);
}

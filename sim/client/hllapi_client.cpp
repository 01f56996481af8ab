// HLLAPI client library of the simulated emulator: the vendor library an
// application (the TEZ driver) loads.  Each request is forwarded to the
// emulator process over its UNIX socket ($TEZSIM_SOCKET), connecting on the
// first call; one connection per process is one HLLAPI application.
// A socket of another user, or one another user's process listens on, is
// refused with a message box; an emulator silent for kSilenceLimitMs (no
// answer and no "still working" frame) is taken as gone: the call answers
// 9 and the next one connects again.
//
// Built twice: libtezsim-pcm.so (enhanced interface: 32-bit parameter
// words, 16-byte session entries) and libtezsim-non.so (standard interface:
// 16-bit words, 12-byte entries), selected by TEZSIM_VARIANT_NON.
//
// Both entry names take the four parameters by address in the variant's
// width: hllapi(func*, data, length*, rc*) as EHLLAPI publishes it, and
// WinHLLAPI with the same by-address convention (the WinHLLAPI
// publication passes the function word by address as well: LPWORD).
#include "../wire.h"
#include "session_windows.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

#ifdef TEZSIM_VARIANT_NON
using Word = uint16_t;
constexpr tezsim::Variant kVariant = tezsim::Variant::Non;
#else
using Word = uint32_t;
constexpr tezsim::Variant kVariant = tezsim::Variant::Pcm;
#endif

constexpr Word kSystemError = HLLAPI_RC_SYSTEM_ERROR;

class Link {
public:
    // Sends one request; false when the emulator cannot be reached.
    bool Call(tezsim::Request& request, tezsim::Answer& answer) {
        std::lock_guard lock(mutex_);
        if (!EnsureConnected()) return false;
        request.pid = static_cast<uint32_t>(pid_);
        if (tezsim::SendRequest(fd_, request, tezsim::kSilenceLimitMs) &&
            tezsim::ReadAnswer(fd_, answer, tezsim::kSilenceLimitMs))
            return true;
        Drop();
        return false;
    }

    // Forgets the connection (the emulator then drops its HLLAPI state).
    void Close() {
        std::lock_guard lock(mutex_);
        Drop();
    }

private:
    void Drop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    bool EnsureConnected() {
        if (fd_ >= 0 && pid_ == ::getpid()) return true;
        Drop();  // a child process must not share its parent's connection
        const char* path = std::getenv("TEZSIM_SOCKET");
        if (path == nullptr) return false;
        tezsim::Sharing sharing;
        std::string refusal;
        if (tezsim::SharingFromEnvironment(sharing, refusal))
            fd_ = tezsim::ConnectEmulator(path, sharing, refusal);
        pid_ = ::getpid();
        if (!refusal.empty()) Refused(refusal);
        return fd_ >= 0;
    }

    // Says once per reason why the emulator is not used.
    void Refused(const std::string& why) {
        if (why == refused_) return;
        refused_ = why;
        tezsim::ShowMessage(why, "TEZ simulated emulator");
    }

    std::mutex mutex_;
    int fd_ = -1;
    pid_t pid_ = 0;
    std::string refused_;
};

Link& SharedLink() {
    static Link instance;
    return instance;
}

// The user's keys in a session window go to the emulator as typed keys.
void TypeKeys(char letter, const std::string& keys) {
    tezsim::Request request;
    request.kind = tezsim::Kind::Control;
    request.data = std::string("keys ") + letter + " " + keys;
    tezsim::Answer answer;
    SharedLink().Call(request, answer);
}

// Shows a window for each host session the emulator lists (first call,
// and whenever sessions may have appeared).
void RefreshWindows() {
    tezsim::SetKeySink(TypeKeys);
    tezsim::Request request;
    request.kind = tezsim::Kind::Control;
    request.data = "windows";
    tezsim::Answer answer;
    if (SharedLink().Call(request, answer) && answer.rc == HLLAPI_RC_OK)
        tezsim::RefreshSessionWindows(answer.data);
}

void Forward(Word* function, char* data, Word* length, Word* rc) {
    if (function == nullptr || length == nullptr || rc == nullptr) return;
    tezsim::Request request;
    request.variant = kVariant;
    request.function = *function;
    request.length = *length;
    request.rc = *rc;
    const tezsim::DataSpan span = tezsim::DataSpanOf(kVariant, *function, *length);
    if (data != nullptr) request.data.assign(data, span.in);
    else request.data.assign(span.in, '\0');

    tezsim::Answer answer;
    if (!SharedLink().Call(request, answer)) {
        *rc = kSystemError;
        return;
    }
    if (data != nullptr) {
        std::memcpy(data, answer.data.data(), std::min<size_t>(answer.data.size(), span.outMax));
    }
    *length = static_cast<Word>(answer.length);
    *rc = static_cast<Word>(answer.rc);

    static std::atomic<bool> shown{false};
    if (!shown.exchange(true) || request.function == HLLAPI_QUERY_SESSIONS ||
        request.function == HLLAPI_CONNECT_WINDOW_SERVICES)
        RefreshWindows();
    if (answer.rc == HLLAPI_RC_OK && (request.function == HLLAPI_WINDOW_STATUS ||
                                      request.function == HLLAPI_CHANGE_PS_WINDOW_NAME))
        tezsim::ApplyWindowRequest(kVariant, request.function, data,
                                   std::max(span.in, span.outMax));
    // The window handle queries answer the handle in a parameter word: 16
    // as 32 bits at the return-code word in both variants (the standard
    // interface's caller provides 32 bits there for it), 1002 in the length
    // word in the variant's width.
    if (answer.rc == HLLAPI_RC_OK && !answer.data.empty()) {
        const uint32_t window = tezsim::SessionWindow(answer.data[0]);
        if (request.function == HLLAPI_WINDOW_HANDLE) std::memcpy(rc, &window, sizeof window);
        else if (request.function == HLLAPI_GET_SESSION_HWND) *length = static_cast<Word>(window);
    }
}

// The WinHLLAPI implementation record filled by WinHLLAPIStartup.
struct WhllapiData {
    uint16_t version;
    char description[128];
} __attribute__((packed));

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void hllapi(Word* function, char* data, Word* length,
                                                   Word* rc) {
    Forward(function, data, length, rc);
}

__attribute__((visibility("default"))) void WinHLLAPI(Word* function, char* data, Word* length,
                                                      Word* rc) {
    Forward(function, data, length, rc);
}

// Registers the application; supports WinHLLAPI 1.0 and 1.1 and reports 1.1.
__attribute__((visibility("default"))) int WinHLLAPIStartup(uint16_t versionRequired,
                                                            WhllapiData* data) {
    (void)versionRequired;
    if (data != nullptr) {
        data->version = 0x0101;
        std::strncpy(data->description, "TEZ simulated emulator", sizeof data->description);
    }
    return 0;
}

// Ends the application's use of WinHLLAPI: drops the emulator connection
// (the emulator then forgets this application's HLLAPI state).  TRUE.
__attribute__((visibility("default"))) int WinHLLAPICleanup(void) {
    SharedLink().Close();
    return 1;
}

}  // extern "C"

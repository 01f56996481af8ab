// The configuration reader and the silenceable message box, exported for
// the driver as well.
#include <cstdio>
#include <cstring>

#include "state.h"
#include "tez/platform.h"

extern "C" {
int16_t gSilentMode = 0;
}

namespace {

constexpr uint32_t kValueLimit = 128;  // a reader receives at most 128 bytes
constexpr size_t kPathLimit = 256;

uint16_t Fallback(char* buffer, const char* defaultValue, uint32_t error) {
    std::strcpy(buffer, defaultValue);
    return static_cast<uint16_t>(error);
}

}  // namespace

extern "C" TEZAPI int16_t Get_Registry(const char* key, const char* subkey, const char* valueName,
                                       char* buffer, const char* defaultValue) {
    // The subkey is the one pointer that may be null.
    if (key == nullptr || valueName == nullptr || buffer == nullptr || defaultValue == nullptr)
        return TEZ_ERR_NULL_ARGUMENT;
    char path[kPathLimit];
    const int n = subkey != nullptr ? std::snprintf(path, sizeof path, "%s\\%s", key, subkey)
                                    : std::snprintf(path, sizeof path, "%s", key);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return static_cast<int16_t>(Fallback(buffer, defaultValue, PLAT_ERROR_BAD_PATHNAME));
    uint32_t size = kValueLimit;
    const uint32_t error = PlatRegRead(path, valueName, buffer, &size);
    if (error != 0) return static_cast<int16_t>(Fallback(buffer, defaultValue, error));
    return 0;
}

extern "C" TEZAPI void MsgBox(const char* text, const char* caption, uint32_t type) {
    if (gSilentMode != 0) return;
    PlatMessageBox(text, caption, type);
}

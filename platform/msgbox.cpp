// Message boxes: a sink chosen by $TEZ_MSGBOX, or the test capture.
#include <syslog.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "internal.h"
#include "internal/platform_hooks.h"
#include "tez/platform.h"

namespace tezplat {
namespace {

std::mutex g_captureMutex;
PlatMsgBoxCapture g_capture = nullptr;
void* g_captureContext = nullptr;

// The box as one line: each line break of the text becomes a blank.
std::string OneLine(const char* caption, const char* text) {
    std::string line = std::string(caption) + ": ";
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\r' && p[1] == '\n') continue;
        line += (*p == '\r' || *p == '\n') ? ' ' : *p;
    }
    return line;
}

int SyslogPriority(uint32_t style) {
    switch (style & 0xF0u) {
    case PLAT_MB_ICONSTOP: return LOG_ERR;
    case PLAT_MB_ICONEXCLAMATION: return LOG_WARNING;
    case PLAT_MB_ICONINFORMATION: return LOG_INFO;
    default: return LOG_NOTICE;
    }
}

}  // namespace
}  // namespace tezplat

using namespace tezplat;

extern "C" {

int PlatMessageBox(const char* text, const char* caption, uint32_t style) {
    // The original system captions an untitled box "Error".
    if (caption == nullptr) caption = "Error";
    if (text == nullptr) text = "";
    PlatMsgBoxCapture hook;
    void* context;
    {
        std::lock_guard lock(g_captureMutex);
        hook = g_capture;
        context = g_captureContext;
    }
    if (hook != nullptr) {
        hook(context, text, caption, style);
        return PLAT_IDOK;
    }
    const std::string sink = EnvValue("TEZ_MSGBOX");
    if (EqualsNoCase(sink, "none")) return PLAT_IDOK;
    const std::string line = OneLine(caption, text);
    if (EqualsNoCase(sink, "syslog")) {
        syslog(LOG_USER | SyslogPriority(style), "%s", line.c_str());
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
    return PLAT_IDOK;
}

void PlatSetMsgBoxCapture(PlatMsgBoxCapture hook, void* context) {
    std::lock_guard lock(g_captureMutex);
    g_capture = hook;
    g_captureContext = context;
}

}  // extern "C"

// tezcheck: checks a TEZ installation as the library will see it, one step
// at a time, and prints for each step what it found and, where it fails,
// what to do about it.  It reads the same settings store, loads the vendor
// library the same way and asks the emulator only what changes no session
// (Reset System, Query Sessions).  Exit status 0 when TEZ_Open would find
// everything it needs.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "internal/hllapi.h"
#include "internal/tez_records.h"
#include "tez/platform.h"
#include "tez/tez_compat.h"

namespace {

// Adjacent string literals join at compile time, so the whole key path is one constant, used for
// the reads and again in the message about a missing CommVDll.
constexpr const char* kDriverKey = TEZ_DRIVER_KEY "\\" TEZ_DRIVER_SUBKEY;
constexpr const char* kTableName = "tezsessiontable";
// IsSimClient compares these names exactly, so CommVDll given as a full path to one of them is
// treated like any other emulator library.
constexpr const char* kSimClients[] = {"libtezsim-pcm.so", "libtezsim-non.so"};

// ------------------------------------------------------------ reporting

int g_problems = 0;

void Ok(const std::string& what) { std::printf("  ok    %s\n", what.c_str()); }

// Leaves g_problems alone, so a note does not change the exit status.
void Note(const std::string& what) { std::printf("  note  %s\n", what.c_str()); }

// A failed step: what was found, and what to do.
void Problem(const std::string& what, const std::string& fix) {
    // The count picks the closing line and the exit status in main, so a failed step has to report
    // through here to be felt there.
    ++g_problems;
    std::printf("  FAIL  %s\n        fix: %s\n", what.c_str(), fix.c_str());
}

// Gives the number, followed by the platform's text in brackets when there is one. Trailing line
// ends and blanks are cut so that the bracket closes on the same line; with no text left, the bare
// number is returned.
std::string ErrorText(uint32_t code) {
    char text[256] = "";
    PlatErrorText(code, text, sizeof text);
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return std::to_string(code) + (s.empty() ? "" : " (" + s + ")");
}

// An unset variable, an empty one and a failed read all come back as an empty string, and the
// callers treat the three alike.
std::string Env(const char* name) {
    char value[4096] = "";
    return PlatGetEnv(name, value, sizeof value) == 0 ? std::string(value) : std::string();
}

// ------------------------------------------------------------ the store

struct DriverSettings {
    // These initial values are also the fallbacks CheckStore passes to DriverValue. They stay in
    // force when CheckStore stops early, and CheckTraceFile then works from them. An empty entry
    // lets CheckVendor pick the entry point from the library name.
    std::string kind = "1", library = "pcshll32.dll", entry, trace = "OFF", flush = "EVERY",
                traceFile = "teztrce.out";
};

// A value of the driver key; `fallback` when the store has none.  Sets
// `denied` when the store may not be read at all.
std::string DriverValue(const char* name, const std::string& fallback, bool& denied) {
    char value[1024] = "";
    uint32_t size = sizeof value;
    const uint32_t rc = PlatRegRead(kDriverKey, name, value, &size);
    // The flag is set here but not cleared, so one variable can be passed through several reads.
    // The caller must start it at false.
    if (rc == PLAT_ERROR_ACCESS_DENIED) denied = true;
    return rc == 0 ? std::string(value) : fallback;
}

// The store: which file, whether it is there and readable, and the driver
// key's values.  False when the library could not read its settings.
bool CheckStore(DriverSettings& settings) {
    char path[4096] = "";
    PlatRegStorePath(path, sizeof path);
    const bool chosen = !Env("TEZ_REGISTRY").empty();
    const std::string which =
        std::string(path) +
        (chosen ? " (from TEZ_REGISTRY)" : " (the system store; TEZ_REGISTRY is not set)");
    PlatFileInfo info{};
    // A directory at the store's path counts as a missing store, since it cannot hold settings.
    if (PlatFileStat(path, &info) != 0 || info.isDirectory != 0) {
        Problem("settings store " + which + " does not exist",
                "create it (tezutil writes one; an installed TEZ has /etc/tez/registry.reg), or "
                "export TEZ_REGISTRY=FILE naming a store in the registry-export format");
        return false;
    }
    bool denied = false;
    // The first value read doubles as the permission test: if it is denied, the check ends before
    // the other values are read and the defaults remain.
    settings.kind = DriverValue("CommV", settings.kind, denied);
    if (denied) {
        Problem("settings store " + which + " cannot be read",
                "make it readable by this user and writable only by its owner");
        return false;
    }
    // Just the result code matters here, not the value. Whatever the read returns other than "not
    // found" counts as present, so a library name longer than these 8 bytes is no obstacle.
    char probe[8];
    uint32_t size = sizeof probe;
    const bool hasKey =
        PlatRegRead(kDriverKey, "CommVDll", probe, &size) != PLAT_ERROR_FILE_NOT_FOUND;
    settings.library = DriverValue("CommVDll", settings.library, denied);
    settings.entry = DriverValue("CommVFunc", "", denied);
    settings.trace = DriverValue("Trace", settings.trace, denied);
    settings.flush = DriverValue("TraceFlush", settings.flush, denied);
    settings.traceFile = DriverValue("TraceDir", settings.traceFile, denied);
    Ok("settings store " + which);
    const std::string values = "CommV=" + settings.kind + ", CommVDll=" + settings.library +
                               ", Trace=" + settings.trace + ", TraceFlush=" + settings.flush +
                               ", TraceDir=" + settings.traceFile;
    if (!hasKey) {
        Problem("the driver key [HKEY_LOCAL_MACHINE\\" + std::string(kDriverKey) +
                    "] has no \"CommVDll\"; the driver would load the default " + settings.library,
                "set \"CommVDll\" to the emulator's HLLAPI library (\"libtezsim-pcm.so\" for the "
                "simulated emulator), or choose the emulator in tezutil");
        // True although a problem was counted: the settings could be read, and main goes on to try
        // the default library, which may add a more precise finding.
        return true;
    }
    Ok("driver settings: " + values);
    return true;
}

// ------------------------------------------------------- vendor library

using Entry32 = void (*)(uint32_t*, char*, uint32_t*, uint32_t*);
using Entry16 = void (*)(uint16_t*, char*, uint16_t*, uint16_t*);

// CheckDriver fills wide and CheckVendor fills the two pointers. A non-null library means main has
// something to free, even when the entry point was not found; entry may be called once CheckVendor
// has returned true.
struct Vendor {
    void* library = nullptr;
    void* entry = nullptr;
    // Keeps this default when CheckDriver finds no driver, so the emulator is then called with
    // 32-bit words.
    bool wide = true;  // 32-bit parameter words (the PCM driver build)
};

std::string LibraryPath(const void* address) {
    char path[4096] = "";
    PlatModulePath(address, path, sizeof path);
    return path;
}

// The folder of the TEZ libraries: where the driver looks first.
std::string TezLibraryFolder() {
    // PlatTickCount is not called; its address serves as a point inside a loaded module, whose
    // path then gives the folder.
    std::string path = LibraryPath(reinterpret_cast<const void*>(&PlatTickCount));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Reads a whole file through the platform; empty when it cannot.
std::string FileBytes(const std::string& path) {
    const uint32_t file =
        PlatFileOpen(path.c_str(), PLAT_GENERIC_READ, PLAT_FILE_SHARE_READ, PLAT_OPEN_EXISTING, 0);
    if (file == PLAT_INVALID_FILE) return {};
    std::string bytes;
    char chunk[65536];
    uint32_t done = 0;
    // A successful read of zero bytes marks the end of the file, so both the result and the count
    // are tested.
    while (PlatFileRead(file, chunk, sizeof chunk, &done) == 0 && done > 0)
        bytes.append(chunk, done);
    PlatFileClose(file);
    return bytes;
}

// The active driver beside the API library, and which build it is (which
// decides the width of the HLLAPI parameter words).
void CheckDriver(Vendor& vendor) {
    const std::string folder = TezLibraryFolder();
    // The library folder is tried before its tez subfolder, and the first non-empty tezcom32.dll
    // found ends the search.
    for (const std::string& dir : {folder, folder + "/tez"}) {
        const std::string active = dir + "/tezcom32.dll";
        const std::string bytes = FileBytes(active);
        if (bytes.empty()) continue;
        // The build is recognised by content: a driver identical byte for byte to the tezcom32.non
        // beside it is NON, and anything else is taken as PCM. A missing tezcom32.non reads as
        // empty and cannot match, because bytes is not empty at this point.
        const bool non = bytes == FileBytes(dir + "/tezcom32.non");
        vendor.wide = !non;
        Ok("link driver " + active + " (" + (non ? "NON" : "PCM") + " build, " +
           (non ? "16" : "32") + "-bit HLLAPI words)");
        return;
    }
    Problem("no link driver tezcom32.dll beside the TEZ libraries in " + folder + " or " + folder +
                "/tez",
            "reinstall TEZ, or copy tezcom32.pcm (or tezcom32.non) to tezcom32.dll in that folder "
            "(tezutil's Communications page does it)");
}

bool CheckVendor(const DriverSettings& settings, Vendor& vendor) {
    const std::string& name = settings.library;
    // The library stays loaded after this function, because CheckEmulator calls through the entry
    // pointer; main unloads it at the end.
    vendor.library = PlatLibLoad(name.c_str());
    if (vendor.library == nullptr) {
        Problem("the emulator's HLLAPI library " + name + " cannot be loaded (looked for in " +
                    TezLibraryFolder() +
                    ", then as the system's loader searches: LD_LIBRARY_PATH, "
                    "the loader cache, /lib, /usr/lib)",
                "install the emulator's HLLAPI library, or set \"CommVDll\" to a library that "
                "exists (\"libtezsim-pcm.so\" for the simulated emulator); with an emulator "
                "preset of tezutil, its library must be on this machine");
        return false;
    }
    std::string func = settings.entry;
    // CommVFunc wins when it is set. Otherwise the library name decides, by exact comparison:
    // "whllapi.dll" gives WinHLLAPI, while "pcshll32.dll" gives hllapi.
    if (func.empty()) func = name == "whllapi.dll" ? "WinHLLAPI" : "hllapi";
    vendor.entry = PlatLibSymbol(vendor.library, func.c_str());
    if (vendor.entry == nullptr) {
        Problem(
            name + " loads but exports no entry point " + func,
            "set \"CommVFunc\" to the name of the library's HLLAPI entry point, or \"CommVDll\" "
            "to the emulator's HLLAPI library");
        return false;
    }
    // The path is looked up from the entry's address, so it shows the file that really supplies
    // the function, which the bare name in CommVDll does not tell.
    Ok("emulator library " + LibraryPath(vendor.entry) + " exports " + func);
    return true;
}

// ------------------------------------------------------------ emulator

uint32_t Call(const Vendor& v, uint32_t function, char* data, uint32_t& length) {
    // The width must match what the library expects, since it reads and writes the words through
    // pointers: a library using 32-bit words would write past the 16-bit variables below.
    if (v.wide) {
        uint32_t f = function, rc = 0;
        reinterpret_cast<Entry32>(v.entry)(&f, data, &length, &rc);
        return rc;
    }
    // The 16-bit entry needs variables of its own width, so the arguments are copied in and the
    // returned length is copied back to the caller. The length passed must fit in 16 bits.
    uint16_t f = static_cast<uint16_t>(function), len = static_cast<uint16_t>(length), rc = 0;
    reinterpret_cast<Entry16>(v.entry)(&f, data, &len, &rc);
    length = len;
    return rc;
}

bool IsSimClient(const std::string& name) {
    for (const char* client : kSimClients)
        if (name == client) return true;
    return false;
}

// Picks the advice for a silent emulator. For the simulated clients it depends on whether
// TEZSIM_SOCKET has a value; for other libraries it is to start the emulator and a session.
std::string EmulatorFix(const DriverSettings& settings) {
    if (!IsSimClient(settings.library))
        return "start the terminal emulator and at least one host session";
    const std::string socket = Env("TEZSIM_SOCKET");
    if (socket.empty())
        return "TEZSIM_SOCKET is not set (or empty): start the simulated emulator (tezsim --socket "
               "PATH "
               "SCENARIO) and export TEZSIM_SOCKET=PATH";
    return "nothing answers on TEZSIM_SOCKET=" + socket + ": start tezsim --socket " + socket +
           " SCENARIO (or check that the socket is this user's)";
}

void CheckEmulator(const DriverSettings& settings, const Vendor& vendor) {
    char dummy[16] = "";
    uint32_t length = 0;
    // Reset System goes first as the plainest test of an answer. It carries no data, so the length
    // is 0 and dummy is there to give a valid pointer.
    const uint32_t reset = Call(vendor, HLLAPI_RESET_SYSTEM, dummy, length);
    if (reset != HLLAPI_RC_OK) {
        Problem("the emulator does not answer: Reset System returned " + std::to_string(reset),
                EmulatorFix(settings));
        return;
    }
    // Entry size and field offsets differ between the two builds, so they follow the same flag as
    // the word width. Mixing them would read names and types from the wrong bytes.
    const int entrySize = vendor.wide ? HLLAPI_PCM_QS_ENTRY_SIZE : HLLAPI_NON_QS_ENTRY_SIZE;
    const int longName = vendor.wide ? HLLAPI_PCM_QS_LONG_NAME : HLLAPI_NON_QS_LONG_NAME;
    const int type = vendor.wide ? HLLAPI_PCM_QS_TYPE : HLLAPI_NON_QS_TYPE;
    // Filled with blanks so that bytes the emulator leaves untouched trim away as an empty name
    // and do not pass for a host session.
    std::vector<char> list(static_cast<size_t>(entrySize) * TEZ_MAX_SESSIONS, ' ');
    length = static_cast<uint32_t>(list.size());
    const uint32_t rc = Call(vendor, HLLAPI_QUERY_SESSIONS, list.data(), length);
    // Codes up to and including HLLAPI_RC_PARAMETER_ERROR go on to the listing, where an empty
    // list is reported as having no host session.
    if (rc > HLLAPI_RC_PARAMETER_ERROR) {
        Problem(
            "the emulator answers Reset System but Query Sessions returned " + std::to_string(rc),
            EmulatorFix(settings));
        return;
    }
    std::string sessions;
    int hosts = 0;
    // On the call length was the buffer size in bytes; now it is read as the number of sessions.
    // The second bound keeps the loop inside the list whatever count comes back.
    for (uint32_t i = 0; i < length && i < TEZ_MAX_SESSIONS; ++i) {
        const char* entry = list.data() + static_cast<size_t>(i) * entrySize;
        // The long name is a fixed field of 8 bytes without a guaranteed end mark, hence the
        // explicit length and the trimming of blanks and NULs. Entry A with "TSO" and type H
        // prints as "A TSO".
        std::string name(entry + longName, 8);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
        sessions += std::string(sessions.empty() ? "" : ", ") + entry[0] +
                    (name.empty() ? "" : " " + name) +
                    (entry[type] == 'H' ? "" : " (not a host session)");
        // Other session types are listed but not counted, so an emulator with nothing but those
        // still fails the step.
        if (entry[type] == 'H') ++hosts;
    }
    if (hosts == 0) {
        Problem("the emulator answers but lists no host session",
                "start at least one host session in the emulator (a session block in tezsim's "
                "scenario)");
        return;
    }
    Ok("emulator answers; sessions: " + sessions);
}

// ------------------------------------------- session table and trace file

void CheckTable() {
    char path[4096] = "";
    PlatShmObjectPath(kTableName, path, sizeof path);
    const std::string group = Env("TEZ_SHARE_GROUP");
    const std::string sharing =
        group.empty() ? "this user's own" : "shared with group " + group + " (TEZ_SHARE_GROUP)";
    void* view = nullptr;
    const uint32_t block = PlatShmAttach(kTableName, sizeof(SharedSessionBlock), &view);
    if (block == 0) {
        // Taken at once, before further platform calls can replace the last error.
        const uint32_t why = PlatLastError();
        Problem("session table " + std::string(path) + " (" + sharing +
                    ") cannot be opened: " + ErrorText(why),
                why == PLAT_ERROR_ACCESS_DENIED
                    ? "the table or its lock folder belongs to another user or may be used by "
                      "others; remove it as its owner, or name another table with TEZ_SESSION_TABLE"
                    : "check TEZ_SHARE_GROUP (a group this user is in) and TEZ_LOCK_DIR");
        return;
    }
    const uint32_t mutex = PlatMutexOpen(kTableName);
    // Holds the error of whichever step failed, opening or locking, and 0 when the lock was taken.
    const uint32_t locked = mutex == 0 ? PlatLastError() : PlatMutexLock(mutex);
    // Unlocks just when the lock was really obtained, and before the handle is closed. Everything
    // is released before reporting, so this check does not keep other programs waiting.
    if (mutex != 0 && locked == 0) PlatMutexUnlock(mutex);
    if (mutex != 0) PlatMutexClose(mutex);
    PlatShmDetach(block);
    if (locked != 0) {
        Problem("session table " + std::string(path) +
                    ": its lock cannot be taken: " + ErrorText(locked),
                locked == PLAT_ERROR_TIMEOUT
                    ? "a stopped or hung TEZ program holds the table's lock; end it"
                    : "check the lock folder (TEZ_LOCK_DIR) is this user's and writable");
        return;
    }
    Ok("session table " + std::string(path) + " (" + sharing + ") opens and locks");
}

void CheckTraceFile(const DriverSettings& settings) {
    std::string file = settings.traceFile;
    const size_t slash = file.find_last_of("/\\");
    // "teztrce.out" has no folder and gives ".", "/var/log/t.out" gives "/var/log", and "/t.out"
    // keeps its single slash, because an empty folder name would not mean the root.
    std::string folder = slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
    const std::string probe = folder + "/.tezcheck-" + std::to_string(PlatProcessId());
    // Writability is tested by really creating a file. The process id keeps simultaneous runs
    // apart, and PLAT_CREATE_NEW refuses to reuse an existing file, so the delete below removes
    // what this run made.
    const uint32_t handle =
        PlatFileOpen(probe.c_str(), PLAT_GENERIC_WRITE, 0, PLAT_CREATE_NEW, PLAT_FILE_OWNER_ONLY);
    if (handle == PLAT_INVALID_FILE) {
        const uint32_t why = PlatLastError();
        const std::string fix = "set \"TraceDir\" to a file in a folder this user may write";
        // An unwritable folder counts as a problem when Trace is exactly "ON"; otherwise it is a
        // note and the exit status is unaffected.
        if (settings.trace == "ON")
            Problem("trace file " + file + ": its folder " + folder +
                        " is not writable: " + ErrorText(why),
                    fix);
        else
            Note("trace file " + file + ": its folder " + folder +
                 " is not writable (tracing is off; " + fix + " before tracing)");
        return;
    }
    PlatFileClose(handle);
    PlatFileDelete(probe.c_str());
    Ok("trace file " + file + ": its folder is writable (tracing " + settings.trace + ")");
}

// Hands status back so that main can print and return in one statement: 0 for --help on stdout, 2
// for other arguments on stderr.
int Usage(std::FILE* out, int status) {
    std::fprintf(out,
                 "usage: tezcheck [--help]\n"
                 "Checks the TEZ installation as the library sees it: the settings store, the\n"
                 "link driver, the emulator's HLLAPI library, the emulator and its sessions, the\n"
                 "session table and the trace folder.  Exit status 0 when TEZ_Open would work.\n");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0;
        return Usage(help ? stdout : stderr, help ? 0 : 2);
    }
    std::printf("tezcheck: TEZ as the library will see it\n");
    DriverSettings settings;
    Vendor vendor;
    const bool store = CheckStore(settings);
    // Must run before CheckEmulator, which relies on the word width found here. It does not need
    // the store, so it runs even when CheckStore failed.
    CheckDriver(vendor);
    // The emulator can be asked only through an entry point, which in turn needs the settings. The
    // table and trace checks below depend on neither and run in every case.
    if (store && CheckVendor(settings, vendor)) CheckEmulator(settings, vendor);
    CheckTable();
    CheckTraceFile(settings);
    if (vendor.library != nullptr) PlatLibFree(vendor.library);
    if (g_problems == 0) {
        std::printf("tezcheck: TEZ would open\n");
        return 0;
    }
    std::printf("tezcheck: %d problem%s; TEZ_Open would fail until %s fixed\n", g_problems,
                g_problems == 1 ? "" : "s", g_problems == 1 ? "it is" : "they are");
    return 1;
}

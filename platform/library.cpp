// Dynamic libraries.  A bare name is looked for first in the directory that
// holds the TEZ libraries (as the original looks in the application's
// directory first), then as the loader searches (never in the current
// directory).  The first step is made here rather than by a RUNPATH, which
// the loader would ignore whenever dlopen is intercepted (sanitizers).
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "internal.h"
#include "tez/platform.h"

namespace tezplat {
namespace {

std::string ExecutablePath() {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    path.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return path;
}

std::string FullPath(const char* name) {
    char* resolved = ::realpath(name, nullptr);
    if (resolved == nullptr) return name;
    std::string path = resolved;
    std::free(resolved);
    return path;
}

const std::string& OwnDirectory() {
    static const std::string kDir = [] {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<const void*>(&OwnDirectory), &info) == 0 ||
            info.dli_fname == nullptr)
            return std::string();
        const std::string path = FullPath(info.dli_fname);
        return path.substr(0, path.find_last_of('/'));
    }();
    return kDir;
}

void* LoadLibrary(const std::string& name) {
    if (name.find('/') == std::string::npos && !OwnDirectory().empty()) {
        const std::string beside = OwnDirectory() + "/" + name;
        struct stat st {};
        if (::stat(beside.c_str(), &st) == 0) {
            if (void* library = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
        }
    }
    return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace
}  // namespace tezplat

using namespace tezplat;

extern "C" {

void* PlatLibLoad(const char* name) {
    if (name == nullptr || *name == '\0') {
        Fail(PLAT_ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* library = LoadLibrary(HostPath(name));
    if (library == nullptr) Fail(PLAT_ERROR_MOD_NOT_FOUND);
    return library;
}

void* PlatLibSymbol(void* library, const char* name) {
    if (library == nullptr) {
        Fail(PLAT_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (name == nullptr) {
        Fail(PLAT_ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    ::dlerror();
    void* entry = ::dlsym(library, name);
    if (entry == nullptr) Fail(PLAT_ERROR_PROC_NOT_FOUND);
    return entry;
}

void PlatLibFree(void* library) {
    if (library != nullptr) ::dlclose(library);
}

uint32_t PlatModulePath(const void* address, char* buffer, uint32_t size) {
    std::string path;
    if (address == nullptr) {
        // As the original: no module means the program itself.
        path = ExecutablePath();
    } else {
        Dl_info info{};
        link_map* map = nullptr;
        if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
            map == nullptr) {
            CopyCut({}, buffer, size);
            return Fail(PLAT_ERROR_MOD_NOT_FOUND);
        }
        path = (map->l_name == nullptr || *map->l_name == '\0') ? ExecutablePath()
                                                                : FullPath(map->l_name);
    }
    const uint32_t written = CopyCut(path, buffer, size);
    return written == path.size() && size > 0 ? PLAT_ERROR_SUCCESS
                                              : Fail(PLAT_ERROR_INSUFFICIENT_BUFFER);
}

}  // extern "C"

// A runtime directory of its own for one driver variant, with the library
// loaded from there.
#include "variant_runtime.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace teztest {
namespace {

namespace fs = std::filesystem;

// An empty value is refused like an unset one, because the copies would otherwise be looked up
// relative to the current directory.
std::string SourceDir() {
    const char* dir = std::getenv("TEZ_RUNTIME_DIR");
    if (dir == nullptr || *dir == '\0') throw std::runtime_error("TEZ_RUNTIME_DIR is not set");
    return dir;
}

const char* ClientName(Variant v) {
    return v == Variant::Pcm ? "libtezsim-pcm.so" : "libtezsim-non.so";
}

}  // namespace

VariantRuntime::VariantRuntime(const std::string& dir, Variant variant,
                               const std::string& platformLibrary)
    : dir_(dir), variant_(variant) {
    // Read before the directory is created, so an unset variable throws without leaving an empty
    // one behind.
    const fs::path from = SourceDir();
    fs::create_directories(dir_);
    const auto copy = [&](const char* source, const char* target) {
        fs::copy_file(from / source, fs::path(dir_) / target, fs::copy_options::overwrite_existing);
    };
    copy("libtez32.so", "libtez32.so");
    if (platformLibrary.empty()) copy("libtezplatform.so", "libtezplatform.so");
    else
        fs::copy_file(platformLibrary, fs::path(dir_) / "libtezplatform.so",
                      fs::copy_options::overwrite_existing);
    // The driver build is renamed to one fixed name, while the client library keeps its variant's
    // name, which HllapiLibrary() builds again from variant_.
    copy(variant == Variant::Pcm ? "tezcom32.pcm" : "tezcom32.non", "tezcom32.dll");
    copy(ClientName(variant), ClientName(variant));
    // Loading comes after all the copies, so that dependencies can be found beside the library;
    // RTLD_NOW makes unresolved functions fail here instead of at their first call.
    handle_ = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
}

// Pointers obtained from Symbol() or Fn() must not be used after this; the copied files stay in
// dir_.
VariantRuntime::~VariantRuntime() {
    if (handle_ != nullptr) dlclose(handle_);
}

void* VariantRuntime::Symbol(const char* name) const {
    void* p = dlsym(handle_, name);
    if (p == nullptr) throw std::runtime_error(std::string("no export ") + name);
    return p;
}

std::string VariantRuntime::HllapiLibrary() const { return dir_ + "/" + ClientName(variant_); }

}  // namespace teztest

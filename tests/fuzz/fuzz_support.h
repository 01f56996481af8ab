// Shared by the fuzz targets (one source each, defining
// LLVMFuzzerTestOneInput): the seed corpus a target lists and a scratch
// directory of the process's own for parsers that read files.
//
// A target lists its seeds with TEZ_FUZZ_SEEDS(function returning Seeds),
// or calls teztest::WriteSeedsIfAsked from its own LLVMFuzzerInitialize.
// scripts/fuzz.sh runs each target once with TEZ_FUZZ_SEEDS=DIR, which
// writes the seeds into DIR and ends the process, and then fuzzes from DIR.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace teztest {

using Seeds = std::vector<std::string>;

// With TEZ_FUZZ_SEEDS set, writes seed-1, seed-2, ... into that directory
// and ends the process; otherwise does nothing.
inline void WriteSeedsIfAsked(const Seeds& seeds) {
    const char* dir = std::getenv("TEZ_FUZZ_SEEDS");
    if (dir == nullptr || *dir == '\0') return;
    std::filesystem::create_directories(dir);
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(std::string(dir) + "/seed-" + std::to_string(i + 1),
                          std::ios::binary | std::ios::trunc);
        out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
    }
    std::exit(0);
}

// A directory of this process's own, removed when the process exits
// normally.  (Its name is never destroyed: the exit handler still needs it
// after the static objects have gone.)
inline const std::string& ScratchDir() {
    static const std::string* const kDir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tezfuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        auto* name = new std::string(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchDir(), ignored);
        });
        return name;
    }();
    return *kDir;
}

inline std::string ScratchPath(const std::string& name) { return ScratchDir() + "/" + name; }

inline void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string_view Input(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace teztest

// The seeds of a target that needs no other initialisation.
#define TEZ_FUZZ_SEEDS(seedFunction)                     \
    extern "C" int LLVMFuzzerInitialize(int*, char***) { \
        teztest::WriteSeedsIfAsked(seedFunction());      \
        return 0;                                        \
    }

// Dynamic libraries: loading, entries and where a module was loaded from.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.h"
#include "tez/platform.h"

namespace {

using AnswerFn = int (*)();

TEST(PlatLibrary, LoadsAndFindsEntries) {
    void* lib = PlatLibLoad(TEZ_FIXTURE_LIB);
    ASSERT_NE(lib, nullptr);
    auto answer = reinterpret_cast<AnswerFn>(PlatLibSymbol(lib, "tez_fixture_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(PlatLibSymbol(lib, "no_such_entry"), nullptr);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_PROC_NOT_FOUND);
    PlatLibFree(lib);
}

TEST(PlatLibrary, MissingLibraryIsModuleNotFound) {
    EXPECT_EQ(PlatLibLoad("libtez-no-such-library.so"), nullptr);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(PlatLibLoad(""), nullptr);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_MOD_NOT_FOUND);
}

TEST(PlatLibrary, BareNameNeverMeansTheCurrentDirectory) {
    teztest::TempDir dir;
    const std::string name = "libtezplatcwd-" + std::to_string(getpid()) + ".so";
    std::filesystem::copy_file(TEZ_FIXTURE_LIB, dir.Path() / name);
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    void* bare = PlatLibLoad(name.c_str());
    void* relative = PlatLibLoad(("./" + name).c_str());
    std::filesystem::current_path(saved);
    EXPECT_EQ(bare, nullptr);
    ASSERT_NE(relative, nullptr);
    PlatLibFree(relative);
}

TEST(PlatLibrary, BareNamesAreFoundBesideTheTezLibraries) {
    // A private copy of the platform library with a library beside it.
    teztest::TempDir dir;
    const std::string name = "libtezplatbeside-" + std::to_string(getpid()) + ".so";
    const auto runtime = std::filesystem::path(std::getenv("TEZ_RUNTIME_DIR"));
    std::filesystem::copy_file(runtime / "libtezplatform.so", dir.Path() / "libtezplatform.so");
    std::filesystem::copy_file(TEZ_FIXTURE_LIB, dir.Path() / name);
    void* platform = dlopen((dir.Path() / "libtezplatform.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(platform, nullptr) << dlerror();
    auto load = reinterpret_cast<void* (*)(const char*)>(dlsym(platform, "PlatLibLoad"));
    ASSERT_NE(load, nullptr);
    void* beside = load(name.c_str());
    ASSERT_NE(beside, nullptr);
    auto answer = reinterpret_cast<AnswerFn>(dlsym(beside, "tez_fixture_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_NE(load("libc.so.6"), nullptr) << "then the loader's own search";
    dlclose(beside);
    dlclose(platform);
}

TEST(PlatLibrary, ModulePathTellsWhereCodeWasLoadedFrom) {
    char buffer[4096];
    ASSERT_EQ(PlatModulePath(reinterpret_cast<const void*>(&PlatLibLoad), buffer, sizeof buffer),
              0u);
    const auto runtime = std::filesystem::canonical(std::getenv("TEZ_RUNTIME_DIR"));
    EXPECT_EQ(std::string(buffer), (runtime / "libtezplatform.so").string());

    void* lib = PlatLibLoad(TEZ_FIXTURE_LIB);
    ASSERT_EQ(PlatModulePath(PlatLibSymbol(lib, "tez_fixture_answer"), buffer, sizeof buffer), 0u);
    EXPECT_EQ(std::string(buffer), std::filesystem::canonical(TEZ_FIXTURE_LIB).string());
    PlatLibFree(lib);

    ASSERT_EQ(PlatModulePath(nullptr, buffer, sizeof buffer), 0u);
    EXPECT_EQ(std::string(buffer), std::filesystem::canonical("/proc/self/exe").string());

    EXPECT_EQ(PlatModulePath(reinterpret_cast<const void*>(&PlatLibLoad), buffer, 6),
              PLAT_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(buffer), (runtime / "libtezplatform.so").string().substr(0, 5));
    EXPECT_EQ(PlatModulePath(reinterpret_cast<const void*>(16), buffer, sizeof buffer),
              PLAT_ERROR_MOD_NOT_FOUND);
}

}  // namespace

// The test environment: its variables and registry values as the platform
// layer's registry reader sees them.
#include "sim_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>

namespace {

using ReadFn = uint32_t (*)(const char*, const char*, char*, uint32_t*);

// The inner scope ends the environment's life before the last check; dir is a copy of the path, so
// it can still be tested once the destructor has run.
TEST(TestEnv, SetsTheVariablesAndRemovesItsDirectory) {
    std::string dir;
    {
        teztest::TestEnv env;
        dir = env.Dir();
        EXPECT_TRUE(std::filesystem::is_directory(dir));
        EXPECT_EQ(std::getenv("TEZ_REGISTRY"), env.RegistryPath());
        EXPECT_EQ(std::getenv("TEZSIM_SOCKET"), env.SocketPath());
        EXPECT_EQ(std::getenv("TEZ_SESSION_TABLE"), env.SessionTable());
        // A search limited to position 0 gives 0 only if the registry path begins with the
        // directory.
        EXPECT_EQ(env.RegistryPath().rfind(dir, 0), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(TestEnv, RegistryValuesReadBackThroughThePlatformLayer) {
    void* platform = ::dlopen(
        (std::string(std::getenv("TEZ_RUNTIME_DIR")) + "/libtezplatform.so").c_str(), RTLD_NOW);
    if (platform == nullptr) GTEST_SKIP() << "no platform layer";
    auto read = reinterpret_cast<ReadFn>(::dlsym(platform, "PlatRegRead"));
    ASSERT_NE(read, nullptr);
    teztest::TestEnv env;
    env.SetCommValue("CommVDll", "libtezsim-pcm.so");
    // Quotes and a backslash have to come back unchanged, whatever quoting the registry file
    // needs.
    env.SetCommValue("WndTitle", "a \"quoted\" \\ value");
    env.SetProductValue("Dir", "/opt/tez");
    env.SetCommValue("commvdll", "libtezsim-non.so");  // names compare without case: replaced
    char buffer[128];
    // The size is passed by pointer and may come back changed, so it is set to the full buffer
    // again before each read.
    uint32_t size = sizeof buffer;
    // This read spells the key out where the next uses kCommKey; both values were set through
    // SetCommValue, so the two must name the same key.
    ASSERT_EQ(read("SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\Comminfo\\TEZ Comm", "CommVDll", buffer,
                   &size),
              0u);
    EXPECT_STREQ(buffer, "libtezsim-non.so");
    size = sizeof buffer;
    ASSERT_EQ(read(teztest::kCommKey, "WndTitle", buffer, &size), 0u);
    EXPECT_STREQ(buffer, "a \"quoted\" \\ value");
    size = sizeof buffer;
    ASSERT_EQ(read(teztest::kProductKey, "Dir", buffer, &size), 0u);
    EXPECT_STREQ(buffer, "/opt/tez");
    env.RemoveRegistryValue(teztest::kProductKey, "Dir");
    size = sizeof buffer;
    // A removed value is reported as 2, the Windows code for not found.
    EXPECT_EQ(read(teztest::kProductKey, "Dir", buffer, &size), 2u);
    ::dlclose(platform);
}

}  // namespace

// The HLLAPI client libraries: exports, parameter widths, forwarding and
// what they write into an application's buffer.
#include "sim_harness.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

using teztest::HllapiLibrary;
using teztest::SimEmulator;
using teztest::TestEnv;
using teztest::Variant;

namespace {

// Both sessions show the same screen. Its one row holds HELLO in positions 1 to 5, a blank in 6,
// the field's attribute in 7 and four input cells from 8 on, which is where the position and
// cursor checks get their numbers.
const char* const kScenario = R"(
session A
  name HOSTA
  screen s
end
session B
  name HOSTB
  screen s
end
screen s
|HELLO [    ]
end
)";

// The sizes that differ between the variants: entry is the bytes one session takes in the answer
// to function 10, oia the bytes function 13 writes.
struct Case {
    Variant variant;
    const char* file;
    uint32_t entry;
    uint32_t oia;
};

class ClientLibrary : public ::testing::TestWithParam<Case> {
protected:
    // Members are built in this order and destroyed in reverse, so env_ exists before sim_ takes
    // it and outlives both sim_ and lib_.
    TestEnv env_;
    SimEmulator sim_{env_, kScenario};
    HllapiLibrary lib_{GetParam().variant};
};

TEST_P(ClientLibrary, ExportsExactlyTheFourEntries) {
    const std::string path = std::string(std::getenv("TEZ_RUNTIME_DIR")) + "/" + GetParam().file;
    std::unique_ptr<FILE, int (*)(FILE*)> nm(::popen(("nm -D --defined-only " + path).c_str(), "r"),
                                             ::pclose);
    ASSERT_TRUE(nm);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, nm.get()) != nullptr) {
        char type = 0;
        char name[400] = {};
        // The skipped address is not counted, so a full match gives 2; 399 leaves room in name for
        // the terminating NUL. Absolute symbols (type A), such as version nodes, are no entry
        // points.
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && type != 'A') names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"WinHLLAPI", "WinHLLAPICleanup", "WinHLLAPIStartup",
                                            "hllapi"}));
}

TEST_P(ClientLibrary, QuerySessionsThroughBothEntryNames) {
    for (bool win : {false, true}) {
        std::array<char, 416> buffer{};
        // The length word goes in as the buffer size, room for 26 sessions (416 or 312 bytes), and
        // comes back as the number of sessions. Finding B at offset entry proves the record size.
        uint32_t length = 26 * GetParam().entry, rc = 0;
        lib_.Call(10, buffer.data(), length, rc, win);
        EXPECT_EQ(rc, 0u);
        EXPECT_EQ(length, 2u);
        EXPECT_EQ(buffer[0], 'A');
        EXPECT_EQ(buffer[GetParam().entry], 'B');
    }
    EXPECT_EQ(sim_.Requests(10).size(), 2u);
}

TEST_P(ClientLibrary, WritesNoMoreThanTheRecordIntoTheBuffer) {
    uint32_t length = 1, rc = 0;
    char name[] = "A";
    lib_.Call(1, name, length, rc);
    ASSERT_EQ(rc, 0u);
    std::array<char, 200> buffer;
    buffer.fill('\x55');
    length = 150;  // more than the OIA: only the OIA is written
    lib_.Call(13, buffer.data(), length, rc);
    EXPECT_EQ(rc, 0u);
    // A changed last byte shows that the record was written to its end; the loop shows that
    // nothing follows it, although the length allowed 150.
    EXPECT_NE(buffer[GetParam().oia - 1], '\x55');
    for (size_t i = GetParam().oia; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '\x55') << i;

    buffer.fill('\x55');
    length = 10;  // a copy of the screen never goes past the length given
    lib_.Call(5, buffer.data(), length, rc);
    EXPECT_EQ(std::string(buffer.data(), 5), "HELLO");
    for (size_t i = 10; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '\x55') << i;
}

TEST_P(ClientLibrary, PositionInTheReturnCodeWord) {
    uint32_t length = 1, rc = 0;
    char name[] = "A";
    lib_.Call(1, name, length, rc);
    char text[] = "AB";
    length = 2;
    rc = 8;  // Copy String to PS at position 8
    lib_.Call(15, text, length, rc);
    EXPECT_EQ(rc, 0u);
    length = 0;
    rc = 0;
    lib_.Call(7, name, length, rc);  // the cursor comes back in the length word
    EXPECT_EQ(rc, 0u);
    // Still the first input cell: writing AB there has not carried the cursor on to 10.
    EXPECT_EQ(length, 8u);
    EXPECT_NE(sim_.ScreenText('A').find("HELLO  AB"), std::string::npos);
}

TEST_P(ClientLibrary, WinHLLAPIStartupReportsVersionAndSucceeds) {
    struct Data {
        uint16_t version;
        char description[128];
    } __attribute__((packed)) data{};
    auto startup = reinterpret_cast<int (*)(uint16_t, Data*)>(lib_.Symbol("WinHLLAPIStartup"));
    auto cleanup = reinterpret_cast<int (*)()>(lib_.Symbol("WinHLLAPICleanup"));
    ASSERT_NE(startup, nullptr);
    ASSERT_NE(cleanup, nullptr);
    EXPECT_EQ(startup(0x0110, &data), 0);
    // The answer differs from the 0x0110 asked for, so the library reports a version of its own
    // and does not echo the argument.
    EXPECT_EQ(data.version, 0x0101);
    EXPECT_NE(std::strlen(data.description), 0u);
    // Success has opposite senses here: zero from startup, nonzero from cleanup.
    EXPECT_NE(cleanup(), 0);
}

TEST_P(ClientLibrary, CleanupDropsTheConnectionState) {
    uint32_t length = 1, rc = 0;
    char name[] = "A";
    lib_.Call(1, name, length, rc);
    auto cleanup = reinterpret_cast<int (*)()>(lib_.Symbol("WinHLLAPICleanup"));
    cleanup();
    lib_.Call(4, name, length, rc);
    EXPECT_EQ(rc, 1u);  // a new connection: not connected
    auto log = sim_.Requests();
    // Connect and the call after it are the only requests logged; cleanup itself adds none.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].connection, log[1].connection);
}

// The fixture's emulator keeps running, but the variable is pointed at a socket path nobody
// listens on before the first call. This relies on the library not having read it while lib_ was
// built.
TEST_P(ClientLibrary, NoEmulatorIsASystemError) {
    ::setenv("TEZSIM_SOCKET", env_.Path("nobody.sock").c_str(), 1);
    uint32_t length = 416, rc = 0;
    std::array<char, 416> buffer{};
    lib_.Call(10, buffer.data(), length, rc);
    EXPECT_EQ(rc, 9u);
}

INSTANTIATE_TEST_SUITE_P(Variants, ClientLibrary,
                         ::testing::Values(Case{Variant::Pcm, "libtezsim-pcm.so", 16, 104},
                                           Case{Variant::Non, "libtezsim-non.so", 12, 103}),
                         [](const auto& p) {
                             return p.param.variant == Variant::Pcm ? "Pcm" : "Non";
                         });

TEST(ClientLibraryWidth, NonVariantWritesOnly16BitWords) {
    TestEnv env;
    SimEmulator sim(env, kScenario);
    HllapiLibrary lib(Variant::Non);
    using Fn = void (*)(uint16_t*, char*, uint16_t*, uint16_t*);
    auto entry = reinterpret_cast<Fn>(lib.Symbol("hllapi"));
    // The guard lies directly behind the length, so a 32-bit store of the count 2 would overwrite
    // 0x7777 with zero on a little-endian machine.
    struct {
        uint16_t length;
        uint16_t guard;
    } words{312, 0x7777};
    uint16_t function = 10, rc = 0;
    std::array<char, 312> buffer{};
    entry(&function, buffer.data(), &words.length, &rc);
    EXPECT_EQ(words.length, 2u);
    EXPECT_EQ(words.guard, 0x7777);
}

}  // namespace

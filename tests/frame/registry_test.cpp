// The configuration reader and the settings read at open.
#include <gtest/gtest.h>

#include <string>

#include "sim_harness.h"
#include "tez/tez_compat.h"

namespace {

using teztest::kCommKey;
using teztest::kProductKey;

// Stores values through env_ and reads them back through GetRegistry, which pairs the code and the
// text that Get_Registry leaves so that a test can check both. The cases cover letter case, absent
// keys and values, and the length limits of values and key paths. SilentModeTest goes one step
// further: it stores SilentMode, runs Init_Low_Level_DLL and looks at the gSilentMode that
// results.
const char* const kDriverKey = "SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\Comminfo";

struct Read {
    int16_t result;
    std::string value;
};

Read GetRegistry(const char* key, const char* subkey, const char* name, const char* def = "DEF") {
    char buffer[512] = {};
    const int16_t r = Get_Registry(key, subkey, name, buffer, def);
    return {r, buffer};
}

class RegistryTest : public ::testing::Test {
protected:
    teztest::TestEnv env_;
};

TEST_F(RegistryTest, ReadsValueOfKeyAndSubkeyIgnoringCase) {
    env_.SetCommValue("CommVDll", "pcshll32.dll");
    const Read r =
        GetRegistry("software\\NORVANE\\tez\\currentversion\\COMMINFO", "tez comm", "commvdll");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.value, "pcshll32.dll");
}

TEST_F(RegistryTest, MissingKeyOrValueGivesTwoAndTheDefault) {
    // Storing Trace first means that the 2 comes from the absent name or subkey and not from an
    // empty store, which has its own test.
    env_.SetCommValue("Trace", "ON");
    EXPECT_EQ(GetRegistry(kDriverKey, "TEZ Comm", "NoSuchValue").result, 2);
    const Read missingKey = GetRegistry(kDriverKey, "No Such Key", "Trace");
    EXPECT_EQ(missingKey.result, 2);
    EXPECT_EQ(missingKey.value, "DEF");
}

TEST_F(RegistryTest, MissingStoreIsAnEmptyRegistry) {
    const Read r = GetRegistry(kDriverKey, "TEZ Comm", "Trace", "OFF");
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.value, "OFF");
}

TEST_F(RegistryTest, ValueOf127CharactersFitsAndOf128CountsAsAbsent) {
    env_.SetCommValue("Fits", std::string(127, 'x'));
    // One character more than fits: the text is not cut to 127 but given up for the default, with
    // a code other than the 2 of an absent value.
    env_.SetCommValue("TooLong", std::string(128, 'y'));
    EXPECT_EQ(GetRegistry(kDriverKey, "TEZ Comm", "Fits").value, std::string(127, 'x'));
    const Read r = GetRegistry(kDriverKey, "TEZ Comm", "TooLong");
    EXPECT_EQ(r.result, 234);
    EXPECT_EQ(r.value, "DEF");
}

TEST_F(RegistryTest, NullSubkeyOpensTheKeyAndEmptySubkeyAppendsABackslash) {
    env_.SetProductValue("Dir", "/opt/tez");
    EXPECT_EQ(GetRegistry(kProductKey, nullptr, "Dir").value, "/opt/tez");
    EXPECT_EQ(GetRegistry(kProductKey, "", "Dir").value, "/opt/tez");
}

TEST_F(RegistryTest, KeyPathBeyond256BytesGivesTheDefaultWithoutOverflow) {
    // The driver key has 44 characters, so this key alone has 44 + 1 + 240 = 285. A value is
    // stored under it, so DEF comes from the length and not from absence.
    const std::string longKey = std::string(kDriverKey) + "\\" + std::string(240, 'k');
    env_.SetRegistryValue(longKey + "\\TEZ Comm", "Trace", "ON");
    const Read r = GetRegistry(longKey.c_str(), "TEZ Comm", "Trace");
    EXPECT_NE(r.result, 0);
    EXPECT_EQ(r.value, "DEF");
}

struct SilentCase {
    // A null pointer leaves SilentMode unset and expects 0, while "" stores an empty value, which
    // is not OFF and expects 1.
    const char* value;  // nullptr: absent
    int16_t silent;
};

class SilentModeTest : public RegistryTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentModeTest, OnlyOffInAnyCaseKeepsBoxesOn) {
    if (GetParam().value != nullptr) env_.SetCommValue("SilentMode", GetParam().value);
    else env_.SetCommValue("Other", "x");
    EXPECT_EQ(Init_Low_Level_DLL(), 0);
    EXPECT_EQ(gSilentMode, GetParam().silent);
}

INSTANTIATE_TEST_SUITE_P(Values, SilentModeTest,
                         ::testing::Values(SilentCase{nullptr, 0}, SilentCase{"OFF", 0},
                                           SilentCase{"off", 0}, SilentCase{"", 1},
                                           SilentCase{"ON", 1}, SilentCase{"quiet", 1}));

}  // namespace

// The setup utility's registry helpers over the platform's store.
#include "fixture.h"

namespace setupt {
namespace {

using RegistryHelpers = SetupTest;

const QString kKey = QStringLiteral("SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\CommInfo");
const QString kSub = QStringLiteral("TEZ Comm");

TEST_F(RegistryHelpers, ReadsValuesUpTo127CharactersAndDefaultsOtherwise) {
    Store(kDriverKey, "Short", "  padded  ");
    Store(kDriverKey, "Long127", std::string(127, 'a'));
    Store(kDriverKey, "Long128", std::string(128, 'b'));
    Store(kDriverKey, "Empty", "");

    EXPECT_EQ(RegGetString(kKey, kSub, "Short", "d"), QStringLiteral("  padded  "));
    EXPECT_EQ(RegGetString(kKey, kSub, "Long127", "d"), QString(127, QLatin1Char('a')));
    EXPECT_EQ(RegGetString(kKey, kSub, "Long128", "d"), QStringLiteral("d"));
    EXPECT_EQ(RegGetString(kKey, kSub, "Empty", "d"), QString());
    EXPECT_EQ(RegGetString(kKey, kSub, "Missing", "d"), QStringLiteral("d"));
    EXPECT_EQ(RegGetString(kKey, "No Such Key", "Short", "d"), QStringLiteral("d"));
    // Value names are not case-sensitive.
    EXPECT_EQ(RegGetString(kKey, kSub, "SHORT", "d"), QStringLiteral("  padded  "));
}

TEST_F(RegistryHelpers, BlankSubkeyReadsTheKeyItself) {
    Store(kProduct, "Dir", "/opt/tez");
    EXPECT_EQ(RegGetString(kProduct, "", "Dir", "***"), QStringLiteral("/opt/tez"));
    EXPECT_EQ(RegGetString(kProduct, "  ", "Dir", "***"), QStringLiteral("/opt/tez"));
}

TEST_F(RegistryHelpers, SetStringCreatesTheKeyAndValue) {
    EXPECT_EQ(RegSetString(kKey, kSub, "TEZReturn", "Return to App"), 0u);
    EXPECT_EQ(RegSetString(kProduct, "", "Dir", "/opt/tez"), 0u);
    EXPECT_EQ(Stored(kDriverKey, "TEZReturn"), "Return to App");
    EXPECT_EQ(Stored(kProduct, "Dir"), "/opt/tez");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(RegistryHelpers, RefusedValueShowsTheSettingMessage) {
    const uint32_t code = RegSetString(kKey, kSub, "WndTitle", "two\nlines");
    EXPECT_EQ(code, PLAT_ERROR_INVALID_PARAMETER);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0],
              "Setting Vaue Error: 87/87 setting registry entry Key:WndTitle "
              "Value:two\nlines");
}

TEST_F(RegistryHelpers, UnwritableStoreShowsTheCreateKeyMessage) {
    const std::string missing = (root_ / "no-such-dir" / "registry.reg").string();
    setenv("TEZ_REGISTRY", missing.c_str(), 1);
    const uint32_t code = RegSetString(kKey, kSub, "Trace", "ON");
    EXPECT_NE(code, 0u);
    ASSERT_EQ(messages_.size(), 1u);
    const std::string number = std::to_string(code);
    EXPECT_EQ(messages_[0], "Create key -Error: " + number + "/" + number +
                                " setting registry entry Key:Trace Value:ON");
}

TEST_F(RegistryHelpers, DeleteKeyRemovesItAndIgnoresAMissingKey) {
    Store(kFontsKey, "TFONTWIN1", "IBM3270,5.25-150");
    Store(kDriverKey, "CommV", "1");
    RegDeleteKey(QString::fromLatin1(kFontsKey));
    EXPECT_EQ(Stored(kFontsKey, "TFONTWIN1"), kAbsent);
    EXPECT_EQ(Stored(kDriverKey, "CommV"), "1");
    RegDeleteKey(QString::fromLatin1(kFontsKey));
    EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace setupt

// The setup utility's registry helpers over the platform's store.
#include "fixture.h"

#include <QPushButton>
#include <QRadioButton>

namespace teztest {
namespace {

using RegistryHelpers = SetupTest;

// Each test seeds a store through the fixture, calls the registry helpers or drives the dialog,
// then checks the returned value or code, what the store now holds and which messages were shown.
// The helpers take a key and a subkey apart, while Store and Stored take one joined path, so kKey
// with kSub must name the same key as kDriverKey or the seeded values would not be found.
const QString kKey = QStringLiteral("SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\CommInfo");
const QString kSub = QStringLiteral("TEZ Comm");

TEST_F(RegistryHelpers, ReadsValuesUpTo127CharactersAndDefaultsOtherwise) {
    Store(kDriverKey, "Short", "  padded  ");
    Store(kDriverKey, "Long127", std::string(127, 'a'));
    // One character past the limit: the read below yields the default "d", not the first 127
    // characters.
    Store(kDriverKey, "Long128", std::string(128, 'b'));
    Store(kDriverKey, "Empty", "");

    EXPECT_EQ(RegGetString(kKey, kSub, "Short", "d"), QStringLiteral("  padded  "));
    EXPECT_EQ(RegGetString(kKey, kSub, "Long127", "d"), QString(127, QLatin1Char('a')));
    EXPECT_EQ(RegGetString(kKey, kSub, "Long128", "d"), QStringLiteral("d"));
    // A value that exists but is empty comes back empty; the default stands in for a missing value
    // or key and for one that is too long.
    EXPECT_EQ(RegGetString(kKey, kSub, "Empty", "d"), QString());
    EXPECT_EQ(RegGetString(kKey, kSub, "Missing", "d"), QStringLiteral("d"));
    EXPECT_EQ(RegGetString(kKey, "No Such Key", "Short", "d"), QStringLiteral("d"));
    // Value names are not case-sensitive.
    EXPECT_EQ(RegGetString(kKey, kSub, "SHORT", "d"), QStringLiteral("  padded  "));
}

TEST_F(RegistryHelpers, BlankSubkeyReadsTheKeyItself) {
    Store(kProduct, "Dir", "/opt/tez");
    EXPECT_EQ(RegGetString(kProduct, "", "Dir", "***"), QStringLiteral("/opt/tez"));
    // A subkey of spaces alone counts as blank, too.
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
    // The line break inside the value is what gets it refused.
    const uint32_t code = RegSetString(kKey, kSub, "WndTitle", "two\nlines");
    EXPECT_EQ(code, PLAT_ERROR_INVALID_PARAMETER);
    // ASSERT rather than EXPECT, since indexing messages_ below needs an entry.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0],
              "Setting Vaue Error: 87/87 setting registry entry Key:WndTitle "
              "Value:two\nlines");
}

TEST_F(RegistryHelpers, UnwritableStoreShowsTheCreateKeyMessage) {
    // The parent folder does not exist, so the store file cannot be created there.
    const std::string missing = (root_ / "no-such-dir" / "registry.reg").string();
    setenv("TEZ_REGISTRY", missing.c_str(), 1);
    const uint32_t code = RegSetString(kKey, kSub, "Trace", "ON");
    EXPECT_NE(code, 0u);
    ASSERT_EQ(messages_.size(), 1u);
    // The exact code is left open; the message must repeat whichever one was returned, so 5 would
    // read "5/5".
    const std::string number = std::to_string(code);
    EXPECT_EQ(messages_[0], "Create key -Error: " + number + "/" + number +
                                " setting registry entry Key:Trace Value:ON");
}

TEST_F(RegistryHelpers, DeleteKeyRemovesItAndIgnoresAMissingKey) {
    Store(kFontsKey, "TFONTWIN1", "IBM3270,5.25-150");
    Store(kDriverKey, "CommV", "1");
    RegDeleteKey(QString::fromLatin1(kFontsKey));
    EXPECT_EQ(Stored(kFontsKey, "TFONTWIN1"), kAbsent);
    // The driver key must outlive the deletion of the fonts key.
    EXPECT_EQ(Stored(kDriverKey, "CommV"), "1");
    RegDeleteKey(QString::fromLatin1(kFontsKey));
    EXPECT_TRUE(messages_.empty());
}

// A store as a registry editor saves it (UTF-16LE with its byte-order
// mark, CR LF) is read by the dialog and written back in UTF-16LE.
TEST_F(RegistryHelpers, DialogReadsAndWritesAnEditorsUtf16Store) {
    const std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion]\r\n"
        u"\"Product\"=\"T\u00c9Z\"\r\n\"Dir\"=\"" +
        std::u16string(runtime_.u16string()) +
        u"\"\r\n\r\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\CommInfo\\TEZ Comm]\r\n"
        u"\"Trace\"=\"OFF\"\r\n\"CommV\"=\"1\"\r\n\"EmType\"=\"3270\"\r\n"
        u"\"BuildAttrTable\"=\"USA\"\r\n\r\n";
    auto utf16 = [](const std::u16string& t) {
        std::string out = "\xFF\xFE";
        // Low byte first: U+00C9 becomes C9 00. Appending byte by byte keeps the zero bytes that a
        // C string would end at.
        for (char16_t u : t) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        }
        return out;
    };
    // The store must be in place before Open, as the dialog's title, row and folder are checked
    // against it.
    WriteFile(registry_, utf16(text));
    Open();
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("T\u00c9Z Utilities"));
    EXPECT_EQ(form_->CurrentRow(), 0);
    EXPECT_EQ(form_->InstallDir(), QString::fromStdString(runtime_.string()));
    ClickTab(0);
    QTest::mouseClick(Find<QRadioButton>("TButt(0)"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>("OKButt"), Qt::LeftButton);
    // Only Trace may change; order, line ends, byte-order mark and the other values must match
    // byte for byte.
    std::u16string expected = text;
    const std::u16string off = u"\"Trace\"=\"OFF\"";
    expected.replace(expected.find(off), off.size(), u"\"Trace\"=\"ON\"");
    EXPECT_EQ(ReadFile(registry_), utf16(expected));
    EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace teztest

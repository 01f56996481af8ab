// The emulator presets: registry values, font values and file copies for
// each row, and the copy failures.
#include "fixture.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <sys/stat.h>

#include <cctype>

namespace teztest {
namespace {

// The order matters twice: the values must stand in the store file in this order, and the write
// failure test expects its messages in the same order, matched by index.
const std::vector<std::string> kPresetNames = {
    "3270Comm", "BuildAttrTable", "CommV",     "CommVDll", "CommVFunc", "EmType",
    "Reset",    "ReturnButton",   "TEZReturn", "WndClass", "WndTitle"};

// The font values expected after rows 0 and 1; the other rows leave none. The order is that of the
// names in the store's Fonts section.
const std::vector<std::pair<std::string, std::string>> kFontValues = {
    {"TFONTWIN1", "IBM3270,5.25-150"}, {"TFONTWIN2", "IBM3270,6-180"},
    {"TFONTWIN3", "IBM3270,6.75-195"}, {"TFONTWIN4", "IBM3270,7.5-225"},
    {"TFONTWIN5", "IBM3270,7.5-225"},  {"LFONTWIN1", "IBM3270,7"},
    {"LFONTWIN2", "IBM3270,8"},        {"LFONTWIN3", "IBM3270,9"},
    {"LFONTWIN4", "IBM3270,9"},        {"LFONTWIN5", "IBM3270,9"},
};

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value names of a key's section in the store file, in file order.
std::vector<std::string> NamesInSection(const std::string& store, const std::string& keyEnd) {
    std::vector<std::string> names;
    bool inside = false;
    size_t at = 0;
    while (at < store.size()) {
        size_t end = store.find('\n', at);
        // A last line without a newline runs to the end of the text; the position then lands past
        // the end and stops the loop.
        if (end == std::string::npos) end = store.size();
        const std::string line = store.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line[0] == '[') {
            // Each header line decides anew whether the lines after it count. The closing bracket
            // is part of the match, so "\Fonts" finds a key that ends in it but not a key below
            // it. Letter case is ignored.
            inside = Lower(line).find(Lower(keyEnd) + "]") != std::string::npos;
        } else if (inside && line.size() > 1 && line[0] == '"') {
            // For a line that begins "CommV"= the closing quote is at 6, so 5 characters are taken
            // from position 1, which gives CommV.
            names.push_back(line.substr(1, line.find('"', 1) - 1));
        }
    }
    return names;
}

// Keeps the order, the spelling and the repeats of the first list; case is ignored only in
// choosing. Comparing the result with the wanted list therefore shows a name that is missing,
// doubled, misspelt in case or out of order, while other values in the section do no harm.
std::vector<std::string> Only(const std::vector<std::string>& names,
                              const std::vector<std::string>& wanted) {
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        for (const std::string& w : wanted) {
            if (Lower(w) == Lower(name)) kept.push_back(name);
        }
    }
    return kept;
}

class Presets : public SetupTest {
protected:
    // For tests that have nothing to change between the two steps. Those that put values or files
    // in place before the dialog opens call Install and Open themselves.
    void OpenFresh() {
        Install();
        Open();
    }

    // The click goes to the viewport, not the list, because the item's rectangle is given in the
    // viewport's coordinates.
    void ClickRow(int row) {
        auto* list = Find<QListWidget>("emullist");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }

    // Chooses a row and an attribute button and presses OK, as the user does.
    void Apply(int row, bool alt) {
        // The row comes first, since the state of the attribute buttons is looked at only after it
        // is chosen.
        ClickRow(row);
        auto* button = Find<QRadioButton>(alt ? "bat_set(1)" : "bat_set(0)");
        // A disabled button ignores the mouse, so it is checked directly. This lets a case ask for
        // USA on a row that does not offer the choice and still see which table is written.
        if (button->isEnabled()) QTest::mouseClick(button, Qt::LeftButton);
        else button->setChecked(true);
        // A failed assertion returns from this helper only; the calling test goes on with its own
        // checks.
        ASSERT_TRUE(Find<QPushButton>("EmulButt")->isEnabled());
        QTest::mouseClick(Find<QPushButton>("EmulButt"), Qt::LeftButton);
    }

    QString Status() { return Find<QLabel>("emulstat")->text(); }
};

// One preset run: the row and button chosen, then the values expected in the driver's key, whether
// fonts are written, and the two source files in the runtime directory that must end up as
// tezcom32.dll and tez.ini.
struct PresetCase {
    int row;
    bool alt;  // the attribute button chosen
    const char* attrTable;
    const char* commV;
    const char* commVDll;
    const char* commVFunc;
    const char* emType;
    bool fonts;
    const char* build;
    const char* settings;
};

// The test library prints the parameter with this, so a failure names the row and the button
// instead of raw bytes.
void PrintTo(const PresetCase& c, std::ostream* out) {
    *out << "row " << c.row << (c.alt ? " Alt" : " USA");
}

class PresetRows : public Presets, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(PresetRows, WriteTheValuesAndCopyTheFiles) {
    const PresetCase& c = GetParam();
    Install();
    // Leftovers are put in place before the dialog opens: the stale font value must be gone
    // afterwards and both older files replaced, so a preset that merely adds what is missing would
    // fail.
    Store(kFontsKey, "Stale", "left from before");
    WriteFile(runtime_ / "tezcom32.dll", "an older driver\n");
    WriteFile(runtime_ / "tez.ini", "older settings\n");
    Open();
    Apply(c.row, c.alt);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"3270Comm", "tezcomm.dll"},
        {"BuildAttrTable", c.attrTable},
        {"CommV", c.commV},
        {"CommVDll", c.commVDll},
        {"CommVFunc", c.commVFunc},
        {"EmType", c.emType},
        {"Reset", "0"},
        {"ReturnButton", "1"},
        {"TEZReturn", "Return to App"},
        {"WndClass", ""},
        {"WndTitle", ""}};
    for (const auto& [name, data] : expected) {
        EXPECT_EQ(Stored(kDriverKey, name.c_str()), data) << name;
    }
    // Stored looks a value up by name and cannot show order or repeats, so the file's text is read
    // for those.
    const std::string store = ReadFile(registry_);
    EXPECT_EQ(Only(NamesInSection(store, "\\TEZ Comm"), kPresetNames), kPresetNames);

    // This holds for rows without fonts too: they clear the key and write nothing into it.
    EXPECT_EQ(Stored(kFontsKey, "Stale"), kAbsent);
    std::vector<std::string> fontNames;
    for (const auto& [name, data] : kFontValues) {
        EXPECT_EQ(Stored(kFontsKey, name.c_str()), c.fonts ? data : kAbsent) << name;
        fontNames.push_back(name);
    }
    // Compares the whole section without a filter, so a font value beyond the ten is also a
    // failure.
    EXPECT_EQ(NamesInSection(store, "\\Fonts"), c.fonts ? fontNames : std::vector<std::string>{});

    // The copies are compared by content with their sources, which also shows that the older text
    // is gone.
    EXPECT_EQ(ReadFile(runtime_ / "tezcom32.dll"), ReadFile(runtime_ / c.build));
    EXPECT_EQ(ReadFile(runtime_ / "tez.ini"), ReadFile(runtime_ / c.settings));

    EXPECT_TRUE(form_->CopyOk());
    EXPECT_EQ(form_->CurrentRow(), c.row);
    EXPECT_EQ(form_->CurAttrTable(), QString::fromLatin1(c.attrTable));
    EXPECT_EQ(Status(), QStringLiteral("Emulator Reset!"));
    EXPECT_EQ(Find<QLabel>("EmLab")->text(), QStringLiteral("Current Settings are Displayed"));
    EXPECT_FALSE(Find<QPushButton>("EmulButt")->isEnabled());
    EXPECT_TRUE(messages_.empty());

    // The next run of the utility finds the preset as the current emulator.
    form_ = std::make_unique<TezutilForm>();
    // Rows 0 and 1 share CommV, CommVDll and CommVFunc. With Alt chosen on row 0 the attribute
    // table is the same as well, and among the driver's values only EmType, 3270 or 5250, tells
    // them apart.
    EXPECT_EQ(form_->CurrentRow(), c.row);
    // Goes by the table written and not by the button pressed: row 1 is run with USA and must come
    // back as Alt.
    EXPECT_EQ(Find<QRadioButton>("bat_set(1)")->isChecked(), std::string(c.attrTable) == "ALT");
}

// Rows 0, 2 and 4 run with both buttons, rows 1 and 3 with USA only.
INSTANTIATE_TEST_SUITE_P(
    Table, PresetRows,
    ::testing::Values(PresetCase{0, false, "USA", "1", "pcshll32.dll", "hllapi", "3270", true,
                                 "tezcom32.pcm", "tezpcs.ini"},
                      PresetCase{0, true, "ALT", "1", "pcshll32.dll", "hllapi", "3270", true,
                                 "tezcom32.pcm", "tezpcs.ini"},
                      // An AS400 session always gets "ALT", whatever button is selected.
                      PresetCase{1, false, "ALT", "1", "pcshll32.dll", "hllapi", "5250", true,
                                 "tezcom32.pcm", "tezpc52.ini"},
                      PresetCase{2, false, "USA", "5", "ehlapi32.dll", "hllapi", "3270", false,
                                 "tezcom32.non", "tezextra.ini"},
                      PresetCase{2, true, "ALT", "5", "ehlapi32.dll", "hllapi", "3270", false,
                                 "tezcom32.non", "tezextra.ini"},
                      PresetCase{3, false, "USA", "3", "ehlapi32.dll", "hllapi", "3270", false,
                                 "tezcom32.pcm", "tezrumba.ini"},
                      PresetCase{4, false, "USA", "7", "whllapi.dll", "WinHLLAPI", "3270", false,
                                 "tezcom32.non", "teznsa.ini"},
                      PresetCase{4, true, "ALT", "7", "whllapi.dll", "WinHLLAPI", "3270", false,
                                 "tezcom32.non", "teznsa.ini"}));

// One source file taken away from the runtime directory and what must follow. The driver is copied
// before the settings, so driverCopied is true exactly where the settings file is the missing one.
struct FailureCase {
    int row;
    const char* missing;  // the source file taken away
    const char* message;
    const char* commV;
    bool driverCopied;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << "row " << c.row << " without " << c.missing;
}

class CopyFailures : public Presets, public ::testing::WithParamInterface<FailureCase> {};

// The registry is written before the copies and is not taken back when one fails: the row becomes
// the current one and its values stay, while the status asks for the copy.
TEST_P(CopyFailures, ReportAndLeaveTheRegistryWritten) {
    const FailureCase& c = GetParam();
    fs::remove(runtime_ / c.missing);
    OpenFresh();
    Apply(c.row, false);
    EXPECT_EQ(messages_, std::vector<std::string>{c.message});
    EXPECT_FALSE(form_->CopyOk());
    EXPECT_EQ(form_->CurrentRow(), c.row);
    EXPECT_EQ(Status(), QStringLiteral("File to be copied!"));
    EXPECT_EQ(Find<QLabel>("EmLab")->text(), QStringLiteral("Current Settings are Displayed"));
    EXPECT_EQ(Stored(kDriverKey, "CommV"), c.commV);
    EXPECT_EQ(Stored(kDriverKey, "WndTitle"), "");
    EXPECT_EQ(fs::exists(runtime_ / "tezcom32.dll"), c.driverCopied);
    // A failed driver copy ends the preset before the settings copy.
    if (!c.driverCopied) {
        EXPECT_FALSE(fs::exists(runtime_ / "tez.ini"));
    }
}

// Each of the five rows runs twice, first without its driver build and then without its settings
// file. The texts are compared whole, line break included.
INSTANTIATE_TEST_SUITE_P(
    Sources, CopyFailures,
    ::testing::Values(
        FailureCase{0, "tezcom32.pcm",
                    "Error trying to set TEZCOM32.DLL for PCOM\r\nPlease copy tezcom32.pcm as "
                    "tezcom32.dll in your install directory.",
                    "1", false},
        FailureCase{1, "tezcom32.pcm",
                    "Error trying to set TEZCOM32.DLL for PCOM\r\nPlease copy tezcom32.pcm as "
                    "tezcom32.dll in your install directory.",
                    "1", false},
        FailureCase{2, "tezcom32.non",
                    "Error trying to set TEZCOM32.DLL for EXTRA!\r\nPlease copy tezcom32.non as "
                    "tezcom32.dll in your install directory.",
                    "5", false},
        FailureCase{3, "tezcom32.pcm",
                    "Error trying to set TEZCOM32.DLL for Rumba\r\nPlease copy tezcom32.pcm as "
                    "tezcom32.dll in your install directory.",
                    "3", false},
        FailureCase{4, "tezcom32.non",
                    "Error trying to set TEZCOM32.DLL for NS/Elite\r\nPlease copy tezcom32.non "
                    "as tezcom32.dll in your install directory.",
                    "7", false},
        FailureCase{0, "tezpcs.ini",
                    "Error trying to set TEZ.INI for PCOM\r\nPlease copy tezpcs.ini as tez.ini "
                    "in your install directory.",
                    "1", true},
        FailureCase{1, "tezpc52.ini",
                    "Error trying to set TEZ.INI for PCOM\r\nPlease copy tezpc52.ini as tez.ini "
                    "in your install directory.",
                    "1", true},
        FailureCase{2, "tezextra.ini",
                    "Error trying to set TEZ.INI for EXTRA!\r\nPlease copy tezextra.ini as "
                    "tez.ini in your install directory.",
                    "5", true},
        FailureCase{3, "tezrumba.ini",
                    "Error trying to set TEZ.INI for Rumba\r\nPlease copy tezrumba.ini as "
                    "tez.ini in your install directory.",
                    "3", true},
        FailureCase{4, "teznsa.ini",
                    "Error trying to set TEZ.INI for NS/Elite\r\nPlease copy teznsa.ini as "
                    "tez.ini in your install directory.",
                    "7", true}));

// The text for rows 0 and 1, shared by the tests below that make the driver copy fail in other
// ways than by a missing source.
const char* const kPcomDriverFailure =
    "Error trying to set TEZCOM32.DLL for PCOM\r\nPlease copy tezcom32.pcm as tezcom32.dll in "
    "your install directory.";

// Here the source is present and the target is the obstacle: a directory has the driver's name,
// and a file copy cannot replace it.
TEST_F(Presets, TargetInTheWayFailsTheDriverCopy) {
    fs::create_directory(runtime_ / "tezcom32.dll");
    OpenFresh();
    Apply(0, false);
    EXPECT_EQ(messages_, std::vector<std::string>{kPcomDriverFailure});
    EXPECT_EQ(Status(), QStringLiteral("File to be copied!"));
    EXPECT_EQ(Stored(kDriverKey, "CommVDll"), "pcshll32.dll");
    EXPECT_FALSE(fs::exists(runtime_ / "tez.ini"));
}

// A program that has the driver open keeps it: the new registry values stay,
// the old driver stays, and the user is told to copy the build by hand.
TEST_F(Presets, DriverInUseFailsTheDriverCopyAndKeepsTheNewValues) {
    WriteFile(runtime_ / "tezcom32.dll", "an older driver\n");
    // The handle shares reading but not writing, so the copy cannot open the driver to replace it.
    // It must stay open until Apply has returned.
    const uint32_t inUse = PlatFileOpen((runtime_ / "tezcom32.dll").c_str(), PLAT_GENERIC_READ,
                                        PLAT_FILE_SHARE_READ, PLAT_OPEN_EXISTING, 0);
    ASSERT_NE(inUse, PLAT_INVALID_FILE);
    OpenFresh();
    Apply(2, false);
    PlatFileClose(inUse);
    EXPECT_EQ(messages_,
              std::vector<std::string>{"Error trying to set TEZCOM32.DLL for EXTRA!\r\nPlease copy "
                                       "tezcom32.non as tezcom32.dll in your install directory."});
    EXPECT_FALSE(form_->CopyOk());
    EXPECT_EQ(Status(), QStringLiteral("File to be copied!"));
    EXPECT_EQ(Stored(kDriverKey, "CommV"), "5");
    EXPECT_EQ(Stored(kDriverKey, "CommVDll"), "ehlapi32.dll");
    EXPECT_EQ(ReadFile(runtime_ / "tezcom32.dll"), "an older driver\n");
    EXPECT_FALSE(fs::exists(runtime_ / "tez.ini"));
}

// The presets name the vendors' libraries, which a Linux machine does not
// have: before writing, the dialog says which library the driver would not
// find and asks; No leaves the store and the runtime folder as they were.
TEST_F(Presets, MissingEmulatorLibraryAsksBeforeWriting) {
    // Indexed by row: the library that the question must name and that CommVDll must hold after
    // Yes.
    const char* const libraries[] = {"pcshll32.dll", "pcshll32.dll", "ehlapi32.dll", "ehlapi32.dll",
                                     "whllapi.dll"};
    for (int row = 0; row < 5; ++row) {
        questions_.clear();
        answer_ = false;
        OpenFresh();
        // Taken after the dialog is open, so that only what pressing OK changes would show as a
        // difference.
        const std::string store = ReadFile(registry_);
        Apply(row, false);
        ASSERT_EQ(questions_.size(), 1u) << "row " << row;
        EXPECT_NE(questions_[0].find(libraries[row]), std::string::npos) << questions_[0];
        EXPECT_NE(questions_[0].find("anyway?"), std::string::npos) << questions_[0];
        EXPECT_EQ(ReadFile(registry_), store) << "row " << row;
        EXPECT_FALSE(fs::exists(runtime_ / "tezcom32.dll"));
        EXPECT_TRUE(Find<QPushButton>("EmulButt")->isEnabled());
        EXPECT_TRUE(Status().isEmpty());
        // After No the focus must not have moved to ECancel. No focus at all is accepted, since an
        // application without an active window has no focus widget.
        EXPECT_EQ(QApplication::focusWidget() == nullptr ||
                      QApplication::focusWidget()->objectName() != QLatin1String("ECancel"),
                  true);

        // Yes writes the preset's own values, as the user was told.
        answer_ = true;
        // The button is pressed again without choosing the row anew, so this also shows that No
        // kept the selection. The question comes a second time, which makes two.
        QTest::mouseClick(Find<QPushButton>("EmulButt"), Qt::LeftButton);
        EXPECT_EQ(questions_.size(), 2u);
        EXPECT_EQ(Stored(kDriverKey, "CommVDll"), libraries[row]);
        EXPECT_EQ(Status(), QStringLiteral("Emulator Reset!"));
        // Each row starts from an empty state. A driver left behind by this one would fail the
        // next row's check that No copies nothing.
        fs::remove(runtime_ / "tezcom32.dll");
        fs::remove(runtime_ / "tez.ini");
        fs::remove(registry_);
    }
    EXPECT_TRUE(messages_.empty());
}

// The directory is needed for the copies but not for the registry: both the driver's values and
// the fonts are written, although the driver copy fails. InstallDir reads "***" when the value is
// absent.
TEST_F(Presets, WithoutStoredDirectoryEveryCopyFails) {
    Install();
    PlatRegDeleteValue(kProduct, "Dir");
    Open();
    ASSERT_EQ(form_->InstallDir(), QStringLiteral("***"));
    Apply(0, false);
    EXPECT_EQ(messages_, (std::vector<std::string>{"Error retrieving current install directory!",
                                                   kPcomDriverFailure}));
    EXPECT_EQ(Status(), QStringLiteral("File to be copied!"));
    EXPECT_EQ(Stored(kDriverKey, "CommV"), "1");
    EXPECT_EQ(Stored(kFontsKey, "TFONTWIN1"), "IBM3270,5.25-150");
}

TEST_F(Presets, RegistryWriteFailuresAreReportedOneByOneAndThePresetGoesOn) {
    OpenFresh();
    // From here on the store cannot be written: its directory is gone.
    const std::string gone = (root_ / "gone" / "registry.reg").string();
    // The path changes only after the dialog has opened on a good store, so the failures come from
    // the preset's own writes.
    setenv("TEZ_REGISTRY", gone.c_str(), 1);
    Apply(3, false);
    // Row 3 writes no fonts, so there is one message for each preset name, and a failed write does
    // not stop the next.
    ASSERT_EQ(messages_.size(), kPresetNames.size());
    for (size_t i = 0; i < messages_.size(); ++i) {
        // Searching backwards from position 0 can match only at the very start, so this tests the
        // beginning of the message.
        EXPECT_EQ(messages_[i].rfind("Create key -Error: ", 0), 0u) << messages_[i];
        // The text after the name is part of the search, so that CommV is not found in a message
        // about CommVDll.
        EXPECT_NE(messages_[i].find(" setting registry entry Key:" + kPresetNames[i] + " Value:"),
                  std::string::npos)
            << messages_[i];
    }
    // The copies are still made.
    EXPECT_TRUE(form_->CopyOk());
    EXPECT_EQ(ReadFile(runtime_ / "tez.ini"), ReadFile(runtime_ / "tezrumba.ini"));
    EXPECT_EQ(Status(), QStringLiteral("Emulator Reset!"));
}

// The copies fail in a runtime directory that may not be written.  Root
// writes anyway, so the test process gives its privileges up first (each
// test case runs in its own process).
class ReadOnlyRuntime : public Presets {
protected:
    // The order of the steps matters: privileges are dropped first, the fixture's files are then
    // made by the new user, who may change their modes, and the directory is closed to writing
    // last.
    void SetUp() override {
        if (geteuid() == 0) {
            // The group goes first, because a process that has given up root can no longer change
            // it.
            ASSERT_TRUE(setgid(65534) == 0 && setuid(65534) == 0);
        }
        Presets::SetUp();
        // Lock files belong to their user: this one's go into its own folder.
        setenv("TEZ_LOCK_DIR", (root_ / "locks").c_str(), 1);
        // Mode 0555 leaves reading and searching: the builds can still be read as sources, but no
        // new file can be made beside them.
        chmod(runtime_.c_str(), 0555);
    }
};

// Same message as for a missing source, though here the build is readable and the target cannot be
// created. Alt is chosen, so "ALT" in the store shows that the user's choice was written before
// the copy failed.
TEST_F(ReadOnlyRuntime, DriverCopyFailsAndTheRegistryStaysWritten) {
    OpenFresh();
    Apply(0, true);
    EXPECT_EQ(messages_, std::vector<std::string>{kPcomDriverFailure});
    EXPECT_FALSE(form_->CopyOk());
    EXPECT_EQ(Status(), QStringLiteral("File to be copied!"));
    EXPECT_EQ(Stored(kDriverKey, "BuildAttrTable"), "ALT");
    EXPECT_EQ(Stored(kDriverKey, "CommV"), "1");
    EXPECT_FALSE(fs::exists(runtime_ / "tezcom32.dll"));
}

}  // namespace
}  // namespace teztest

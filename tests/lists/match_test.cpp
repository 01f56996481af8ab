// Match lists on a session of the simulated emulator: a list that tezlist
// built recognises the host's screens by name, its maps move their data
// with map in, the companion library names the screen of a Reserved
// session, and a changed CS2 literal is reported.
#include <sys/wait.h>

#include <cstdlib>

#include "../sessions/fixture.h"
#include "../trace/trace_reader.h"
#include "list_files.h"

namespace teztest {
namespace {

// Each bracket takes a cell of its own, so USERID fills columns 1 to 6 of its row, the opening
// bracket column 8, and ALICE starts in column 9.
constexpr const char* kHost = R"(
session A
  name PRODCICS
  size 24x80
  screen logon
end
screen logon
|LOGON
|USERID [ALICE   ]
end
screen lower
|logon
|USERID [ALICE   ]
end
screen menu
|MAIN MENU
|
|]ACCOUNT 12345]
end
screen literal
|]ABCXYZ123   [    ]
end
screen blank
|
end
)";

// The order here fixes the entry numbers the tests expect: LOGON is 1, MENU is 2. A field line
// gives the bracket's column, not that of the data behind it. LITERAL's text differs from the
// host's ABCXYZ123 at the fifth character, so that screen must not match by text.
constexpr const char* kDescription = R"(
screen LOGON
  text 1 1 LOGON
  text 2 1 USERID
  field 2 8 8 in out
  parm Text1 ABC
  parm Value2 7
end
screen MENU
  text 1 1 "MAIN MENU"
  field 3 1 13 in
end
screen LITERAL
  text 1 2 ABCXZZ123
end
)";

// Gives each test a freshly built and loaded list and a handle on session A, which starts on the
// logon screen.
class MatchLists : public TaskTest {
protected:
    const char* Scenario() const override { return kHost; }

    void SetUp() override {
        TaskTest::SetUp();
        const std::string description = Env().WriteFile("screens.txt", kDescription);
        const std::string command = std::string(TEZLIST_PATH) + " build " + description + " " +
                                    Env().Path("screens.lst") + " >/dev/null";
        // system() returns a wait status, so a normal exit is checked before the exit code is
        // read.
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Table 2 is asked for because the form-parameter test reads from it; the result is the
        // number of entries, one for each described screen.
        list_ = std::make_unique<LoadedList>(Env().Path("screens.lst"), TEZ_LIST_TABLE2);
        ASSERT_EQ(list_->result, 3);
        handle_ = Allocate('A');
    }

    // The list is unloaded while the base fixture is still up. The variable is cleared here too,
    // so that a test that stops early can't pass its screen name on to the next.
    void TearDown() override {
        list_.reset();
        ::unsetenv("TEZ2_NAME");
        TaskTest::TearDown();
    }

    uint32_t List() const { return list_->handle; }

    std::unique_ptr<LoadedList> list_;
    int16_t handle_ = 0;
};

// An expected entry of 0 means no match, and the name is then eight blanks.
struct ScreenCase {
    const char* screen;
    int16_t entry;
    const char* name;
};

class MatchScreens : public MatchLists, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(MatchScreens, ByTheirTexts) {
    const ScreenCase& c = GetParam();
    Sim().SetScreen('A', c.screen);
    char* name = nullptr;
    EXPECT_EQ(TEZ_MatchList(handle_, List(), nullptr, &name, 0), c.entry);
    // Filled with x beforehand, so that blanks after a failed match prove that the call wrote
    // them.
    char copy[9] = "xxxxxxxx";
    EXPECT_EQ(TEZQF_MatchList(handle_, List(), copy, nullptr, 0), c.entry);
    EXPECT_STREQ(copy, c.name);
    // Without a match only the copying call has a defined name to compare; this pointer started as
    // null.
    if (c.entry > 0) {
        EXPECT_STREQ(name, c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Host, MatchScreens,
    ::testing::Values(ScreenCase{"logon", 1, "LOGON   "}, ScreenCase{"menu", 2, "MENU    "},
                      ScreenCase{"lower", 0, "        "},  // letter case counts
                      ScreenCase{"blank", 0, "        "}));

TEST_F(MatchLists, TheMapOfTable1MovesTheScreensData) {
    void* data = nullptr;
    char* name = nullptr;
    ASSERT_EQ(TEZ_MatchList(handle_, List(), &data, &name, 0), 1);
    ASSERT_NE(data, nullptr);
    auto* map = static_cast<ScreenMap*>(data);
    EXPECT_EQ(Get16(map), 1);
    // Row 2, column 8 on 80 columns: (2 - 1) * 80 + 8 = 88.
    EXPECT_EQ(Get16(TezScreenMapEntries(map)), 88);
    char record[8];
    // Goes in as the buffer's size and comes back as the number of bytes moved.
    uint16_t length = sizeof record;
    EXPECT_EQ(TEZ_PsMapin(handle_, map, record, &length, 0), 0);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(std::string(record, 8), "ALICE   ");

    Sim().SetScreen('A', "menu");
    ASSERT_EQ(TEZ_MatchList(handle_, List(), &data, &name, 0), 2);
    char account[13];
    // Set again because the first map in left 8 here, and this field needs 13.
    length = sizeof account;
    EXPECT_EQ(TEZ_PsMapin(handle_, static_cast<ScreenMap*>(data), account, &length, 0), 0);
    EXPECT_EQ(std::string(account, 13), "ACCOUNT 12345");
}

TEST_F(MatchLists, Table2GivesTheFormParameters) {
    void* data = nullptr;
    char* name = nullptr;
    ASSERT_EQ(TEZ_MatchList(handle_, List(), &data, &name, TEZ_MATCH_FORM_DATA), 1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Get16(data), 16);  // the record's value size
    FormParms parms{};
    char copy[9];
    EXPECT_EQ(TEZQF_MatchList(handle_, List(), copy, &parms, 0), 1);
    EXPECT_EQ(std::string(parms.Text1, 12), "ABC         ");
    const uint16_t value2 = parms.Value2;
    EXPECT_EQ(value2, 7);
}

// The screen still shows LOGON, entry 1, so a result of 2 can only come from the name the library
// supplies.
TEST_F(MatchLists, AReservedSessionIsNamedByTheCompanionLibrary) {
    SessionRecord* record = Record(handle_);
    ASSERT_NE(record, nullptr);
    record->Status = TEZ_STATUS_RESERVED;
    ::setenv("TEZ2_NAME", "menu", 1);  // entry 2 in other letter case; the screen shows LOGON
    char* name = nullptr;
    EXPECT_EQ(TEZ_MatchList(handle_, List(), nullptr, &name, 0), 2);
    EXPECT_STREQ(name, "MENU    ");
    EXPECT_STREQ(std::getenv("TEZ2_CALL"), (std::to_string(handle_) + ",0").c_str());
    // A library that leaves the buffer empty names no entry.
    ::unsetenv("TEZ2_NAME");
    EXPECT_EQ(TEZ_MatchList(handle_, List(), nullptr, &name, 0), 0);
    record->Status = TEZ_STATUS_READY;
}

// The same screen gives 0 at first and the error code only once the prefix is set and a refresh
// has located the literal, so the order of these calls matters.
TEST_F(MatchLists, AChangedCs2LiteralIsReported) {
    Sim().SetScreen('A', "literal");
    char* name = nullptr;
    EXPECT_EQ(TEZ_MatchList(handle_, List(), nullptr, &name, 0), 0);  // no prefix set
    ASSERT_EQ(TEZ_SetCS2Prefix(handle_, "ABC"), TEZ_OK);
    ASSERT_EQ(TEZ_PsUpdate(handle_, 1),
              TEZ_WAIT_READY);  // the literal is looked for at the next refresh
    EXPECT_EQ(TEZ_MatchList(handle_, List(), nullptr, &name, 0), TEZ_ERR_CS2_LITERAL);
    const SessionRecord* record = Record(handle_);
    const int16_t position = record->Cs2LiteralPosition;
    EXPECT_EQ(position, 2);  // the literal fields stay as the refresh found them
}

TEST_F(MatchLists, CodesBeforeAndFromTheGate) {
    // Drops the calls logged during set-up, so that the count at the end covers just the failing
    // calls below.
    Sim().ClearLog();
    char* name = nullptr;
    EXPECT_EQ(TEZ_MatchList(handle_, List(), nullptr, nullptr, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZQF_MatchList(handle_, List(), nullptr, nullptr, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_MatchList(handle_, 0, nullptr, &name, 0), TEZ_ERR_BAD_HANDLE);
    EXPECT_EQ(TEZ_MatchList(2, List(), nullptr, &name, 0),
              TEZ_ERR_BAD_HANDLE);  // no second session
    char copy[9] = "xxxxxxxx";
    EXPECT_EQ(TEZQF_MatchList(27, List(), copy, nullptr, 0), TEZ_ERR_BAD_HANDLE);
    // The name buffer is blanked even when the session handle is refused.
    EXPECT_STREQ(copy, "        ");
    EXPECT_EQ(Calls(5), 0u);  // nothing was copied from the screen for these
}

TEST_F(MatchLists, LoadingAndMatchingAreTraced) {
    const std::string trace = Env().Path("trace.out");
    Env().SetCommValue("TraceDir", trace);
    ASSERT_GE(TEZ_Trace(1), 0);
    const std::string path = Env().Path("screens.lst");
    // The fixture's list was loaded before tracing began, so a second load is needed to get a load
    // record.
    LoadedList again(path, 0);
    char* name = nullptr;
    ASSERT_EQ(TEZ_MatchList(handle_, List(), nullptr, &name, 0), 1);
    TEZ_Trace(2);
    const auto file = TraceFile::Read(trace);
    std::vector<std::pair<uint16_t, std::string>> records;
    for (const auto& r : file.records)
        if (r.IsApi(46) || r.IsApi(47))
            records.emplace_back(r.h.FuncNo, std::string(1, r.h.Tag) + r.data);
    // Exactly one load and one match, in that order: the load has a blank tag and the path as
    // data, the match has the session letter as tag and no data.
    EXPECT_EQ(records,
              (std::vector<std::pair<uint16_t, std::string>>{{46, " " + path}, {47, "A"}}));
}

}  // namespace
}  // namespace teztest

// Damaged match-list files: cut at every length, every byte changed, every
// word of the tail set to its maximum.  Each loads what it can, the calls on
// the loaded list stay inside its blocks, and `tezlist show` names the
// damage with its byte offset.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "list_exercise.h"
#include "list_files.h"
#include "sim_harness.h"

namespace teztest {
namespace {

// Checks how the list loader and the tezlist tool behave on broken input. The fixture has tezlist
// build one good list from this description, and the tests then alter copies of its bytes.
// LoadDamaged feeds a copy to the loader in this process, so a crash there ends the test run,
// while Show runs the tool as a child and judges its text and exit code. The expected counts,
// field indexes and map sizes below all come from this text and change with it.
constexpr const char* kDescription = R"(# three screens and two procedures
screen LOGON
  text 1 1 LOGON
  text @81 USERID
  field 2 10 8 in out
  field 3 10 8 out
  field 5 1 20 data in
  parm Value1 3
  parm Text1 ABC
end
screen MENU form menu.frm model MOD5
  text 1 1 "MAIN MENU"
  field 2 1 10 in
  parm Text7 "LAST ONE"
end
screen EMPTY
end
procedure PAY01 12
procedure PAY08 18
)";

// Returns what the command writes to standard output; its error output is not captured. If the
// pipe cannot be opened, the result is empty and *status keeps the caller's value.
std::string RunCommand(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    // Reads to the end before pclose, so a command with much output is neither blocked nor cut
    // off.
    char chunk[512];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    // pclose gives a wait status, not an exit code. An end by signal becomes -1, which matches
    // neither the 0 nor the 2 the tests expect.
    const int raw = ::pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

// Each test gets a newly built good list in good_; the damaged copies go to other file names, so
// good_ and good.lst stay as built.
class DamagedLists : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(env_.Path("list.txt"), kDescription);
        int status = 0;
        RunCommand(std::string(TEZLIST_PATH) + " build " + env_.Path("list.txt") + " " +
                       env_.Path("good.lst"),
                   &status);
        // A fatal failure in SetUp keeps the test body from running on a list that was not built.
        ASSERT_EQ(status, 0);
        good_ = ReadBytes(env_.Path("good.lst"));
        // The tests loop over the bytes of good_, so an almost empty file would let them pass
        // without testing anything.
        ASSERT_GT(good_.size(), 300u);
    }

    // Loads bytes as a list with every table and runs every lookup on it.
    int16_t LoadDamaged(const Bytes& bytes) {
        const std::string path = env_.Path("damaged.lst");
        WriteBytes(path, bytes);
        LoadedList list(path, TEZ_LIST_PROCEDURES);
        // Damage is expected to show as fewer entries, not as an error code, and it can never
        // yield more than the three that were built.
        EXPECT_GE(list.result, 0);
        EXPECT_LE(list.result, 3);
        // The count is held at 0 or above before the cast, since a negative result would turn into
        // a large unsigned count.
        if (list.handle != 0)
            ExerciseList(list.handle, static_cast<uint16_t>(list.result > 0 ? list.result : 0));
        return list.result;
    }

    // tezlist show's output on bytes; *status its exit code.
    std::string Show(const Bytes& bytes, int* status) {
        WriteBytes(env_.Path("shown.lst"), bytes);
        return RunCommand(std::string(TEZLIST_PATH) + " show " + env_.Path("shown.lst"), status);
    }

    // The file offset of entry k's line (1-based).
    size_t LineOf(int k) const {
        // The header line takes 13 bytes, so entry 1 starts at 13. Each step goes just past the
        // next line end, which makes LineOf(2) - 1 the line feed of entry 1.
        size_t at = 13;
        for (int j = 1; j < k; ++j) at = good_.find("\r\n", at) + 2;
        return at;
    }

    TestEnv env_;
    Bytes good_;
};

TEST_F(DamagedLists, TheGoodFileLoadsWhole) {
    // Only screens count as entries; the two procedures do not add to the 3.
    EXPECT_EQ(LoadDamaged(good_), 3);
    int status = -1;
    const std::string shown = Show(good_, &status);
    EXPECT_EQ(status, 0) << shown;
    EXPECT_EQ(shown.find("DAMAGE"), std::string::npos) << shown;
    // Index 90 is row 2, column 10 on 80 columns: 80 + 10. Index 133 is row 2, column 1 of the
    // MOD5 screen with 132 columns: 132 + 1.
    for (const char* text :
         {"name \"LOGON   \"", "\"MAIN MENU\"", "Text1=\"ABC\"", "Text7=\"LAST ONE\"", "PAY01 = 12",
          "PAY08 = 18", "index 90, status 0, flags 0x03, length 8",
          "index 133, status 0, flags 0x01, length 10", "map of entry 3: 0 fields"})
        EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
}

TEST_F(DamagedLists, CutAtEveryLength) {
    // Starts with the empty file and stops one byte short of the whole one. The checks are those
    // inside LoadDamaged.
    for (size_t length = 0; length < good_.size(); ++length) {
        SCOPED_TRACE(length);
        LoadDamaged(good_.substr(0, length));
    }
}

TEST_F(DamagedLists, ShowNamesTheDamageOfEveryCut) {
    for (size_t length = 0; length < good_.size(); ++length) {
        SCOPED_TRACE(length);
        int status = 0;
        const std::string shown = Show(good_.substr(0, length), &status);
        // Even a single missing last byte counts as damage, because the trailer is found from the
        // end of the file.
        EXPECT_EQ(status, 2);
        EXPECT_NE(shown.find("DAMAGE at byte"), std::string::npos) << shown;
    }
}

TEST_F(DamagedLists, EveryByteChanged) {
    for (size_t at = 0; at < good_.size(); ++at) {
        // The values are zero, all bits set, a digit that can raise a decimal field, and a blank.
        // Where one equals the original byte the file stays good, so no exact count is expected.
        for (char value : {'\0', '\xFF', '9', ' '}) {
            Bytes bytes = good_;
            bytes[at] = value;
            SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int(value));
            LoadDamaged(bytes);
        }
    }
}

TEST_F(DamagedLists, EveryTailWordAtItsMaximum) {
    const size_t tail = Get32(good_.data() + good_.size() - 12);  // table 1 offset
    // Moves by single bytes, so words at odd offsets are hit too.
    for (size_t at = tail; at + 2 <= good_.size(); ++at) {
        // The largest unsigned and the largest signed value, in 2 and in 4 bytes, low byte first.
        for (const Bytes& word : {Bytes("\xFF\xFF"), Bytes("\xFF\x7F"), Bytes("\xFF\xFF\xFF\xFF"),
                                  Bytes("\xFF\xFF\xFF\x7F")}) {
            // A word reaching past the end would make replace lengthen the file and shift the
            // trailer.
            if (at + word.size() > good_.size()) continue;
            Bytes bytes = good_;
            bytes.replace(at, word.size(), word);
            SCOPED_TRACE(testing::Message() << "offset " << at << " width " << word.size());
            LoadDamaged(bytes);
        }
    }
    // The header's count at its maximum: the entries there are load.
    Bytes bytes = good_;
    bytes.replace(0, 3, "999");
    EXPECT_EQ(LoadDamaged(bytes), 3);
}

TEST_F(DamagedLists, EntriesBeforeTheDamageStayUsable) {
    struct Case {
        const char* label;
        size_t at;  // where the damage is
        Bytes with;
        int16_t entries;
    };
    const size_t second = LineOf(2);
    // The text size is the last 4 bytes of the trailer.
    const size_t textSizeAt = good_.size() - 4;
    const Case cases[] = {
        {"length digits of entry 2", second, "X", 1},
        {"line end of entry 1", second - 1, "X", 1},
        {"slot digits of entry 3", LineOf(3) + 19, "X", 2},
        {"text size for one entry", textSizeAt, Bytes("\x1E\0\0\0", 4), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes bytes = good_;
        bytes.replace(c.at, c.with.size(), c.with);
        EXPECT_EQ(LoadDamaged(bytes), c.entries);
        // Loads again the file that LoadDamaged has just written, this time with the handle kept
        // for closer checks.
        const std::string path = env_.Path("damaged.lst");
        LoadedList list(path, TEZ_LIST_TABLE2);
        ListView view(list.handle);
        EXPECT_EQ(view.Name(1), "LOGON   ");
        // Both texts of entry 1 are expected in all four cases, also where the damage touches its
        // own line end.
        EXPECT_EQ(view.Items(1), (std::vector<std::string>{"1:LOGON", "81:USERID"}));
        ScreenMap* map = nullptr;
        char name[9];
        EXPECT_EQ(TEZQF_GetMapEntry(list.handle, 1, name, &map, 0), 1);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(Get16(map), 3);
        int status = 0;
        const std::string shown = Show(bytes, &status);
        EXPECT_EQ(status, 2);
        // Only this case pins the reported offset: it must be the start of entry 2's line.
        if (std::string(c.label) == "length digits of entry 2") {
            EXPECT_NE(shown.find("DAMAGE at byte " + std::to_string(second) + ":"),
                      std::string::npos)
                << shown;
        }
    }
}

TEST_F(DamagedLists, ATableOffsetOutsideItsTableEndsTheTable) {
    const size_t table1 = Get32(good_.data() + good_.size() - 12);
    Bytes bytes = good_;
    // The offsets are 4 bytes each, so entry 2's is at table1 + 4. The new value is 65520, and the
    // explicit length keeps its zero bytes in the string.
    bytes.replace(table1 + 4, 4, Bytes("\xF0\xFF\0\0", 4));  // entry 2's map offset
    WriteBytes(env_.Path("t.lst"), bytes);
    LoadedList list(env_.Path("t.lst"), TEZ_LIST_TABLE2);
    // The text part is untouched, so all three entries still load; only their maps are affected.
    ASSERT_EQ(list.result, 3);
    ScreenMap* map = nullptr;
    char name[9];
    EXPECT_EQ(TEZQF_GetMapEntry(list.handle, 1, name, &map, 0), 1);
    EXPECT_NE(map, nullptr);
    // The call still returns the position, so a caller learns of the lost map only from the null
    // pointer.
    EXPECT_EQ(TEZQF_GetMapEntry(list.handle, 2, name, &map, 0), 2);
    EXPECT_EQ(map, nullptr);
    // Entry 3's own offset was not changed, yet its map is gone too: the table ends at the first
    // bad offset.
    EXPECT_EQ(TEZQF_GetMapEntry(list.handle, 3, name, &map, 0), 3);
    EXPECT_EQ(map, nullptr);
    int status = 0;
    const std::string shown = Show(bytes, &status);
    EXPECT_NE(shown.find("DAMAGE at byte " + std::to_string(table1 + 4) + ":"), std::string::npos)
        << shown;
}

}  // namespace
}  // namespace teztest

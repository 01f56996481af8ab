// Match-list, form and procedure files without a session: loading every
// version, the form calls, the updater with its line reader, the procedure
// lookup, and damaged files that must load what they can without a crash.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "list_files.h"
#include "sim_harness.h"

namespace teztest {
namespace {

// Test names from a case's label.
struct CaseLabel {
    // A template, so one functor names the cases of any struct with a label. Labels become part of
    // test names and therefore use only letters, digits and underscores.
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.label;
    }
};

// Base of the plain and the parameterized tests here; the files a test writes go below its own
// env_.
class ListFiles : public ::testing::Test {
protected:
    // Returns the full path, so a call can stand directly inside a load call.
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = env_.Path(name);
        WriteBytes(path, bytes);
        return path;
    }
    std::string Path(const std::string& name) const { return env_.Path(name); }

    // A list file of version 2 (or 1) with the given text part and a
    // trailer that names only the text size.
    std::string TextOnlyList(const std::string& name, int version,
                             const std::vector<Entry>& entries) {
        const Bytes text = TextPart(version, entries);
        Trailer t;
        t.textSize = static_cast<uint32_t>(text.size());
        // Versions 1 and 2 share one trailer form; their slots are what differ.
        if (version >= 1) return Write(name, text + TrailerBytes(t));
        // Version 0 ends in two 32-bit words instead, a zero and the text size. In both forms the
        // text size is the last word of the file.
        Bytes v0 = text;
        Put32(v0, 0);
        Put32(v0, static_cast<uint32_t>(text.size()));
        return Write(name, v0);
    }

    TestEnv env_;
};

// ----------------------------------------------------------- positions

struct PositionCase {
    const char* label;
    int version;
    // A slot is index, row, column, text. Version 2 cases set the index, and versions 0 and 1 set
    // row and column and leave the index 0.
    std::vector<Slot> slots;
    // Each item as "index:text", in list order.
    std::vector<std::string> items;
};

class ListPositions : public ListFiles, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(ListPositions, LoadToTheirScreenIndexes) {
    const PositionCase& c = GetParam();
    const std::string path = TextOnlyList("l.lst", c.version, {{"f.frm", "LOGON", c.slots}});
    LoadedList list(path, 0);
    ASSERT_EQ(list.result, 1);
    ListView view(list.handle);
    EXPECT_EQ(view.Count(), 1);
    // Names come back padded with blanks to 8 characters.
    EXPECT_EQ(view.Name(1), "LOGON   ");
    EXPECT_EQ(view.Items(1), c.items);
    // Neither the flags nor the trailer ask for a table, so there is none.
    EXPECT_EQ(view.Table1(), 0u);
}

// Row 2, column 1 must load as (2 - 1) * 80 + 1 = 81, the same index version 2 stores directly. In
// the empty-slot case the slot without a position yields no item, but its three characters must
// still be skipped, or USERID would be read from the wrong place.
INSTANTIATE_TEST_SUITE_P(
    Versions, ListPositions,
    ::testing::Values(
        PositionCase{
            "v2_index", 2, {{1, 0, 0, "LOGON"}, {81, 0, 0, "USERID"}}, {"1:LOGON", "81:USERID"}},
        PositionCase{
            "v0_rowcol", 0, {{0, 1, 1, "LOGON"}, {0, 2, 1, "USERID"}}, {"1:LOGON", "81:USERID"}},
        PositionCase{
            "v1_rowcol", 1, {{0, 1, 1, "LOGON"}, {0, 2, 1, "USERID"}}, {"1:LOGON", "81:USERID"}},
        PositionCase{
            "empty_slot_consumes_text", 2, {{0, 0, 0, "ABC"}, {81, 0, 0, "USERID"}}, {"81:USERID"}},
        PositionCase{"no_items", 2, {}, {}}),
    CaseLabel());

TEST_F(ListFiles, LoadAndUnloadCodes) {
    uint32_t handle = 0;
    EXPECT_EQ(TEZ_LoadMatchList(Path("missing.lst").c_str(), &handle, 0), TEZ_ERR_LIST_FILE);
    EXPECT_EQ(TEZ_LoadMatchList(nullptr, &handle, 0), TEZ_ERR_NULL_ARGUMENT);
    // The file "x" does not exist either, so this code shows that the arguments are checked before
    // the file is opened.
    EXPECT_EQ(TEZ_LoadMatchList(Path("x").c_str(), nullptr, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_UnLoadMatchList(nullptr), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_UnLoadMatchList(&handle), TEZ_ERR_BAD_HANDLE);  // zero handle

    // Shorter than the header: a list of no entries.
    ASSERT_EQ(TEZ_LoadMatchList(Write("short.lst", "001 V0").c_str(), &handle, 3), 0);
    // A result of 0 is still a loaded list: the handle is set and has to be unloaded.
    ASSERT_NE(handle, 0u);
    // Kept because unloading sets the caller's handle to 0, and the old value is needed for the
    // second try.
    const uint32_t loaded = handle;
    EXPECT_EQ(TEZ_UnLoadMatchList(&handle), TEZ_OK);
    EXPECT_EQ(handle, 0u);
    // A handle that was unloaded, or that is no list, is refused.
    handle = loaded;
    EXPECT_EQ(TEZ_UnLoadMatchList(&handle), TEZ_ERR_BAD_HANDLE);
    // A live memory block that was never a list, so a check that the handle merely exists would
    // not refuse it.
    const uint32_t other = PlatMemAlloc(PLAT_GHND, 64);
    handle = other;
    EXPECT_EQ(TEZ_UnLoadMatchList(&handle), TEZ_ERR_BAD_HANDLE);
    char name[9] = {};
    FormParms parms{};
    EXPECT_EQ(TEZQF_GetMatchEntry(other, 1, name, &parms, 0), TEZ_ERR_BAD_HANDLE);
    PlatMemFree(other);
}

// ------------------------------------------------------------- forms

TEST_F(ListFiles, MapEntriesTakeTheColumnCountOfTheCRecord) {
    // The file has to exist first, because it is opened with PLAT_OPEN_EXISTING.
    const std::string path = Write("f.frm", "");
    const uint32_t file = PlatFileOpen(path.c_str(), PLAT_GENERIC_READ | PLAT_GENERIC_WRITE, 0,
                                       PLAT_OPEN_EXISTING, 0);
    ASSERT_NE(file, PLAT_INVALID_FILE);
    // A 'C' call writes the count word and sets the column count that later calls use to turn row
    // and column into an index.
    EXPECT_EQ(TEZVB_AddMapEntry(file, 'C', 3, 132, 0, 0), TEZ_OK);
    // On 132 columns, row 2, column 1 gives 132 + 1 = 133. Of the flags 0x102 only the low byte
    // 0x02 reaches the file.
    EXPECT_EQ(TEZVB_AddMapEntry(file, 'F', 2, 1, 8, 0x102), TEZ_OK);
    // 'D' adds 0x04 to the flags, so 0x01 is stored as 0x05.
    EXPECT_EQ(TEZVB_AddMapEntry(file, 'D', 1, 5, 20, 0x01), TEZ_OK);
    // Switches back to 80 columns, so the same row 2, column 1 now gives 81.
    EXPECT_EQ(TEZVB_AddMapEntry(file, 'C', 1, 80, 0, 0), TEZ_OK);
    EXPECT_EQ(TEZVB_AddMapEntry(file, 'F', 2, 1, 4, 0x01), TEZ_OK);
    PlatFileClose(file);
    Bytes want;
    Put16(want, 3);
    // Two entries follow a count of 3: the count is written as given and not compared with the
    // entries added.
    for (const MapEntry& e : {MapEntry{133, 0, 0x02, 8}, MapEntry{5, 0, 0x05, 20}}) {
        Put16(want, e.MapPos);
        want += static_cast<char>(e.MapStatus);
        want += static_cast<char>(e.MapFlags);
        Put16(want, e.MapLength);
    }
    Put16(want, 1);
    Put16(want, 81);
    // The length is explicit because the status byte is zero and would end a C string.
    want += std::string("\0\x01", 2);
    Put16(want, 4);
    EXPECT_EQ(ReadBytes(path), want);
}

// No 'C' call comes first, and row 2, column 1 must give 80 + 1 = 81. The child reports through
// its exit code, as a failed expectation inside it would not reach the parent.
TEST_F(ListFiles, MapEntriesOfAFreshProcessUse80Columns) {
    const std::string path = Write("f.frm", "");
    EXPECT_EXIT(
        {
            const uint32_t file = PlatFileOpen(path.c_str(), PLAT_GENERIC_READ | PLAT_GENERIC_WRITE,
                                               0, PLAT_OPEN_EXISTING, 0);
            TEZVB_AddMapEntry(file, 'F', 2, 1, 8, 1);
            PlatFileClose(file);
            std::exit(Get16(ReadBytes(path).data()) == 81 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Form parameters with blank texts and values 0.
FormParms BlankParms() {
    FormParms p;
    // Fills the values as well, with 0x2020 each, which is why the loop below sets all sixteen
    // back to 0. Every byte is then defined, so whole records can be compared with memcmp.
    std::memset(&p, ' ', sizeof p);
    for (uint16_t* value : {&p.Value1, &p.Value2, &p.Value3, &p.Value4, &p.Value5, &p.Value6,
                            &p.Value7, &p.Value8, &p.Value9, &p.Value10, &p.Value11, &p.Value12,
                            &p.Value13, &p.Value14, &p.Value15, &p.Value16})
        std::memset(value, 0, sizeof *value);
    return p;
}

// Follows one record to the file and back. On disk it is a count of values, the size of the text
// block, one byte for each of the 16 values, and then the block: a count of texts, their offsets
// and the texts themselves, trimmed and ended by a zero.
TEST_F(ListFiles, FormParametersAreWrittenTrimmedAndReadBackPadded) {
    const std::string path = Write("f.frm", FormFile("MOD4", {{81, 0, 1, 5}}));
    const uint32_t file = PlatFileOpen(path.c_str(), PLAT_GENERIC_READ | PLAT_GENERIC_WRITE, 0,
                                       PLAT_OPEN_EXISTING, 0);
    ASSERT_NE(file, PLAT_INVALID_FILE);
    FormParms in = BlankParms();
    std::memcpy(in.Text1, "ABC", 3);
    std::memcpy(in.Text7, "SEVENTH", 7);
    in.Value1 = 7;
    in.Value16 = 0x1FF;  // only the low byte is kept
    // A null record gives 1 and adds nothing, so the next call still writes the first record
    // behind the map.
    EXPECT_EQ(TEZQF_AddFormParms(file, nullptr), 1);
    EXPECT_EQ(TEZQF_AddFormParms(file, &in), TEZ_OK);

    const Bytes bytes = ReadBytes(path);
    // The record follows the map: 2 bytes for the count and 6 for its single entry.
    const size_t record = MapOffset("MOD4") + 2 + 6;
    ASSERT_GT(bytes.size(), record + 20);
    EXPECT_EQ(Get16(bytes.data() + record), 16);
    EXPECT_EQ(bytes[record + 4], 7);
    // The values start at byte 4, one byte each, so the sixteenth is at 4 + 15 = 19. The cast
    // keeps 0xFF from reading as -1 where char is signed.
    EXPECT_EQ(static_cast<uint8_t>(bytes[record + 19]), 0xFF);
    // 4 bytes of words and 16 of values come before the block.
    const char* block = bytes.data() + record + 20;
    EXPECT_EQ(Get16(block), 7);
    // The texts begin behind the count and seven offsets: 2 + 7 * 2 = 16.
    EXPECT_EQ(Get16(block + 2), 16);  // text 1 at block offset 16
    EXPECT_EQ(std::string(block + 16, 4), std::string("ABC\0", 4));
    // The size word covers the block alone, which here runs to the end of the file.
    EXPECT_EQ(Get16(bytes.data() + record + 2), bytes.size() - record - 20);

    // Zeroed rather than blank, so the blanks checked below can only come from the reader's
    // padding.
    FormParms out{};
    EXPECT_EQ(TEZQF_GetFormParms(file, nullptr), 1);
    EXPECT_EQ(TEZQF_GetFormParms(file, &out), TEZ_OK);
    // The high byte of 0x1FF was dropped on writing, so the expected record is adjusted before the
    // two are compared.
    in.Value16 = 0xFF;
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    EXPECT_EQ(std::string(out.Text1, 12), "ABC         ");
    PlatFileClose(file);
}

TEST_F(ListFiles, FormCallsReportUnreadableAndUnwritableFiles) {
    // One valid record serves all the calls below, so the codes come from the files and not from
    // the argument.
    FormParms parms = BlankParms();
    EXPECT_EQ(TEZQF_GetFormParms(PLAT_INVALID_FILE, &parms), TEZ_ERR_FORM_FILE);
    EXPECT_EQ(TEZQF_AddFormParms(PLAT_INVALID_FILE, &parms), TEZ_ERR_FORM_FILE);
    // A form file that ends inside its map.
    const std::string path = Write("short.frm", FormFile("MOD2", {}).substr(0, 1977));
    const uint32_t file =
        PlatFileOpen(path.c_str(), PLAT_GENERIC_READ, PLAT_FILE_SHARE_READ, PLAT_OPEN_EXISTING, 0);
    EXPECT_EQ(TEZQF_GetFormParms(file, &parms), TEZ_ERR_FORM_FILE);
    PlatFileClose(file);
    // A full disk.
    const uint32_t full =
        PlatFileOpen("/dev/full", PLAT_GENERIC_READ | PLAT_GENERIC_WRITE,
                     PLAT_FILE_SHARE_READ | PLAT_FILE_SHARE_WRITE, PLAT_OPEN_EXISTING, 0);
    if (full == PLAT_INVALID_FILE) GTEST_SKIP() << "no /dev/full";
    // The device opens but refuses every write for lack of space, so the failure comes at the
    // write and has another code than the invalid handle above.
    EXPECT_EQ(TEZQF_AddFormParms(full, &parms), TEZ_ERR_WRITE);
    // A count and an entry are both tried, as each kind of map record has to report its own failed
    // write.
    EXPECT_EQ(TEZVB_AddMapEntry(full, 'C', 1, 80, 0, 0), TEZ_ERR_WRITE);
    EXPECT_EQ(TEZVB_AddMapEntry(full, 'F', 1, 1, 1, 1), TEZ_ERR_WRITE);
    PlatFileClose(full);
}

// ----------------------------------------------------------- updater

// The maps of a list file's table 1, read from its trailer: entry k as
// "count:pos/flags,...".
std::vector<std::string> TailMaps(const Bytes& file) {
    std::vector<std::string> maps;
    // The first three characters of the file are the entry count in decimal.
    const auto n = static_cast<uint32_t>(std::stoul(file.substr(0, 3)));
    // The trailer is the last 32 bytes; the table 1 offset at 20 in it is the word 12 bytes before
    // the end.
    const char* trailer = file.data() + file.size() - 32;
    const char* table1 = file.data() + Get32(trailer + 20);
    for (uint32_t k = 0; k < n; ++k) {
        // Table 1 begins with one 4-byte offset for each entry, and these count from the end of
        // that offset array: with 3 entries the first map can start at table1 + 12.
        const char* map = table1 + 4 * n + Get32(table1 + 4 * k);
        std::string text = std::to_string(Get16(map)) + ":";
        // Entry j starts at 2 + 6 * j; its flags are the fourth byte, hence 5 + 6 * j.
        for (uint16_t j = 0; j < Get16(map); ++j)
            text +=
                std::to_string(Get16(map + 2 + 6 * j)) + "/" + std::to_string(map[5 + 6 * j]) + ",";
        maps.push_back(text);
    }
    return maps;
}

// Lets the library write the record into an empty file, so the bytes read back are that record
// alone, ready to append to a form file.
Bytes Record(const FormParms& parms, const std::string& dir) {
    const std::string path = dir + "/record.tmp";
    WriteBytes(path, "");
    const uint32_t file = PlatFileOpen(path.c_str(), PLAT_GENERIC_READ | PLAT_GENERIC_WRITE, 0,
                                       PLAT_OPEN_EXISTING, 0);
    TEZQF_AddFormParms(file, &parms);
    PlatFileClose(file);
    const Bytes b = ReadBytes(path);
    std::remove(path.c_str());
    return b;
}

TEST_F(ListFiles, UpdaterKeepsMapInAndOutEntriesAndFormParameters) {
    FormParms parms = BlankParms();
    std::memcpy(parms.Text2, "SECOND", 6);
    parms.Value3 = 9;
    // The three flags cover the cases: 0x00 is neither in nor out and is dropped from the list,
    // while 0x01 and 0x06 are kept with their flags unchanged.
    Write("a.frm", FormFile("MOD2", {{10, 0, 0x00, 1}, {20, 0, 0x01, 2}, {30, 0, 0x06, 3}},
                            Record(parms, env_.Dir())));
    Write("c.frm", FormFile("MOD5", {{133, 0, 0x02, 4}}, Record(BlankParms(), env_.Dir())));
    // b.frm is named here but never written, so the updater meets a form file it cannot open in
    // the middle of the list.
    const std::string list =
        Write("l.lst", TextPart(2, {{Path("a.frm"), "ALPHA", {{1, 0, 0, "A"}}},
                                    {Path("b.frm"), "BETA", {{1, 0, 0, "B"}}},
                                    {Path("c.frm"), "GAMMA", {{1, 0, 0, "C"}}}}));
    // Taken before the update, because the updater adds its tables behind the text and table 1
    // must then start exactly here.
    const size_t textPart = ReadBytes(list).size();
    ASSERT_EQ(TEZVB_UpdateList(list.c_str()), TEZ_OK);
    const Bytes file = ReadBytes(list);
    EXPECT_EQ(file.substr(4, 3), "V02");
    // BETA keeps an empty map in its place, so map k still belongs to entry k.
    EXPECT_EQ(TailMaps(file), (std::vector<std::string>{"2:20/1,30/6,", "0:", "1:133/2,"}));
    EXPECT_EQ(Get32(file.data() + file.size() - 12), textPart);  // table 1 offset

    LoadedList loaded(list, TEZ_LIST_TABLE2);
    ASSERT_EQ(loaded.result, 3);
    ScreenMap* map = nullptr;
    char name[9] = {};
    EXPECT_EQ(TEZQF_GetMapEntry(loaded.handle, 2, name, &map, 0), 2);
    EXPECT_STREQ(name, "BETA    ");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(Get16(map), 0);
    // A search by name needs the name as input; by position the same buffer is filled instead.
    EXPECT_EQ(TEZQF_GetMapEntry(loaded.handle, 0, nullptr, &map, TEZ_ENTRY_BY_NAME),
              TEZ_ERR_NULL_ARGUMENT);
    // Names match without regard to case. The text is a modifiable array because the parameter
    // serves as input and output.
    char gamma[] = "gamma";
    EXPECT_EQ(TEZQF_GetMapEntry(loaded.handle, 0, gamma, &map, TEZ_ENTRY_BY_NAME), 3);
    EXPECT_EQ(Get16(TezScreenMapEntries(map)), 133);
    char delta[] = "DELTA";
    EXPECT_EQ(TEZQF_GetMapEntry(loaded.handle, 0, delta, &map, TEZ_ENTRY_BY_NAME), TEZ_NOT_FOUND);
    // Positions run from 1 to the count, so 4 is refused here and 0 below.
    EXPECT_EQ(TEZQF_GetMapEntry(loaded.handle, 4, name, &map, 0), TEZ_ERR_BAD_POSITION);

    FormParms out = BlankParms();
    EXPECT_EQ(TEZQF_GetMatchEntry(loaded.handle, 0, name, &out, 0), TEZ_ERR_BAD_POSITION);
    EXPECT_EQ(TEZQF_GetMatchEntry(loaded.handle, 0, delta, &out, TEZ_ENTRY_BY_NAME), TEZ_NOT_FOUND);
    char alpha[] = "alpha";
    // Returns TEZ_OK for a hit, while TEZQF_GetMapEntry returns the entry's position.
    EXPECT_EQ(TEZQF_GetMatchEntry(loaded.handle, 0, alpha, &out, TEZ_ENTRY_BY_NAME), TEZ_OK);
    EXPECT_EQ(std::memcmp(&out, &parms, sizeof parms), 0);
    // The form file that did not open has no form parameters: nothing is
    // written.
    std::memset(&out, 'x', sizeof out);
    // The name is filled in although there are no parameters, so TEZ_OK alone does not tell
    // whether the record was written.
    EXPECT_EQ(TEZQF_GetMatchEntry(loaded.handle, 2, name, &out, 0), TEZ_OK);
    EXPECT_STREQ(name, "BETA    ");
    EXPECT_EQ(out.Text1[0], 'x');
    // The name buffer is required by position too, since the entry's name is returned in it.
    EXPECT_EQ(TEZQF_GetMatchEntry(loaded.handle, 1, nullptr, &out, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZQF_GetMatchEntry(loaded.handle, 1, name, nullptr, 0), TEZ_ERR_NULL_ARGUMENT);
}

TEST_F(ListFiles, UpdaterCodes) {
    EXPECT_EQ(TEZVB_UpdateList(nullptr), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZVB_UpdateList(Path("missing.lst").c_str()), TEZ_ERR_LIST_FILE);
    // A device is no list file: it is refused when opened.
    if (::access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(TEZVB_UpdateList("/dev/full"), TEZ_ERR_LIST_FILE);
    }
}

// Line ends and characters the updater's line reader must take.
struct LineCase {
    const char* label;
    std::string lineEnd;  // after each entry line
    std::string insert;   // put into the first entry's form-file name
    std::string tail;     // after the last line
    // The maps expected from TailMaps, one for each list entry.
    std::vector<std::string> maps;
};

class UpdaterLines : public ListFiles, public ::testing::WithParamInterface<LineCase> {};

// Damages only the text around the form-file names and checks that both forms are still opened,
// which shows in their maps.
TEST_P(UpdaterLines, FindTheFormFiles) {
    const LineCase& c = GetParam();
    Write("a.frm", FormFile("MOD2", {{10, 0, 1, 1}}));
    Write("b.frm", FormFile("MOD2", {{20, 0, 2, 2}, {21, 0, 2, 2}}));
    // Relative names are taken from the current directory.
    char here[4096];
    // The current directory belongs to the whole process, so it is saved here and put back at the
    // end for the tests that follow.
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir(env_.Dir().c_str()), 0);
    Bytes text = TextPart(2, {{"a.frm", "A", {}}, {"b.frm", "B", {}}}, c.lineEnd.c_str());
    // Position 15 is the 13-byte header line plus the two length digits. Those digits do not count
    // the inserted characters, so the name is right only if the reader drops them first.
    text.insert(15, c.insert);  // inside "a.frm", after its length digits
    const std::string list = Write("l.lst", text + c.tail);
    EXPECT_EQ(TEZVB_UpdateList("l.lst"), TEZ_OK);
    EXPECT_EQ(TailMaps(ReadBytes(list)), c.maps);
    ASSERT_EQ(::chdir(here), 0);
}

// Every case expects the same maps, one field from a.frm and two from b.frm. A lone carriage
// return ends a line, control characters vanish from the name, and the text behind the end-of-file
// byte 0x1A is not read as a further entry.
INSTANTIATE_TEST_SUITE_P(
    Reader, UpdaterLines,
    ::testing::Values(
        LineCase{"crlf", "\r\n", "", "", {"1:10/1,", "2:20/2,21/2,"}},
        LineCase{"cr_only", "\r", "", "", {"1:10/1,", "2:20/2,21/2,"}},
        LineCase{"control_characters_dropped", "\r\n", "\t\x01", "", {"1:10/1,", "2:20/2,21/2,"}},
        LineCase{"end_of_file_byte",
                 "\r\n",
                 "",
                 "\x1A"
                 "junk\r\n",
                 {"1:10/1,", "2:20/2,21/2,"}},
        LineCase{"overlong_line_is_cut", "\r\n", "", "", {"1:10/1,", "2:20/2,21/2,"}}),
    CaseLabel());

// The line comes to 143 characters, so the reader cuts it at 100. The form-file name lies right
// behind the two length digits, far before the cut, so the map is still found.
TEST_F(ListFiles, UpdaterReadsTheFirst100CharactersOfALongLine) {
    Write("a.frm", FormFile("MOD2", {{10, 0, 1, 1}}));
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir(env_.Dir().c_str()), 0);
    // 8 slots of 7 digits and 9 bytes of text make the line 2 + 5 + 8 + 128.
    const std::string nine = "123456789";
    // Each slot adds 7 digits and 9 characters of text: 8 * 16 = 128.
    const std::vector<Slot> slots(8, Slot{1, 0, 0, nine});
    Write("l.lst", TextPart(2, {{"a.frm", "A", slots}}));
    EXPECT_EQ(TEZVB_UpdateList("l.lst"), TEZ_OK);  // the line reader's -209 is not passed on
    EXPECT_EQ(TailMaps(ReadBytes(Path("l.lst"))), std::vector<std::string>{"1:10/1,"});
    ASSERT_EQ(::chdir(here), 0);
}

// -------------------------------------------------------- procedures

struct ProcSlot {
    // Byte offset of the record in the data block; 0 marks an empty slot.
    int16_t offset;
    // Number of the next slot in the chain, counted from 1; 0 ends the chain.
    int16_t next;
};

// A list file of no entries whose tail holds a procedure index (buckets,
// count, slots) and data block.
Bytes ProcedureList(uint16_t buckets, uint16_t count, const std::vector<ProcSlot>& slots,
                    const Bytes& data) {
    Bytes index;
    Put16(index, buckets);
    Put16(index, count);
    for (const ProcSlot& s : slots) {
        Put16(index, static_cast<uint16_t>(s.offset));
        Put16(index, static_cast<uint16_t>(s.next));
    }
    Trailer t;
    // A text part without entries is just the 13-byte header line, so the index starts there and
    // the data directly behind it. These offsets must agree with the order in which the parts are
    // joined below.
    t.procIndex = 13;
    t.procIndexSize = static_cast<uint16_t>(index.size());
    t.procData = 13 + t.procIndexSize;
    t.procDataSize = static_cast<uint16_t>(data.size());
    return TextPart(2, {}) + index + data + TrailerBytes(t);
}

// Number, length byte and name without a terminator, so PAY01 takes 2 + 1 + 5 = 8 bytes.
Bytes ProcRecord(uint16_t number, const std::string& name) {
    Bytes b;
    Put16(b, number);
    b += static_cast<char>(name.size());
    return b + name;
}

// Buckets 7: PAY01 (bucket 3, number 12) heads its chain and PAY08 (also
// bucket 3, number 18) follows in slot 8; bucket 4 (PAY02) is empty although
// a PAY02 record exists; EDY5BOXMK9Z1UVNT hashes to -32768.
Bytes SampleProcedures() {
    // One unused byte in front, since offset 0 means an empty slot and no record may start there.
    // The records then begin at 1, 9, 17 and 25.
    Bytes data = std::string(1, '\0');
    const auto pay01 = static_cast<int16_t>(data.size());
    data += ProcRecord(12, "PAY01");
    const auto pay08 = static_cast<int16_t>(data.size());
    data += ProcRecord(18, "PAY08");
    const auto pay02 = static_cast<int16_t>(data.size());
    data += ProcRecord(13, "PAY02");
    const auto odd = static_cast<int16_t>(data.size());
    data += ProcRecord(99, "EDY5BOXMK9Z1UVNT");
    // Eight slots for 7 buckets: the first seven are the chain heads, and slot 8 is reached only
    // through the next number of slot 3. The records of PAY02 and EDY5BOXMK9Z1UVNT sit in heads
    // their names do not lead to, so finding them would betray a plain scan of the slots.
    return ProcedureList(
        7, 4, {{odd, 0}, {0, 0}, {pay01, 8}, {0, 0}, {0, 0}, {0, 0}, {pay02, 0}, {pay08, 0}}, data);
}

struct LookupCase {
    const char* name;
    // The number expected, with 0 for a name that is not found.
    int16_t number;
};

class ProcedureLookups : public ListFiles, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(ProcedureLookups, FindTheNumber) {
    LoadedList list(Write("p.lst", SampleProcedures()), TEZ_LIST_PROCEDURES);
    // The list has no entries, yet its procedures are loaded and usable.
    ASSERT_EQ(list.result, 0);
    // The first lookup uses the list loaded last and the second the given handle; with a single
    // list both must agree.
    EXPECT_EQ(TEZ_FindUserProc(GetParam().name), GetParam().number);
    EXPECT_EQ(TEZ_FindUserProcedure(list.handle, GetParam().name), GetParam().number);
}

// Lookup ignores case, and a mere beginning such as PAY0 does not match. The last name hashes to
// -32768, which has no positive counterpart in 16 bits, and is expected to be not found although a
// record carries it.
INSTANTIATE_TEST_SUITE_P(Hash, ProcedureLookups,
                         ::testing::Values(LookupCase{"pay01", 12}, LookupCase{"PAY01", 12},
                                           LookupCase{"Pay08", 18},  // through the head's next slot
                                           LookupCase{"PAY02", 0},   // empty head slot
                                           LookupCase{"PAY0", 0}, LookupCase{"", 0},
                                           LookupCase{"EDY5BOXMK9Z1UVNT", 0}),  // no bucket
                         [](const auto& param) {
                             // A test name cannot be built from the empty string, so that case is
                             // given a word.
                             return std::string(*param.param.name ? param.param.name : "empty");
                         });

TEST_F(ListFiles, CurrentProceduresAreThoseOfTheListLoadedLast) {
    EXPECT_EQ(TEZ_FindUserProc("PAY01"), TEZ_ERR_NO_PROCEDURES);
    EXPECT_EQ(TEZ_FindUserProc(nullptr), TEZ_ERR_NULL_ARGUMENT);
    const std::string first = Write("p1.lst", SampleProcedures());
    // The same name with another number, so the result tells which list answered.
    const Bytes otherData = std::string(1, '\0') + ProcRecord(5, "PAY01");
    const std::string second =
        Write("p2.lst", ProcedureList(7, 1, {{0, 0}, {0, 0}, {1, 0}}, otherData));
    // Held by pointer so that it can be unloaded at a chosen moment near the end.
    auto a = std::make_unique<LoadedList>(first, TEZ_LIST_PROCEDURES);
    EXPECT_EQ(TEZ_FindUserProc("PAY01"), 12);
    {
        // Loaded without the procedure flag, so it does not replace the current tables, and its
        // own handle has none.
        LoadedList tablesOnly(second, TEZ_LIST_TABLE2);
        EXPECT_EQ(TEZ_FindUserProc("PAY01"), 12);
        EXPECT_EQ(TEZ_FindUserProcedure(tablesOnly.handle, "PAY01"), TEZ_ERR_NO_PROCEDURES);
    }
    {
        LoadedList b(second, TEZ_LIST_PROCEDURES);
        EXPECT_EQ(TEZ_FindUserProc("PAY01"), 5);
        // The first list is no longer the current one but still answers through its handle.
        EXPECT_EQ(TEZ_FindUserProcedure(a->handle, "PAY01"), 12);
        const void* records = nullptr;
        uint16_t count = 0;
        EXPECT_EQ(TEZQF_GetProcedureList(b.handle, &records, &count), TEZ_OK);
        EXPECT_EQ(count, 1);
        ASSERT_NE(records, nullptr);
        // The pointer leads to the first record, past the unused front byte: 8 bytes for number 5
        // and PAY01.
        EXPECT_EQ(Bytes(static_cast<const char*>(records), 8), ProcRecord(5, "PAY01"));
        EXPECT_EQ(TEZQF_GetProcedureList(b.handle, nullptr, &count), TEZ_ERR_NULL_ARGUMENT);
    }
    // Unloading the current list clears the current tables.
    EXPECT_EQ(TEZ_FindUserProc("PAY01"), TEZ_ERR_NO_PROCEDURES);
    // The current tables do not fall back to the list loaded before, which stays reachable by
    // handle only.
    EXPECT_EQ(TEZ_FindUserProcedure(a->handle, "PAY01"), 12);
    // Starts as a non-null pointer, and the count as 9, so the null and the 0 below prove that the
    // call wrote both.
    const void* records = &records;
    uint16_t count = 9;
    LoadedList none(Write("n.lst", TextPart(2, {})), TEZ_LIST_PROCEDURES);
    EXPECT_EQ(TEZQF_GetProcedureList(none.handle, &records, &count), TEZ_OK);
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(count, 0);
    a.reset();
    EXPECT_EQ(TEZ_FindUserProc("PAY01"), TEZ_ERR_NO_PROCEDURES);
}

// Each file carries a broken index or data block, and the lookup has to end without a match. Only
// an index without buckets counts as having no procedures; all other cases give 0, the same as an
// unknown name.
TEST_F(ListFiles, ProcedureIndexesThatCannotBeFollowed) {
    const Bytes data = std::string(1, '\0') + ProcRecord(12, "PAY01");
    struct Case {
        const char* label;
        Bytes file;
        int16_t result;
    };
    // PAY01 belongs to bucket 3, so the damage sits in the third slot or leaves it out. In the
    // loop, slot 3 names itself as next and holds PAY0X, so the search never meets its name. In
    // the last case the block is cut to 6 bytes, leaving "PA" where the length byte says 5.
    const Case cases[] = {
        {"no buckets", ProcedureList(0, 1, {{1, 0}}, data), TEZ_ERR_NO_PROCEDURES},
        {"chain loops",
         ProcedureList(7, 1, {{0, 0}, {0, 0}, {1, 3}},
                       std::string(1, '\0') + ProcRecord(1, "PAY0X")),
         0},
        {"slot past the index", ProcedureList(7, 1, {{1, 0}}, data), 0},
        {"next slot past the index",
         ProcedureList(7, 1, {{0, 0}, {0, 0}, {1, 32767}},
                       std::string(1, '\0') + ProcRecord(1, "X")),
         0},
        {"data offset past the block", ProcedureList(7, 1, {{0, 0}, {0, 0}, {32767, 0}}, data), 0},
        {"negative data offset", ProcedureList(7, 1, {{0, 0}, {0, 0}, {-5, 0}}, data), 0},
        {"name past the block", ProcedureList(7, 1, {{0, 0}, {0, 0}, {1, 0}}, data.substr(0, 6)),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Unloaded at the end of each pass, so every case looks only at its own tables.
        LoadedList list(Write("p.lst", c.file), TEZ_LIST_PROCEDURES);
        EXPECT_EQ(TEZ_FindUserProc("PAY01"), c.result);
    }
}

}  // namespace
}  // namespace teztest

// Screen maps: map in into exact, short and separated records, map out
// with compare-first and separators, failed entries, the layout check
// before and after the host rearranged a field, and the map of the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace {

using namespace std::string_literals;
using teztest::Sent;

// Three input fields of 5, 10 and 8 positions at 3, 11 and 24 behind
// protected labels at 1, 9 and 22; a protected field at 33 to the end.
// "moved" has the second field at 12 instead; "nuls" holds a NUL inside
// the third value; "twelve" has twelve fields.
constexpr const char* kScreens = R"(
screen record
|]A[HELLO]B[WORLDWIDE ]C[ABCDEFGH]
end
screen moved
|]A[HELLO]BB[WORLDWID ]C[ABCDEFGH]
end
screen nuls
|]A[HELLO]B[WORLDWIDE ]C[AB\0DEFGH]
end
screen twelve
|]1[  ]2[  ]3[  ]4[  ]5[  ]6[
end
screen unformatted
|JUST SOME TEXT
end
)";

// A ScreenMap with its entries, laid out as the library reads it.
class Map {
public:
    // Writes the 2-byte count and the entries behind it without a gap, so the entries begin at
    // offset 2. They go in and out by memcpy, since that offset need not suit the alignment of
    // MapEntry.
    explicit Map(std::vector<MapEntry> entries) : bytes_(2 + entries.size() * sizeof(MapEntry)) {
        const auto count = static_cast<uint16_t>(entries.size());
        std::memcpy(bytes_.data(), &count, 2);
        std::memcpy(bytes_.data() + 2, entries.data(), entries.size() * sizeof(MapEntry));
    }
    // The library writes MapStatus and MapFlags back through this pointer, which points into the
    // Map and must not outlive it.
    ScreenMap* Get() { return reinterpret_cast<ScreenMap*>(bytes_.data()); }
    // Returns a copy of the entry as it stands, so it has to be called after the library call
    // whose marks are to be checked.
    MapEntry Entry(size_t k) const {
        MapEntry e{};
        std::memcpy(&e, bytes_.data() + 2 + k * sizeof(MapEntry), sizeof e);
        return e;
    }

private:
    std::vector<uint8_t> bytes_;
};

MapEntry In(uint16_t pos, uint16_t length) { return MapEntry{pos, 0, TEZ_MAP_IN, length}; }
MapEntry Out(uint16_t pos, uint16_t length) { return MapEntry{pos, 0, TEZ_MAP_OUT, length}; }

// The positions are those of the attribute bytes. The values lie one behind the other in the
// record and take 5 + 10 + 8 = 23 bytes.
Map RecordMap(uint8_t flags) {
    return Map({MapEntry{3, 0, flags, 5}, MapEntry{11, 0, flags, 10}, MapEntry{24, 0, flags, 8}});
}

class Maps : public teztest::ScreenTest {
protected:
    std::string Screens() const override { return kScreens + teztest::kWrapScreen; }
    std::string FirstScreen() const override { return "record"; }
};

// room is the length passed in, length the one returned.
struct MapinCase {
    const char* name;
    uint16_t room;
    uint16_t options;
    int16_t result;
    uint16_t length;
    std::string record;  // the buffer afterwards (initially all '#')
};

void PrintTo(const MapinCase& c, std::ostream* os) { *os << c.name; }

class MapinCases : public Maps, public ::testing::WithParamInterface<MapinCase> {};

TEST_P(MapinCases, FillsTheRecord) {
    const MapinCase& c = GetParam();
    Map map = RecordMap(TEZ_MAP_IN);
    // Sized by the expected record, which can be longer than the room: the bytes beyond the room
    // must still be # afterwards.
    std::string buffer(c.record.size(), '#');
    uint16_t length = c.room;
    EXPECT_EQ(TEZ_PsMapin(handle_, map.Get(), buffer.data(), &length, c.options), c.result);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(buffer, c.record);
    EXPECT_TRUE(Writes().empty());
}

// With room for 20, the first two values take 15 bytes and the third gets 5 of its 8. With 0x08 a
// NUL follows each value, so 23 + 3 = 26 bytes are needed, and the length returns the 3 separators
// instead of a byte count. 0x10 turns the trailing blank of the second value into a NUL and keeps
// that value 10 long.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapinCases,
    ::testing::Values(MapinCase{"ExactRecord", 23, 0, 0, 23, "HELLOWORLDWIDE ABCDEFGH"},
                      MapinCase{"ShortRecordCutsTheLastValue", 20, 0, TEZ_ERR_BUFFER_TOO_SMALL, 20,
                                "HELLOWORLDWIDE ABCDE###"},
                      MapinCase{"RecordEndsBetweenValues", 15, 0, TEZ_ERR_BUFFER_TOO_SMALL, 15,
                                "HELLOWORLDWIDE ########"},
                      MapinCase{"Separators", 26, 0x08, 0, 3, "HELLO\0WORLDWIDE \0ABCDEFGH\0"s},
                      MapinCase{"LongerRecord", 30, 0, 0, 23, "HELLOWORLDWIDE ABCDEFGH#######"},
                      MapinCase{"TrailingBlanksToNuls", 23, 0x10, 0, 23,
                                "HELLOWORLDWIDE\0ABCDEFGH"s}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Maps, MapinMarksEveryEntry) {
    // Entry 0 starts with an old status and failed flag, which a successful map in must clear.
    // Position 3000 is beyond the 1920 of the screen.
    Map map({MapEntry{3, 77, TEZ_MAP_IN | TEZ_MAP_FAILED, 5}, MapEntry{3000, 0, TEZ_MAP_IN, 4},
             MapEntry{11, 0, TEZ_MAP_OUT, 10}, MapEntry{24, 0, TEZ_MAP_IN, 8}});
    // 5 + 4 + 8 = 17, as the map-out entry takes no room in the record.
    std::string buffer(17, '#');
    uint16_t length = 17;
    // The result counts the failed entries.
    EXPECT_EQ(TEZ_PsMapin(handle_, map.Get(), buffer.data(), &length, 0), 1);
    // The unconvertible entry keeps its 4 bytes of the record, blank.
    EXPECT_EQ(buffer, "HELLO    ABCDEFGH");
    EXPECT_EQ(length, 17);
    EXPECT_EQ(map.Entry(0).MapStatus, 0);
    EXPECT_EQ(map.Entry(0).MapFlags, TEZ_MAP_IN);
    EXPECT_EQ(map.Entry(1).MapStatus, 121);
    EXPECT_EQ(map.Entry(1).MapFlags, TEZ_MAP_IN | TEZ_MAP_FAILED);
    EXPECT_EQ(map.Entry(2).MapFlags, TEZ_MAP_OUT);  // not a map-in entry: untouched
    EXPECT_EQ(map.Entry(3).MapStatus, 0);
}

TEST_F(Maps, MapinReadsADataAreaRawWithAttributesAsBlanks) {
    // A data area starts at MapPos itself: from index 2 come A, the attribute byte at 3 as a
    // blank, and HEL. A field entry starts behind its attribute byte.
    Map map({MapEntry{2, 0, TEZ_MAP_IN | TEZ_MAP_DATA_AREA, 5}, In(11, 10)});
    std::string buffer(15, '#');
    uint16_t length = 15;
    EXPECT_EQ(TEZ_PsMapin(handle_, map.Get(), buffer.data(), &length, 0), 0);
    EXPECT_EQ(buffer, "A HELWORLDWIDE ");
}

// NULs of the screen read as blanks, and afterwards the cache holds the
// screen as the host has it again.
TEST_F(Maps, MapinNulToBlankReloadsTheCacheAfterwards) {
    Show("nuls");
    Map map = RecordMap(TEZ_MAP_IN);
    std::string buffer(23, '#');
    uint16_t length = 23;
    EXPECT_EQ(TEZ_PsMapin(handle_, map.Get(), buffer.data(), &length, 0x20), 0);
    EXPECT_EQ(buffer, "HELLOWORLDWIDE AB DEFGH");
    EXPECT_EQ(Cached(25, 8), "AB\0DEFGH"s);
    // Functions 8 and 5 both copy the presentation space, so a request of either kind shows that
    // the screen was fetched again.
    EXPECT_FALSE(Sim().Requests(8).empty() && Sim().Requests(5).empty());
    length = 23;
    // Without 0x20 the NUL is delivered, so the blanks of the first call did not stay in the
    // cache.
    EXPECT_EQ(TEZ_PsMapin(handle_, map.Get(), buffer.data(), &length, 0), 0);
    EXPECT_EQ(buffer, "HELLOWORLDWIDE AB\0DEFGH"s);
}

TEST_F(Maps, MapoutWithCompareFirstSendsOnlyTheChangedFields) {
    Map map = RecordMap(TEZ_MAP_OUT);
    const std::string record = "HELLOWORLDWIDE XXXXXXXX";
    uint16_t length = static_cast<uint16_t>(record.size());
    // With 0x100 the first two values are found on the screen already and one write is left. An
    // unchanged entry gets status 0 and does not count as failed.
    EXPECT_EQ(TEZ_PsMapout(handle_, map.Get(), record.data(), &length, 0x100), 0);
    EXPECT_EQ(length, 23);
    EXPECT_EQ(Writes(), (std::vector<Sent>{{25, "XXXXXXXX"}}));
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(map.Entry(k).MapStatus, 0) << k;
    EXPECT_EQ(HostRow(1).substr(0, 33), " A HELLO B WORLDWIDE  C XXXXXXXX ");
}

TEST_F(Maps, MapoutPassesSeparatorsOverAndPads) {
    Map map = RecordMap(TEZ_MAP_OUT);
    const std::string record = "ABC  ;JOHN      ;XY      ";
    uint16_t length = static_cast<uint16_t>(record.size());
    EXPECT_EQ(TEZ_PsMapout(handle_, map.Get(), record.data(), &length, 0x08), 0);
    // As in map in with 0x08, the length returns the number of separators. The record has 2,
    // between its three values and none at the end.
    EXPECT_EQ(length, 2);
    EXPECT_EQ(Writes(), (std::vector<Sent>{{4, "ABC  "}, {12, "JOHN      "}, {25, "XY      "}}));
}

TEST_F(Maps, MapoutFailuresAreMarkedAndCounted) {
    // A protected field, an unconvertible position, a data area and a field.
    Map map(
        {Out(1, 1), Out(3000, 5), MapEntry{2, 0, TEZ_MAP_OUT | TEZ_MAP_DATA_AREA, 1}, Out(24, 8)});
    // P is for the protected field, 12345 for position 3000, D for the data area and the rest for
    // the field at 24. Entries that write nothing still use up their bytes, or the value behind
    // them would be shifted.
    const std::string record = "P12345DNEWVALUE";
    uint16_t length = static_cast<uint16_t>(record.size());
    EXPECT_EQ(TEZ_PsMapout(handle_, map.Get(), record.data(), &length, 0), 2);
    EXPECT_EQ(length, 15);
    EXPECT_EQ(Writes(), (std::vector<Sent>{{25, "NEWVALUE"}}));
    // 131 marks the protected field and 121 the position outside the screen; these two make up the
    // result of 2.
    EXPECT_EQ(map.Entry(0).MapStatus, 131);
    EXPECT_EQ(map.Entry(0).MapFlags, TEZ_MAP_OUT | TEZ_MAP_FAILED);
    EXPECT_EQ(map.Entry(1).MapStatus, 121);
    // Map out passes a data area over, with neither a write nor a failure.
    EXPECT_EQ(map.Entry(2).MapStatus, 0);
    EXPECT_EQ(map.Entry(3).MapFlags, TEZ_MAP_OUT);
}

TEST_F(Maps, MapoutShortRecordWritesWhatThereIsAndStops) {
    Map map = RecordMap(TEZ_MAP_OUT);
    const std::string record = "ABCDEFGHIJKLMNO";
    uint16_t length = 12;
    // The 12 bytes go as 5 to the first entry and 7 of 10 to the second, which is sent unpadded.
    // The third gets nothing.
    EXPECT_EQ(TEZ_PsMapout(handle_, map.Get(), record.data(), &length, 0),
              TEZ_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 12);
    EXPECT_EQ(Writes(), (std::vector<Sent>{{4, "ABCDE"}, {12, "FGHIJKL"}}));
    Sim().ClearLog();
    // A record used up exactly before the last entry writes nothing into it.
    length = 15;
    // Option 0x20 must not turn the missing third value into a write of 8 blanks.
    EXPECT_EQ(TEZ_PsMapout(handle_, map.Get(), record.data(), &length, 0x20),
              TEZ_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(Writes(), (std::vector<Sent>{{4, "ABCDE"}, {12, "FGHIJKLMNO"}}));
}

TEST_F(Maps, CheckMapBeforeAndAfterTheHostRearrangedAField) {
    Map map = RecordMap(TEZ_MAP_IN);
    uint16_t mismatches = 99;
    EXPECT_EQ(TEZ_PsCheckMap(handle_, map.Get(), &mismatches, 0), 0);
    EXPECT_EQ(mismatches, 0);
    // There is no Show here, so TEZ_PsCheckMap has to find the change by itself. The second field
    // now starts at 12 and the entry at 11 matches no field, while those at 3 and 24 still do.
    Sim().SetScreen('A', "moved");
    EXPECT_EQ(TEZ_PsCheckMap(handle_, map.Get(), &mismatches, 0), 1);
    EXPECT_EQ(mismatches, 1);
    // Only the map-out entries: there are none.
    EXPECT_EQ(TEZ_PsCheckMap(handle_, map.Get(), &mismatches, 0x02), 0);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(Maps, CheckMapPassesDataAreasOver) {
    // Index 2 holds no attribute byte, so this entry would be a mismatch if it were checked as a
    // field.
    Map map({MapEntry{2, 0, TEZ_MAP_IN | TEZ_MAP_DATA_AREA, 5}, In(3, 5)});
    uint16_t mismatches = 99;
    EXPECT_EQ(TEZ_PsCheckMap(handle_, map.Get(), &mismatches, 0), 0);
    EXPECT_EQ(mismatches, 0);
}

// The map of the screen, taken into a block the library allocates.
TEST_F(Maps, GetMapDescribesEveryFieldAndChecksAsTheSameLayout) {
    uint16_t count = 0;
    uint32_t block = 0;
    // A block of 0 asks the library to allocate one, which the caller then has to free.
    ASSERT_EQ(TEZ_PsGetMap(handle_, &count, &block), TEZ_OK);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(count, 7);
    // Seven entries of 6 bytes: the block has no count in front, unlike a ScreenMap, so the count
    // is handed back separately.
    EXPECT_EQ(PlatMemSize(block), 7u * 6u);
    std::vector<MapEntry> entries(count);
    std::memcpy(entries.data(), PlatMemLock(block), count * sizeof(MapEntry));
    PlatMemUnlock(block);
    EXPECT_EQ(entries[1].MapPos, 3);
    // In a map taken from the screen MapStatus holds the attribute byte of the field and not a
    // result.
    EXPECT_EQ(entries[1].MapStatus, 0xC0);
    EXPECT_EQ(entries[1].MapLength, 5);
    EXPECT_EQ(entries[0].MapStatus, 0xE0);
    EXPECT_EQ(PlatMemFree(block), 0u);

    Map map(entries);
    uint16_t mismatches = 99;
    EXPECT_EQ(TEZ_PsCheckMap(handle_, map.Get(), &mismatches, 0), 0);
}

// The wrapping last field is reported with its wrapped part, and the map
// checks as the screen's own.
TEST_F(Maps, GetMapOfAWrappingFieldChecksAsTheSameLayout) {
    Show("wrap");
    uint16_t count = 0;
    uint32_t block = 0;
    ASSERT_EQ(TEZ_PsGetMap(handle_, &count, &block), TEZ_OK);
    // The fields at 100 and 1900.
    ASSERT_EQ(count, 2);
    std::vector<MapEntry> entries(count);
    std::memcpy(entries.data(), PlatMemLock(block), count * sizeof(MapEntry));
    PlatMemUnlock(block);
    PlatMemFree(block);
    EXPECT_EQ(entries[1].MapPos, 1900);
    EXPECT_EQ(entries[1].MapFlags, 1);
    // 20 + 99, the same length and flag that TEZ_PsGetFieldInfo gives for this field.
    EXPECT_EQ(entries[1].MapLength, 119);
    Map map(entries);
    uint16_t mismatches = 99;
    EXPECT_EQ(TEZ_PsCheckMap(handle_, map.Get(), &mismatches, 0), 0);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(Maps, GetMapIntoABlockTooSmall) {
    Show("twelve");
    // 60 bytes hold 10 entries of 6, two fewer than the screen has fields.
    const uint32_t block = PlatMemAlloc(PLAT_GHND, 60);
    ASSERT_NE(block, 0u);
    uint16_t count = 0;
    // Passed as a copy, so that a replaced handle can be told from the original.
    uint32_t handle = block;
    EXPECT_EQ(TEZ_PsGetMap(handle_, &count, &handle), TEZ_ERR_MAP_TOO_SMALL);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(handle, block);
    const auto* entries = static_cast<const MapEntry*>(PlatMemLock(block));
    // The entries that fit are filled in. The fields start at 1, 3, 6, 8 and so on, which puts the
    // tenth at 23.
    EXPECT_EQ(entries[9].MapPos, 23);
    PlatMemUnlock(block);
    // The caller's block is not made larger, and freeing it remains the caller's task.
    EXPECT_EQ(PlatMemSize(block), 60u);
    PlatMemFree(block);
}

TEST_F(Maps, GetMapOnAnUnformattedScreenAllocatesNothing) {
    Show("unformatted");
    uint16_t count = 9;
    uint32_t block = 0;
    // The count is reset to 0 and the handle stays 0, so there is nothing to free.
    EXPECT_EQ(TEZ_PsGetMap(handle_, &count, &block), TEZ_UNFORMATTED);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(block, 0u);
}

TEST_F(Maps, VerifyAndTheStructureCall) {
    EXPECT_EQ(TEZ_PsVerify(handle_), TEZ_OK);
    // Verifying takes exactly one Query Host Update.
    EXPECT_EQ(Sim().Requests(24).size(), 1u);
    EXPECT_EQ(TEZ_PsVerify(0), TEZ_ERR_BAD_HANDLE);
    EXPECT_EQ(TEZ_BuildPsMapStructure(1, 2, 3, 4, 5), TEZ_ERR_NOT_SUPPORTED);
}

TEST_F(Maps, NullPointersAndGateErrorsTouchNoEntry) {
    Map map = RecordMap(TEZ_MAP_IN);
    std::string buffer(23, '#');
    uint16_t length = 23, count = 0;
    uint32_t block = 0;
    EXPECT_EQ(TEZ_PsMapin(handle_, nullptr, buffer.data(), &length, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_PsMapin(handle_, map.Get(), nullptr, &length, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_PsMapin(handle_, map.Get(), buffer.data(), nullptr, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_PsMapout(handle_, map.Get(), nullptr, &length, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_PsCheckMap(handle_, map.Get(), nullptr, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_PsGetMap(handle_, nullptr, &block), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_PsGetMap(handle_, &count, nullptr), TEZ_ERR_NULL_ARGUMENT);
    // The null checks come before any request to the emulator.
    EXPECT_TRUE(Sim().Requests().empty());
    EXPECT_EQ(TEZ_PsMapin(0, map.Get(), buffer.data(), &length, 0), TEZ_ERR_BAD_HANDLE);
    // A bad handle ends the call before the map or the record is touched.
    EXPECT_EQ(map.Entry(0).MapFlags, TEZ_MAP_IN);
    EXPECT_EQ(map.Entry(0).MapStatus, 0);
    EXPECT_EQ(buffer, std::string(23, '#'));
}

}  // namespace

// The field table builder and FindFieldAt on a record of their own, with
// the emulator's find-field service answered from the record's screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../../api/frame/state.h"

namespace tez {
// The state object that the code under test reads. It is shared by all cases in the process, so a
// value set by one case is still there in the next; each fixture that depends on attrTableMode
// sets it before it builds.
LibraryState g_lib;
}

namespace {

// How the find-field service is answered.
struct FindFieldScript {
    const SessionRecord* screen = nullptr;
    int calls = 0;
    int failAt = 0;        // 1-based call that answers -101; 0 = none
    bool countOn = false;  // a next field found past the end is reported past it
    std::vector<std::pair<char, uint16_t>> asked;
};
FindFieldScript g_script;

// Positions are 1-based, so position 1 is PsBuffer[0]. An index of 0 would wrap to a huge offset;
// callers pass 1 to PsLength.
bool IsAttribute(const SessionRecord* r, uint32_t index) { return r->PsBuffer[index - 1] >= 0xC0; }

// The attribute position of the field that holds index (wrapping), or 0.
uint32_t FieldOf(const SessionRecord* r, uint32_t index) {
    for (uint32_t k = 0; k < r->PsLength; ++k) {
        // Steps back one position per k and wraps from 1 to PsLength. On 1920 positions with index
        // 50, k = 49 gives 1 and k = 50 gives 1920. Adding PsLength first keeps the unsigned sum
        // from going below zero.
        const uint32_t at = (index + r->PsLength - 1 - k) % r->PsLength + 1;
        if (IsAttribute(r, at)) return at;
    }
    return 0;
}

}  // namespace

extern "C" TEZAPI int16_t COMM_FindField(SessionRecord*, const char* code, uint16_t* position) {
    const SessionRecord* r = g_script.screen;
    // Logged before the failure check and before the position is overwritten, so a failing call is
    // recorded too, with the position it was asked for.
    g_script.asked.emplace_back(code[0], *position);
    if (++g_script.calls == g_script.failAt) return TEZ_ERR_HLLAPI;
    uint32_t attr = FieldOf(r, *position);
    if (attr == 0) return 5;
    if (code[0] == 'N') {
        uint32_t next = attr;
        // Ends at the latest when it comes round to attr itself, so a screen with a single field
        // answers with that same field.
        do next = next % r->PsLength + 1;
        while (!IsAttribute(r, next));
        // A next attribute at or before the current one means the search wrapped. With attributes
        // at 100 and 3000 on 3564 positions, the field after 3000 is answered as 101 + 3564 =
        // 3665.
        if (g_script.countOn && next <= attr) {
            *position = static_cast<uint16_t>(next + 1 + r->PsLength);
            return 0;
        }
        // What goes back is the position after the attribute byte, not the byte's own: 100 gives
        // 101, and 1920 on a screen of 1920 gives 1.
        attr = next;
    }
    *position = static_cast<uint16_t>(attr % r->PsLength + 1);
    return 0;
}

namespace {

using tez::BuildFieldTable;
using tez::FindFieldAt;

// A record as allocation makes it, its screen set by the test.
class RecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        record_.PsBuffer = static_cast<uint8_t*>(tez::ObtainBlock(TEZ_PS_BUFFER_SIZE));
        // One entry more than the capacity, because the entry after the last field is used as
        // well: it holds the length of the part before the first attribute byte.
        record_.FieldTable = static_cast<FieldEntry*>(
            tez::ObtainBlock((TEZ_FIELD_CAPACITY_START + 1) * sizeof(FieldEntry)));
        record_.FieldCapacity = TEZ_FIELD_CAPACITY_START;
        g_script = FindFieldScript{};
        g_script.screen = &record_;
    }
    void TearDown() override {
        tez::ReleaseBlock(record_.PsBuffer);
        // Releases what the record holds now, not a pointer saved in SetUp, since a test may
        // replace the field.
        tez::ReleaseBlock(record_.FieldTable);
    }

    // A blank screen of `size` positions with attribute bytes at `attrs`.
    void Screen(uint16_t size, const std::vector<uint16_t>& attrs, uint8_t attr = 0xE0) {
        record_.PsLength = size;
        std::memset(record_.PsBuffer, ' ', size);
        for (uint16_t a : attrs) record_.PsBuffer[a - 1] = attr;
    }

    FieldEntry At(int k) const { return record_.FieldTable[k]; }

    SessionRecord record_{};
};

// Each case for both methods: 0 = attribute bytes, 1 = find-field service.
class FieldTable : public RecordTest, public ::testing::WithParamInterface<uint8_t> {
protected:
    void SetUp() override {
        RecordTest::SetUp();
        // Set after the base fixture and before any build, so each TEST_P body runs once for each
        // method and must give the same table.
        tez::g_lib.attrTableMode = GetParam();
    }
};

void ExpectEntry(const FieldEntry& e, uint16_t pos, uint8_t attr, uint8_t flags, uint16_t length) {
    EXPECT_EQ(e.AttrPos, pos);
    EXPECT_EQ(e.Attr, attr);
    EXPECT_EQ(e.FieldFlags, flags);
    EXPECT_EQ(e.FieldLength, length);
}

TEST_P(FieldTable, UnformattedScreenHasNoFields) {
    Screen(1920, {});
    // A stale count, to show that the build writes the zero itself. Entry 0 then stands for the
    // whole screen, with attribute position 0.
    record_.FieldCount = 7;
    ASSERT_EQ(BuildFieldTable(&record_), TEZ_OK);
    EXPECT_EQ(record_.FieldCount, 0);
    ExpectEntry(At(0), 0, 0, 0, 1920);
}

// A length excludes the attribute byte: 1900 - 100 - 1 = 1799. The last field counts only to the
// end of the screen, 1920 - 1900 = 20, and its flag 1 says that it goes on at the top. Those 99
// positions before the first attribute are in the entry after it.
TEST_P(FieldTable, LastFieldWrapsToTheFirstAttributeByte) {
    Screen(1920, {100, 1900});
    record_.PsBuffer[1899] = 0xC1;
    ASSERT_EQ(BuildFieldTable(&record_), TEZ_OK);
    ASSERT_EQ(record_.FieldCount, 2);
    ExpectEntry(At(0), 100, 0xE0, 0, 1799);
    ExpectEntry(At(1), 1900, 0xC1, 1, 20);
    EXPECT_EQ(At(2).FieldLength, 99);
}

// With an attribute byte at position 1 nothing is left at the top to wrap into, so the last field
// keeps flag 0 even though its own length is 0.
TEST_P(FieldTable, FirstAttributeByteAtIndexOneWrapsNothing) {
    Screen(1920, {1, 81, 1920});
    ASSERT_EQ(BuildFieldTable(&record_), TEZ_OK);
    ASSERT_EQ(record_.FieldCount, 3);
    ExpectEntry(At(0), 1, 0xE0, 0, 79);
    ExpectEntry(At(1), 81, 0xE0, 0, 1838);
    ExpectEntry(At(2), 1920, 0xE0, 0, 0);
    EXPECT_EQ(At(3).FieldLength, 0);
}

TEST_P(FieldTable, OneFieldWrapsOntoItself) {
    Screen(1920, {500});
    ASSERT_EQ(BuildFieldTable(&record_), TEZ_OK);
    ASSERT_EQ(record_.FieldCount, 1);
    ExpectEntry(At(0), 500, 0xE0, 1, 1420);
    EXPECT_EQ(At(1).FieldLength, 499);
}

TEST_P(FieldTable, AdjacentAttributeBytesMakeAFieldOfLengthZero) {
    Screen(1920, {10, 11, 20});
    ASSERT_EQ(BuildFieldTable(&record_), TEZ_OK);
    ASSERT_EQ(record_.FieldCount, 3);
    ExpectEntry(At(0), 10, 0xE0, 0, 0);
    ExpectEntry(At(1), 11, 0xE0, 0, 8);
    ExpectEntry(At(2), 20, 0xE0, 1, 1900);
}

// Attribute bytes stand at 2, 12, 22 and so on up to 1002. The last field has 1920 - 1002 = 918
// positions, and position 1 is the wrapped part, found in entry 101, past the last of the 101
// fields.
TEST_P(FieldTable, TheHundredAndFirstFieldGrowsTheTableByFifty) {
    std::vector<uint16_t> attrs;
    for (uint16_t k = 0; k < 101; ++k) attrs.push_back(static_cast<uint16_t>(2 + 10 * k));
    Screen(1920, attrs);
    ASSERT_EQ(BuildFieldTable(&record_), TEZ_OK);
    EXPECT_EQ(record_.FieldCount, 101);
    EXPECT_EQ(record_.FieldCapacity, 150);
    ExpectEntry(At(99), 992, 0xE0, 0, 9);
    ExpectEntry(At(100), 1002, 0xE0, 1, 918);
    EXPECT_EQ(At(101).FieldLength, 1);
    // A hundred fields fit without growing.
    attrs.pop_back();
    Screen(1920, attrs);
    // The first build raised the capacity to 150. Without setting it back, the check for 100 below
    // could not show whether the table grew.
    record_.FieldCapacity = TEZ_FIELD_CAPACITY_START;
    ASSERT_EQ(BuildFieldTable(&record_), TEZ_OK);
    EXPECT_EQ(record_.FieldCount, 100);
    EXPECT_EQ(record_.FieldCapacity, 100);
}

// The table has to grow repeatedly in one build: 100 + 8 * 50 = 500 is the first capacity that
// holds 480 fields.
TEST_P(FieldTable, EveryPositionAnAttributeByte) {
    std::vector<uint16_t> attrs;
    for (uint16_t k = 1; k <= 480; ++k) attrs.push_back(k);
    Screen(480, attrs);
    ASSERT_EQ(BuildFieldTable(&record_), TEZ_OK);
    EXPECT_EQ(record_.FieldCount, 480);
    EXPECT_EQ(record_.FieldCapacity, 500);
    ExpectEntry(At(479), 480, 0xE0, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(Methods, FieldTable, ::testing::Values(0, 1), [](const auto& p) {
    return p.param == 0 ? "AttributeBytes" : "FindField";
});

// The find-field method asks for the field that holds the last position,
// then walks "N " from the end of the screen until it is back there.
class FindFieldMethod : public FieldTable {};

// T at 1920 answers 1901, the field at 1900. N from 1920 wraps to the field at 100, and N from 100
// returns to 1900, which ends the walk. Each step asks from the attribute position, 100, not from
// the answered 101.
TEST_P(FindFieldMethod, AsksThisFieldThenEachNextFieldFromTheEnd) {
    Screen(1920, {100, 1900});
    ASSERT_EQ(BuildFieldTable(&record_), TEZ_OK);
    const std::vector<std::pair<char, uint16_t>> expected{{'T', 1920}, {'N', 1920}, {'N', 100}};
    EXPECT_EQ(g_script.asked, expected);
}

// Here T answers position 1, since the byte after 1920 wraps. The builder has to turn that back
// into attribute position 1920, not 0.
TEST_P(FindFieldMethod, AttributeByteAtTheLastPosition) {
    Screen(1920, {1920, 300});
    ASSERT_EQ(BuildFieldTable(&record_), TEZ_OK);
    ASSERT_EQ(record_.FieldCount, 2);
    ExpectEntry(At(0), 300, 0xE0, 0, 1619);
    ExpectEntry(At(1), 1920, 0xE0, 1, 0);
    EXPECT_EQ(At(2).FieldLength, 299);
}

// An emulator that counts positions on past the end of the screen: the
// fields still lie on it, and no byte beyond it is read.
TEST_P(FindFieldMethod, PositionPastTheEndContinuesAtTheTop) {
    Screen(3564, {100, 3000});
    g_script.countOn = true;
    ASSERT_EQ(BuildFieldTable(&record_), TEZ_OK);
    ASSERT_EQ(record_.FieldCount, 2);
    ExpectEntry(At(0), 100, 0xE0, 0, 2899);
    ExpectEntry(At(1), 3000, 0xE0, 1, 564);
    EXPECT_EQ(At(2).FieldLength, 99);
}

TEST_P(FindFieldMethod, FailureLeavesTheFieldCount) {
    Screen(1920, {100, 1900});
    record_.FieldCount = 9;
    // The third call is the second N, so the walk is already under way when it fails; the old
    // count must survive a partly done build. The second script fails the very first call.
    g_script.failAt = 3;
    EXPECT_EQ(BuildFieldTable(&record_), TEZ_ERR_HLLAPI);
    EXPECT_EQ(record_.FieldCount, 9);
    g_script = FindFieldScript{&record_, 0, 1, false, {}};
    EXPECT_EQ(BuildFieldTable(&record_), TEZ_ERR_HLLAPI);
    EXPECT_EQ(record_.FieldCount, 9);
}

TEST_P(FindFieldMethod, RefusesARecordWithoutFieldTable) {
    Screen(1920, {100});
    tez::ReleaseBlock(record_.FieldTable);
    record_.FieldTable = nullptr;
    EXPECT_EQ(BuildFieldTable(&record_), TEZ_ERR_NO_MEMORY);
    // The missing table is noticed before the emulator is asked anything.
    EXPECT_TRUE(g_script.asked.empty());
}

INSTANTIATE_TEST_SUITE_P(Only, FindFieldMethod, ::testing::Values(1));

// Ordinals count from 1, while FieldTable counts from 0.
struct AtCase {
    uint16_t index;
    uint16_t attrPos;
    uint16_t ordinal;
};

// FindFieldAt on the table of fields at 100, 500 and 1900.
class FieldAtIndex : public RecordTest, public ::testing::WithParamInterface<AtCase> {
protected:
    void SetUp() override {
        RecordTest::SetUp();
        tez::g_lib.attrTableMode = 0;
        Screen(1920, {100, 500, 1900});
        ASSERT_EQ(BuildFieldTable(&record_), TEZ_OK);
    }
};

TEST_P(FieldAtIndex, IsTheLastFieldStartingAtOrBeforeIt) {
    // A value no case expects, so an ordinal left unwritten fails the test.
    uint16_t ordinal = 999;
    const FieldEntry* entry = FindFieldAt(&record_, GetParam().index, &ordinal);
    EXPECT_EQ(entry->AttrPos, GetParam().attrPos);
    EXPECT_EQ(ordinal, GetParam().ordinal);
}

// Positions 1920 and 1 lie in the same field but get ordinals 3 and 2, and 2 is also the ordinal
// of the field at 500. The ordinal alone does not identify the entry.
INSTANTIATE_TEST_SUITE_P(Indexes, FieldAtIndex,
                         ::testing::Values(AtCase{100, 100, 1}, AtCase{101, 100, 1},
                                           AtCase{499, 100, 1}, AtCase{500, 500, 2},
                                           AtCase{1899, 500, 2}, AtCase{1900, 1900, 3},
                                           AtCase{1920, 1900, 3},
                                           // Before the first attribute byte: the wrapped part of
                                           // the last field, numbered FieldCount - 1.
                                           AtCase{1, 1900, 2}, AtCase{99, 1900, 2}));

// Without fields the result is still a usable entry, not null: entry 0, which spans the screen.
// Ordinal 0 tells this case apart.
TEST_F(RecordTest, FieldAtWithoutFieldsIsEntryZero) {
    tez::g_lib.attrTableMode = 0;
    Screen(1920, {});
    ASSERT_EQ(BuildFieldTable(&record_), TEZ_OK);
    uint16_t ordinal = 999;
    EXPECT_EQ(FindFieldAt(&record_, 50, &ordinal), &record_.FieldTable[0]);
    EXPECT_EQ(ordinal, 0);
}

}  // namespace

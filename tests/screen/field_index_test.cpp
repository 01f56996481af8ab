// Field look-ups by position through the index built with the field table
// against the plain walk from the start of the table, on random screens
// and on random tables (also ones whose attribute positions do not rise,
// as an emulator's find-field answers may give).  The first difference is
// printed.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "../../api/frame/field_index.h"
#include "../../api/frame/state.h"

namespace tez {
LibraryState g_lib;
}

// The table builder's find-field service; these cases read attribute bytes.
extern "C" TEZAPI int16_t COMM_FindField(SessionRecord*, const char*, uint16_t*) { return 5; }

namespace {

// Two records over the same screen and table: `indexed` is in the
// process's table (looked up through the index), `plain` is not.
class FieldIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        indexed_.PsBuffer = static_cast<uint8_t*>(tez::ObtainBlock(TEZ_PS_BUFFER_SIZE));
        indexed_.FieldTable = static_cast<FieldEntry*>(
            tez::ObtainBlock((TEZ_FIELD_CAPACITY_START + 1) * sizeof(FieldEntry)));
        indexed_.FieldCapacity = TEZ_FIELD_CAPACITY_START;
        tez::g_lib.sessions.Records[2] = &indexed_;
    }
    void TearDown() override {
        tez::g_lib.sessions.Records[2] = nullptr;
        tez::ReleaseBlock(indexed_.PsBuffer);
        tez::ReleaseBlock(indexed_.FieldTable);
    }

    // Every position (and some beyond the screen) looked up both ways.
    void Compare(const char* what) {
        SessionRecord plain = indexed_;
        for (uint32_t index = 0; index <= indexed_.PsLength + 2u; ++index) {
            uint16_t a = 9999, b = 9999;
            const FieldEntry* viaIndex =
                tez::FindFieldAt(&indexed_, static_cast<uint16_t>(index), &a);
            const FieldEntry* walked = tez::FindFieldAt(&plain, static_cast<uint16_t>(index), &b);
            if (viaIndex != walked || a != b) {
                FAIL() << what << ", " << indexed_.FieldCount << " fields, position " << index
                       << ": entry " << viaIndex - indexed_.FieldTable << " ordinal " << a
                       << ", the walk gives entry " << walked - indexed_.FieldTable << " ordinal "
                       << b;
            }
        }
    }

    SessionRecord indexed_{};
    std::mt19937 rng_{20261220};
};

TEST_F(FieldIndexTest, ScreensOfRandomFields) {
    for (int round = 0; round < 300; ++round) {
        const uint16_t length = round % 3 == 0 ? 1920 : static_cast<uint16_t>(1 + rng_() % 400);
        indexed_.PsLength = length;
        std::memset(indexed_.PsBuffer, ' ', length);
        const auto fields = static_cast<uint32_t>(rng_() % 80);
        for (uint32_t k = 0; k < fields; ++k) indexed_.PsBuffer[rng_() % length] = 0xE0;
        ASSERT_EQ(tez::BuildFieldTable(&indexed_), TEZ_OK);
        Compare("screen");
    }
}

TEST_F(FieldIndexTest, TablesWhosePositionsDoNotRise) {
    for (int round = 0; round < 300; ++round) {
        indexed_.PsLength = 200;
        const auto count = static_cast<uint16_t>(1 + rng_() % TEZ_FIELD_CAPACITY_START);
        for (uint16_t k = 0; k < count; ++k)
            indexed_.FieldTable[k] =
                FieldEntry{static_cast<uint16_t>(1 + rng_() % 200), 0xE0, 0, 1};
        indexed_.FieldCount = count;
        tez::IndexFieldTable(&indexed_);
        Compare("table");
    }
}

TEST_F(FieldIndexTest, TableChangedWithoutTheBuilderIsWalked) {
    indexed_.PsLength = 100;
    std::memset(indexed_.PsBuffer, ' ', 100);
    indexed_.PsBuffer[9] = indexed_.PsBuffer[49] = 0xE0;
    ASSERT_EQ(tez::BuildFieldTable(&indexed_), TEZ_OK);
    indexed_.FieldCount = 1;  // no longer the table the index was built for
    Compare("shortened table");
}

}  // namespace

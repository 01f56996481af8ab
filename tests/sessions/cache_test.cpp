// The cached screen: what a refresh costs, when it copies, and the field
// table it builds, by attribute bytes and by the emulator's find-field
// service.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"

namespace {

using teztest::TaskTest;

// Uses EXPECT for each member, so one wrong entry reports all its differences at once and the test
// goes on to the next entry.
void ExpectEntry(const FieldEntry& e, uint16_t pos, uint8_t attr, uint8_t flags, uint16_t length) {
    EXPECT_EQ(e.AttrPos, pos);
    EXPECT_EQ(e.Attr, attr);
    EXPECT_EQ(e.FieldFlags, flags);
    EXPECT_EQ(e.FieldLength, length);
}

// The table of session A's first screen: attribute bytes at 100 and 1900.
void ExpectTwoFields(const SessionRecord* r) {
    // The ASSERT leaves this helper but not the test that called it. It keeps the entry checks
    // below from running on a table of another size.
    ASSERT_EQ(r->FieldCount, 2);
    // A length counts the positions between two attribute bytes: 1900 - 100 - 1 = 1799. The last
    // field runs to the end of the screen: 1920 - 1900 = 20.
    ExpectEntry(r->FieldTable[0], 100, 0xE0, 0, 1799);
    ExpectEntry(r->FieldTable[1], 1900, 0xC0, 1, 20);
    // The entry behind the last field holds the number of positions before the first attribute
    // byte, here 1 to 99.
    EXPECT_EQ(r->FieldTable[2].FieldLength, 99);
}

// Fixture with session A allocated and its record at hand, so that tests can compare the public
// calls with what they leave in the record.
class Cache : public TaskTest {
protected:
    void SetUp() override {
        TaskTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the allocation would go on in a half-built environment.
        if (HasFatalFailure()) return;
        handle_ = Allocate('A');
        record_ = Record(handle_);
        ASSERT_NE(record_, nullptr);
        // Drops the requests made by the opening and the allocation; the exact strings compared
        // with Functions() hold just what the test body causes.
        Sim().ClearLog();
    }

    // Every request since the last clearLog, by function number.
    std::string Functions() const {
        // Keeps the order of the requests and puts a blank after each number, the last one too,
        // which is why expected strings end in a blank, as in "1 24 ".
        std::string out;
        for (const auto& r : Sim().Requests()) out += std::to_string(r.function) + " ";
        return out;
    }

    int16_t handle_ = 0;
    SessionRecord* record_ = nullptr;
};

TEST_F(Cache, AllocationLoadsTheFieldTable) { ExpectTwoFields(record_); }

// While the host changes nothing, a call costs the gate's connect and one
// host-update query.
TEST_F(Cache, UnchangedScreenCostsOneHostUpdateQuery) {
    // 0 means that no reload is pending, 1 that the next use of the screen will copy it.
    EXPECT_EQ(TEZ_PsUpdate(handle_, 0), 0);
    EXPECT_EQ(Functions(), "1 24 ");
    Sim().ClearLog();
    SessionInfo info{};
    EXPECT_EQ(TEZ_SessionQuery(handle_, ' ', &info), TEZ_OK);
    EXPECT_EQ(TEZ_PsUpdate(handle_, 0), 0);
    EXPECT_EQ(Functions(), "1 24 1 24 ");
    Sim().ClearLog();
    // Called directly, the refresh does not pass the gate, so the connect (function 1) is missing
    // from the log.
    EXPECT_EQ(UpdatePSifNecessary(record_), TEZ_OK);
    EXPECT_EQ(Functions(), "24 ");
}

TEST_F(Cache, ChangedScreenIsCopiedOnceAtItsNextUse) {
    Sim().SetScreen('A', "plain");
    // The first call asks the emulator and notes the change in the record. The second finds the
    // note and stops after the connect, which gives "1 24 1 " below.
    EXPECT_EQ(TEZ_PsUpdate(handle_, 0), 1);
    EXPECT_EQ(TEZ_PsUpdate(handle_, 0), 1);  // still pending, not asked again
    EXPECT_EQ(Functions(), "1 24 1 ");
    ExpectTwoFields(record_);  // nothing copied yet

    Sim().ClearLog();
    SessionInfo info{};
    // The query itself needs a current screen, so it is the call that pays for the pending copy.
    ASSERT_EQ(TEZ_SessionQuery(handle_, ' ', &info), TEZ_OK);
    EXPECT_EQ(Calls(HLLAPI_COPY_PS), 1u);
    EXPECT_EQ(Calls(HLLAPI_QUERY_CURSOR_LOCATION), 1u);
    EXPECT_EQ(record_->NeedsRefresh, 0);
    // A screen without attribute bytes counts 0 fields, yet entry 0 is filled: position 0,
    // attribute 0, and the whole screen of 1920 as its length.
    EXPECT_EQ(record_->FieldCount, 0);
    ExpectEntry(record_->FieldTable[0], 0, 0, 0, 1920);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record_->PsBuffer), 14), "NO FIELDS HERE");
    EXPECT_EQ(record_->Cursor, 1);

    // With the reload done, both calls are back to the cost of an unchanged screen; a NeedsRefresh
    // left set would show here as a 1 or a second copy.
    Sim().ClearLog();
    EXPECT_EQ(TEZ_PsUpdate(handle_, 0), 0);
    EXPECT_EQ(TEZ_SessionQuery(handle_, ' ', &info), TEZ_OK);
    EXPECT_EQ(Functions(), "1 24 1 24 ");
}

TEST_F(Cache, HostUpdateSeenByTheRefreshItselfCopies) {
    Sim().SetScreen('A', "plain");
    // No TEZ_PsUpdate came before, so nothing is pending and the refresh has to find the change by
    // its own query, which must precede the copy.
    ASSERT_EQ(UpdatePSifNecessary(record_), TEZ_OK);
    ASSERT_FALSE(Sim().Requests().empty());
    EXPECT_EQ(Sim().Requests().front().function, static_cast<uint32_t>(HLLAPI_QUERY_HOST_UPDATE));
    EXPECT_EQ(Calls(HLLAPI_COPY_PS), 1u);
    EXPECT_EQ(Calls(HLLAPI_QUERY_CURSOR_LOCATION), 1u);
    EXPECT_EQ(record_->FieldCount, 0);
}

TEST_F(Cache, ForcedRefreshCopiesAnUnchangedScreen) {
    // A second argument of 1 marks the reload as pending without asking the host, so function 24
    // is absent from the log.
    EXPECT_EQ(TEZ_PsUpdate(handle_, 1), 1);
    EXPECT_EQ(Functions(), "1 ");
    ASSERT_EQ(UpdatePSifNecessary(record_), TEZ_OK);
    EXPECT_EQ(Calls(HLLAPI_COPY_PS), 1u);
    EXPECT_EQ(Calls(HLLAPI_QUERY_CURSOR_LOCATION), 1u);
    EXPECT_EQ(record_->NeedsRefresh, 0);
    ExpectTwoFields(record_);
}

// A copy that fails must leave the record usable: the old length and field table stay, and
// NeedsRefresh stays 1, so that the next refresh tries again and succeeds.
TEST_F(Cache, FailedCopyKeepsTheOldCopyAndThePendingReload) {
    Sim().SetScreen('A', "plain");
    ASSERT_EQ(TEZ_PsUpdate(handle_, 0), 1);
    Sim().FailCall(HLLAPI_COPY_PS, 1, 9);
    EXPECT_EQ(UpdatePSifNecessary(record_), TEZ_ERR_HLLAPI);
    EXPECT_EQ(record_->NeedsRefresh, 1);
    EXPECT_EQ(record_->PsLength, 1920);
    ExpectTwoFields(record_);
    ASSERT_EQ(UpdatePSifNecessary(record_), TEZ_OK);
    EXPECT_EQ(record_->FieldCount, 0);
}

// No cursor position: the copy and its field table are already new.
TEST_F(Cache, MissingCursorFailsAfterTheCopy) {
    Sim().SetScreen('A', "plain");
    // A value the emulator would not have given by chance; finding it again at the end proves that
    // the failed query stored nothing.
    record_->Cursor = 77;
    Sim().FailCall(HLLAPI_QUERY_CURSOR_LOCATION, 1, 9);
    EXPECT_EQ(UpdatePSifNecessary(record_), TEZ_ERR_HLLAPI);
    // The reload counts as done once the copy is in, although the call returns an error.
    EXPECT_EQ(record_->NeedsRefresh, 0);
    EXPECT_EQ(record_->FieldCount, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record_->PsBuffer), 14), "NO FIELDS HERE");
    EXPECT_EQ(record_->Cursor, 77);
}

TEST_F(Cache, FailedHostUpdateQueryIsReturned) {
    // Both calls below send their own host-update query, so the failure has to cover two of them.
    Sim().FailCall(HLLAPI_QUERY_HOST_UPDATE, 1, 9, 2);
    EXPECT_EQ(TEZ_PsUpdate(handle_, 0), TEZ_ERR_HLLAPI);
    EXPECT_EQ(UpdatePSifNecessary(record_), TEZ_ERR_HLLAPI);
    EXPECT_EQ(Calls(HLLAPI_COPY_PS), 0u);
}

TEST_F(Cache, SetPsReplacesTheCopyWithoutAskingTheEmulator) {
    // Longer than the 3564 positions that are kept, to show that the excess is cut off. Index 0 is
    // position 1 and index 3499 is position 3500.
    std::string screen(4000, ' ');
    screen[0] = '\xE0';
    screen[3499] = '\xC4';
    ASSERT_EQ(TEZ_SetPs(handle_, screen.data(), static_cast<uint16_t>(screen.size())), TEZ_OK);
    EXPECT_EQ(Functions(), "1 ");
    EXPECT_EQ(record_->PsLength, 3564);
    EXPECT_EQ(record_->PsSize, 3564);
    EXPECT_EQ(record_->NeedsRefresh, 0);
    EXPECT_EQ(record_->Cursor, 101);
    ASSERT_EQ(record_->FieldCount, 2);
    // 3500 - 1 - 1 = 3498 positions for the first field and 3564 - 3500 = 64 for the last,
    // measured to the cut and not to the 4000 bytes passed in.
    ExpectEntry(record_->FieldTable[0], 1, 0xE0, 0, 3498);
    ExpectEntry(record_->FieldTable[1], 3500, 0xC4, 0, 64);
    // The first attribute byte is at position 1, so no position lies before it.
    EXPECT_EQ(record_->FieldTable[2].FieldLength, 0);

    // The host changed nothing: no reload.
    Sim().ClearLog();
    // The caller's screen stays in place as long as the host reports no update; the refresh does
    // not compare it with the emulator's.
    ASSERT_EQ(UpdatePSifNecessary(record_), TEZ_OK);
    EXPECT_EQ(Functions(), "24 ");
    EXPECT_EQ(record_->PsLength, 3564);

    // A shorter screen replaces the size as well, so the single entry of the unformatted screen is
    // 2 long.
    ASSERT_EQ(TEZ_SetPs(handle_, "AB", 2), TEZ_OK);
    EXPECT_EQ(record_->PsSize, 2);
    EXPECT_EQ(record_->FieldCount, 0);
    ExpectEntry(record_->FieldTable[0], 0, 0, 0, 2);
    EXPECT_EQ(TEZ_SetPs(0, "AB", 2), TEZ_ERR_BAD_HANDLE);
}

TEST_F(Cache, FieldTableGrowsAtTheHundredAndFirstField) {
    std::string screen(1920, ' ');
    // Attribute bytes at positions 6, 18 and so on up to 1206, 101 in all and well inside the
    // screen.
    for (int k = 0; k < 101; ++k) screen[static_cast<size_t>(5 + 12 * k)] = '\xE0';
    ASSERT_EQ(TEZ_SetPs(handle_, screen.data(), 1920), TEZ_OK);
    EXPECT_EQ(record_->FieldCount, 101);
    EXPECT_EQ(record_->FieldCapacity, 150);
    // Index 101 is the 102nd entry, so the table needs room for one more than its fields. It holds
    // 5, the positions before the first attribute byte at 6.
    EXPECT_EQ(record_->FieldTable[101].FieldLength, 5);
    // It is never shrunk.
    ASSERT_EQ(TEZ_SetPs(handle_, "AB", 2), TEZ_OK);
    EXPECT_EQ(record_->FieldCapacity, 150);
}

// The refresh looks for the CS2 literal once a prefix was set.
TEST_F(Cache, RefreshRecordsTheCs2Literal) {
    // In this row the literal's attribute byte is in column 4, its text in 5 to 16 and the next
    // attribute byte in 17, so the answer starts at 18.
    Sim().Load(R"(
screen literal
|   ]ABCXYZ123   [abc2]
end
)");
    record_->Cs2Enabled = 1;
    std::strcpy(record_->Cs2Prefix, "ABC");
    record_->Cs2PrefixLength = 3;
    Sim().SetScreen('A', "literal");
    ASSERT_EQ(UpdatePSifNecessary(record_), TEZ_OK);
    EXPECT_EQ(record_->Cs2LiteralLength, 12);
    EXPECT_EQ(record_->Cs2LiteralPosition, 5);
    EXPECT_EQ(record_->Cs2LiteralField, 18);
    // The literal is the whole field of 12 positions, its three trailing blanks included.
    EXPECT_EQ(std::string(record_->Cs2Literal), "ABCXYZ123   ");

    // Cs2Enabled stays 1 and the screen is the same, so the emptied prefix alone must clear the
    // earlier result. The reload is forced because the host reports no change.
    record_->Cs2Prefix[0] = '\0';
    record_->Cs2PrefixLength = 0;
    ASSERT_EQ(TEZ_PsUpdate(handle_, 1), 1);
    ASSERT_EQ(UpdatePSifNecessary(record_), TEZ_OK);
    EXPECT_EQ(record_->Cs2LiteralLength, 0);
    EXPECT_EQ(record_->Cs2LiteralPosition, 0);
    EXPECT_EQ(record_->Cs2LiteralField, 0);
}

// The same screens through the emulator's find-field service.
class FindFieldCache : public Cache {
protected:
    // The one difference from Cache: the set-up, the screens and the expected tables are shared,
    // so both ways of building the table are held to the same result.
    const char* AttrTableSetting() const override { return "EMULATOR"; }
};

TEST_F(FindFieldCache, BuildsTheSameTable) {
    // This table was already built through the service, during the allocation in SetUp; the
    // searches counted below belong to the forced refresh.
    ExpectTwoFields(record_);
    ASSERT_EQ(TEZ_PsUpdate(handle_, 1), 1);
    ASSERT_EQ(UpdatePSifNecessary(record_), TEZ_OK);
    // The field that holds 1920, then the next from 1920 and from 100.
    const auto finds = Sim().Requests(HLLAPI_FIND_FIELD_POSITION);
    // Two fields take three searches: position 1920 lies in the field at 1900, the next one after
    // it wraps round to 100, and from 100 the walk comes back to 1900.
    ASSERT_EQ(finds.size(), 3u);
    EXPECT_EQ(finds[0].dataIn.substr(0, 2), "T ");
    EXPECT_EQ(finds[0].rcIn, 1920u);
    EXPECT_EQ(finds[1].dataIn.substr(0, 2), "N ");
    EXPECT_EQ(finds[1].rcIn, 1920u);
    EXPECT_EQ(finds[2].rcIn, 100u);
    ExpectTwoFields(record_);

    // Nothing changed since: no field scan.
    Sim().ClearLog();
    SessionInfo info{};
    ASSERT_EQ(TEZ_SessionQuery(handle_, ' ', &info), TEZ_OK);
    EXPECT_EQ(Calls(HLLAPI_FIND_FIELD_POSITION), 0u);
}

// The service finds no field here, and that must give the same single entry as the scan by
// attribute bytes instead of an error.
TEST_F(FindFieldCache, UnformattedScreen) {
    Sim().SetScreen('A', "plain");
    ASSERT_EQ(UpdatePSifNecessary(record_), TEZ_OK);
    EXPECT_EQ(record_->FieldCount, 0);
    ExpectEntry(record_->FieldTable[0], 0, 0, 0, 1920);
}

TEST_F(FindFieldCache, FailedSearchIsReturned) {
    Sim().FailCall(HLLAPI_FIND_FIELD_POSITION, 2, 9);
    ASSERT_EQ(TEZ_PsUpdate(handle_, 1), 1);
    EXPECT_EQ(UpdatePSifNecessary(record_), TEZ_ERR_HLLAPI);
    // The record still counts two fields after the error, so it does not pass for an unformatted
    // screen.
    EXPECT_EQ(record_->FieldCount, 2);
}

}  // namespace

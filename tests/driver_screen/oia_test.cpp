// The OIA: input-inhibit decoding by emulator kind, and the status line.
#include <cstring>

#include "driver_host.h"
#include "scenarios.h"
#include "tez/platform.h"

namespace teztest {
namespace {

using ::testing::ElementsAre;

// One row of the decoding tables: with the bits of mask raised in OIA byte "byte", an emulator of
// this kind must give this status. The kind matters as much as the bit: byte 89 with 0x80 gives 6
// for kind 1 but 17 for kind 3.
struct DecodeCase {
    int kind;
    bool is5250;
    int byte, mask;
    uint16_t status;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside DecodeCase. The
// mask goes last because std::hex stays set on the stream; before the byte number it would turn 88
// into 58.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << "kind " << c.kind << (c.is5250 ? " 5250" : "") << " byte " << c.byte << " mask 0x"
        << std::hex << c.mask;
}

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// The inhibiting screen is shown only after the session exists, and the log is cleared after that,
// so the requests checked below are those of GetOIA_Status alone.
TEST_P(DecodeTest, InhibitedStatusByTable) {
    const DecodeCase c = GetParam();
    // With5250A() already holds all of kSessions, so one or the other is taken, never both. The
    // added screen is named "oia", the name SetScreen asks for.
    const std::string scenario = (c.is5250 ? With5250A() : kSessions) + OiaScreen(c.byte, c.mask);
    DriverSession s({Variant::Pcm, c.kind, c.is5250}, scenario);
    s.Sim().SetScreen('A', "oia");
    s.Sim().ClearLog();
    uint8_t inhibited = 0;
    uint16_t status = 0;
    ASSERT_EQ(s.Driver().GetOIA_Status(s.Rec(), &inhibited, &status), TEZ_OK);
    EXPECT_EQ(inhibited, 1);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(s.Record().HostBusy, 1);
    // Kind 3 follows the OIA copy (13) with a wait (4), even when the copy already shows the
    // inhibit. ElementsAre checks the order too, so a wait sent first would fail.
    if (c.kind == 3) EXPECT_THAT(s.Functions(), ElementsAre(13u, 4u));
    else EXPECT_THAT(s.Functions(), ElementsAre(13u));
    EXPECT_EQ(s.Sim().Requests(HLLAPI_COPY_OIA)[0].lengthIn, 104u);
    // An inhibited keyboard is an answer, not an error, so no box may appear.
    EXPECT_TRUE(Boxes().empty());
}

// 17 is the status of an inhibit without a decoded reason, so the rows with 17 prove that a table
// lacks a bit that others may have. The 5250 flag changes the result for kind 1: byte 88 with 0x20
// is 2 without it and 17 with it. Mask 0x28 raises two bits that alone give 2 (0x20) and 4 (0x08);
// the expected 2 fixes which one wins. Kinds 11 and 12 are checked against the same table as kind
// 1.
INSTANTIATE_TEST_SUITE_P(DriverTables, DecodeTest,
                         ::testing::Values(
                             // table A
                             DecodeCase{1, false, 88, 0x20, 2}, DecodeCase{1, false, 88, 0x28, 2},
                             DecodeCase{1, false, 88, 0x02, 17}, DecodeCase{1, false, 89, 0x40, 7},
                             DecodeCase{1, false, 90, 0x08, 13}, DecodeCase{1, false, 91, 0x20, 14},
                             DecodeCase{11, false, 89, 0x10, 8}, DecodeCase{12, false, 88, 0x80, 1},
                             DecodeCase{1, false, 88, 0x10, 3}, DecodeCase{1, false, 88, 0x08, 4},
                             DecodeCase{1, false, 89, 0x80, 6}, DecodeCase{1, false, 89, 0x08, 9},
                             DecodeCase{1, false, 90, 0x10, 12}, DecodeCase{1, false, 90, 0x20, 17},
                             // table A-5250
                             DecodeCase{1, true, 90, 0x04, 18}, DecodeCase{1, true, 88, 0x20, 17},
                             DecodeCase{12, true, 91, 0x20, 14},
                             // table B
                             DecodeCase{2, false, 88, 0x02, 5}, DecodeCase{2, false, 90, 0x40, 10},
                             DecodeCase{2, false, 90, 0x20, 11}, DecodeCase{2, false, 88, 0x80, 1},
                             DecodeCase{2, false, 88, 0x20, 2}, DecodeCase{2, false, 88, 0x10, 3},
                             DecodeCase{2, false, 88, 0x08, 4}, DecodeCase{2, false, 89, 0x80, 6},
                             DecodeCase{2, false, 89, 0x40, 7}, DecodeCase{2, false, 89, 0x10, 8},
                             DecodeCase{2, false, 89, 0x08, 9}, DecodeCase{2, false, 90, 0x10, 12},
                             DecodeCase{2, false, 90, 0x08, 13}, DecodeCase{2, false, 91, 0x20, 14},
                             DecodeCase{2, true, 90, 0x04, 17},
                             // table C
                             DecodeCase{3, false, 89, 0x80, 17}, DecodeCase{3, false, 89, 0x08, 9},
                             DecodeCase{3, false, 90, 0x10, 17}, DecodeCase{3, false, 88, 0x10, 3},
                             DecodeCase{3, false, 88, 0x80, 1}, DecodeCase{3, false, 88, 0x20, 2},
                             DecodeCase{3, false, 88, 0x08, 4}, DecodeCase{3, false, 89, 0x40, 7},
                             DecodeCase{3, false, 90, 0x08, 13}, DecodeCase{3, false, 91, 0x20, 17},
                             // table D
                             DecodeCase{4, false, 89, 0x80, 6}, DecodeCase{4, false, 90, 0x08, 17},
                             DecodeCase{4, false, 88, 0x80, 1}, DecodeCase{4, false, 88, 0x20, 2},
                             DecodeCase{4, false, 88, 0x10, 3}, DecodeCase{4, false, 88, 0x08, 4},
                             DecodeCase{4, false, 89, 0x40, 7}, DecodeCase{4, false, 89, 0x10, 8},
                             DecodeCase{4, false, 89, 0x08, 9}, DecodeCase{4, false, 91, 0x20, 17},
                             // default table (the 5250 flag does not change it)
                             DecodeCase{0, false, 90, 0x10, 12}, DecodeCase{7, false, 89, 0x08, 9},
                             DecodeCase{5, true, 90, 0x04, 17}));

// Inhibited without a decoded reason: the six bytes after the inhibit
// marker of the OIA image go into the extended error words, for kind 3 too.
class UndecodedTest : public ::testing::TestWithParam<int> {};

// Byte 92 counts as inhibiting but decodes to no reason, which leads to status 17 and to the raw
// bytes being kept in the record.
TEST_P(UndecodedTest, BytesAfterMarkerInErrorWords) {
    DriverSession s({Variant::Non, GetParam()}, kSessions + OiaScreen(92, 0x01));
    s.Sim().SetScreen('A', "oia");
    const std::vector<uint8_t> oia = s.Sim().Oia('A');
    // Fatal on purpose: the offsets 10 to 15 compared at the end mean something only if the marker
    // stands at index 9.
    ASSERT_EQ(oia[9], 0xC6);  // where the simulated emulator shows the marker
    uint8_t inhibited = 0;
    uint16_t status = 0;
    ASSERT_EQ(s.Driver().GetOIA_Status(s.Rec(), &inhibited, &status), TEZ_OK);
    EXPECT_EQ(status, 17);
    uint8_t words[6];
    // Read as raw bytes from ErrRoutine onwards, because six bytes are expected in a row there.
    // The check therefore depends on the layout of SessionRecord; moving the members that follow
    // ErrRoutine would change what it compares.
    std::memcpy(words,
                reinterpret_cast<const uint8_t*>(s.Rec()) + offsetof(SessionRecord, ErrRoutine), 6);
    EXPECT_EQ(std::vector<uint8_t>(words, words + 6),
              std::vector<uint8_t>(oia.begin() + 10, oia.begin() + 16));
}

// Kind 3 is included because it sends a further request after the copy, which must not disturb the
// bytes kept from the image.
INSTANTIATE_TEST_SUITE_P(DriverKinds, UndecodedTest, ::testing::Values(1, 3));

// Three calls on one session, each building on the HostBusy state the last one left: free and
// never busy, then inhibited, then free again. Only the change from busy to free may open the
// window, so the order cannot be altered.
TEST(DriverOiaStatusTest, FreeKeyboardOpensPacingWindow) {
    // Screen "oia" inhibits (byte 89, 0x40, status 7). Screen "act" sets a bit in byte 96, outside
    // the inhibiting bytes 88 to 92, so the keyboard counts as free while it is shown.
    DriverSession s({Variant::Pcm}, kSessions + OiaScreen(89, 0x40) + OiaScreen(96, 0x80, "act"));
    // Starting at 9 shows that the driver itself writes both zeros on a free keyboard.
    uint8_t inhibited = 9;
    uint16_t status = 9;
    ASSERT_EQ(s.Driver().GetOIA_Status(s.Rec(), &inhibited, &status), TEZ_OK);
    EXPECT_EQ(inhibited, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(uint32_t{s.Record().NextKeyTime}, 0u);  // never busy: no pacing

    s.Sim().SetScreen('A', "oia");
    ASSERT_EQ(s.Driver().GetOIA_Status(s.Rec(), &inhibited, &status), TEZ_OK);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(s.Record().HostBusy, 1);

    // Free again, with the host still signalling activity.
    s.Sim().SetScreen('A', "act");
    // Status 15 comes together with inhibited 0, so a status other than zero does not by itself
    // mean that the keyboard is locked.
    ASSERT_EQ(s.Driver().GetOIA_Status(s.Rec(), &inhibited, &status), TEZ_OK);
    const uint32_t now = PlatTickCount();
    EXPECT_EQ(inhibited, 0);
    EXPECT_EQ(status, 15);
    EXPECT_EQ(s.Record().HostBusy, 0);
    // The clock is read after the call, so at most the default 165 ms can be left: opened at tick
    // 1000 and read at 1003, 1165 - 1003 = 162. The subtraction is unsigned, so a time already
    // past would wrap to a huge number and fail here.
    EXPECT_LE(s.Record().NextKeyTime - now, 165u);
}

// A failed copy must leave its trace in the record: the driver routine, the HLLAPI function and
// the emulator's code, along with exactly one box.
TEST(DriverOiaStatusTest, CopyFailureIsReported) {
    DriverSession s({Variant::Pcm, 1}, kSessions);
    s.Sim().FailCall(HLLAPI_COPY_OIA, 1, 9);
    uint8_t inhibited = 0;
    uint16_t status = 0;
    EXPECT_EQ(s.Driver().GetOIA_Status(s.Rec(), &inhibited, &status), TEZ_ERR_HLLAPI);
    EXPECT_EQ(s.Record().ErrRoutine, TEZ_ROUTINE_GET_OIA_STATUS);
    EXPECT_EQ(s.Record().ErrFunction, HLLAPI_COPY_OIA);
    EXPECT_EQ(s.Record().ErrCode, 9);
    EXPECT_EQ(Boxes().size(), 1u);
}

// The copy succeeds here and the wait after it answers 9. ErrFunction must then name the wait,
// while ErrRoutine still names the driver routine that sent it.
TEST(DriverOiaStatusTest, KindThreeReportsTheWaitThatFailed) {
    DriverSession s({Variant::Pcm, 3}, kSessions);
    s.Sim().FailCall(HLLAPI_WAIT, 1, 9);
    uint8_t inhibited = 0;
    uint16_t status = 0;
    EXPECT_EQ(s.Driver().GetOIA_Status(s.Rec(), &inhibited, &status), TEZ_ERR_HLLAPI);
    EXPECT_EQ(s.Record().ErrRoutine, TEZ_ROUTINE_GET_OIA_STATUS);
    EXPECT_EQ(s.Record().ErrFunction, HLLAPI_WAIT);
    EXPECT_EQ(s.Record().ErrCode, 9);
    EXPECT_EQ(Boxes().size(), 1u);
}

// ------------------------------------------------------------ status line

class StatusLineTest : public ::testing::TestWithParam<Variant> {};

INSTANTIATE_TEST_SUITE_P(DriverBuilds, StatusLineTest,
                         ::testing::Values(Variant::Pcm, Variant::Non), VariantName);

TEST_P(StatusLineTest, TranslatedLineThenRawBytes) {
    DriverSession s({GetParam()}, kSessions);
    const std::vector<uint8_t> oia = s.Sim().Oia('A');
    std::vector<char> buffer(100, '\x55');
    ASSERT_EQ(s.Driver().GetStatusline(buffer.data(), 100, s.Rec()), TEZ_OK);
    // The text starts at index 1, not 0: "3270" fills 1 to 4 and the session letter stands at 7.
    EXPECT_EQ(std::string(buffer.data() + 1, 4), "3270");
    EXPECT_EQ(buffer[7], 'A');
    // From byte 80 on the OIA bytes come unchanged.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 80, buffer.end()),
              std::vector<uint8_t>(oia.begin() + 80, oia.begin() + 100));
    const auto log = s.Sim().Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].function, HLLAPI_COPY_OIA);
    // The request carries 104 although the caller asked for 100, so the caller's size has to be
    // applied by the driver.
    EXPECT_EQ(log[0].lengthIn, 104u);
}

// Two limits hold, and the smaller one counts: the 104 bytes of OIA data and the caller's size.
// The filler 0x55 shows any byte written past either.
TEST_P(StatusLineTest, NeverReadsBeyondTheOiaData) {
    DriverSession s({GetParam()}, kSessions);
    std::vector<char> buffer(300, '\x55');
    ASSERT_EQ(s.Driver().GetStatusline(buffer.data(), 300, s.Rec()), TEZ_OK);
    for (size_t i = 104; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '\x55') << i;

    std::vector<char> shortLine(20, '\x55');
    // The vector has 20 bytes but the driver is told 10, so an overrun would show up in bytes 10
    // to 19.
    ASSERT_EQ(s.Driver().GetStatusline(shortLine.data(), 10, s.Rec()), TEZ_OK);
    EXPECT_EQ(std::string(shortLine.data() + 1, 4), "3270");
    for (size_t i = 10; i < shortLine.size(); ++i) ASSERT_EQ(shortLine[i], '\x55') << i;
}

TEST(DriverStatusLineBusyTest, BusyAnswerIsNotAFailure) {
    DriverSession s({Variant::Pcm}, kSessions + OiaScreen(88, 0x20));
    s.Sim().SetScreen('A', "oia");
    std::vector<char> buffer(80);
    EXPECT_EQ(s.Driver().GetStatusline(buffer.data(), 80, s.Rec()), TEZ_OK);
    EXPECT_EQ(s.Record().HostBusy, 1);
    // Index 9 lies in the translated part of the line, below byte 80, so the symbol arrives as a
    // plain letter and not as an OIA byte.
    EXPECT_EQ(buffer[9], 'X');  // the input-inhibit symbol
    // The count of 1 runs from here: the copy made above is not counted, and the next one answers
    // 9.
    s.Sim().FailCall(HLLAPI_COPY_OIA, 1, 9);
    EXPECT_EQ(s.Driver().GetStatusline(buffer.data(), 80, s.Rec()), TEZ_ERR_HLLAPI);
    EXPECT_EQ(s.Record().ErrRoutine, TEZ_ROUTINE_GET_STATUSLINE);
    EXPECT_EQ(s.Record().ErrFunction, HLLAPI_COPY_OIA);
    EXPECT_EQ(s.Record().ErrCode, 9);
}

}  // namespace
}  // namespace teztest

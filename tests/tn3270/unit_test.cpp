// tezhost's protocol pieces and dialogue without a network, and the
// strict reader of b3270's XML indications.
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <random>
#include <string>

#include "dialogue.h"
#include "server/codepage.h"
#include "server/xml_reader.h"

// The fuzz entry point has the C signature that libFuzzer expects, so the last test can call it
// directly and run it within an ordinary test run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// These seeds are complete inputs for the entry point above. The damage test picks positions
// modulo a seed's length, so no seed may be empty.
std::vector<std::string> Tn3270FuzzSeeds();

namespace {

using namespace tezhost;

// Takes ints so that protocol constants, hex values and characters mix in one list without
// narrowing errors. Each value keeps its low eight bits, and zero bytes stay in the string, where
// a C literal would end at the first one.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

const std::string kIac = Bytes({telnet::kIac});

TEST(Tn3270Codec, AddressesRoundTrip) {
    // The values sit on the edges: 63/64 carries into the upper six bits, 1919 and 3563 are the
    // last positions of 24x80 and 27x132, 4095 is the most 12 bits can hold, and 4096 to 16383
    // need the 14-bit form.
    for (int a : {0, 1, 63, 64, 79, 1919, 3563, 4095, 4096, 16383}) {
        const std::string enc = EncodeAddress(a);
        ASSERT_EQ(enc.size(), 2u);
        // The casts matter because char may be signed, and a byte such as 0xC1 would otherwise
        // reach the decoder as a negative number.
        EXPECT_EQ(DecodeAddress(static_cast<uint8_t>(enc[0]), static_cast<uint8_t>(enc[1])), a)
            << a;
    }
    // 80 is 1 * 64 + 16. The six-bit value 1 is sent as 0xC1 and 16 as 0x50. The round trip above
    // would also pass with a wrong but reversible coding, so one address is pinned to its real
    // bytes.
    EXPECT_EQ(EncodeAddress(80), Bytes({0xC1, 0x50})) << "row 2 column 1 in 12-bit form";
}

TEST(Tn3270Codec, CodePage037) {
    const std::string ascii = " AZaz09.<(+|&!$*);-/,%_>?`:#@'=\"[]{}\\^~";
    for (char c : ascii)
        EXPECT_EQ(FromEbcdic(ToEbcdic(static_cast<uint8_t>(c))), static_cast<uint8_t>(c)) << c;
    // Fixed values are needed beside the round trip, which two tables with the same mistake would
    // still pass.
    EXPECT_EQ(ToEbcdic('A'), 0xC1);
    EXPECT_EQ(ToEbcdic(' '), 0x40);
    EXPECT_EQ(ToEbcdic(0), 0);
    EXPECT_EQ(ToEbcdic(0xA2), 0x4A) << "cent sign";
    EXPECT_EQ(FromEbcdic(0x4A), 0xA2);
    EXPECT_EQ(ToEbcdic(0x1D), 0x6F) << "a control character never becomes an order (SF)";
    EXPECT_EQ(FromEbcdic(0x11), '?') << "nor an order a character";
}

TEST(Tn3270Codec, TelnetDecoderSplitsRecordsAndNegotiation) {
    TelnetDecoder d;
    std::vector<TelnetEvent> events;
    // Three items in a row: WILL EOR, then a record of 0x7D and a doubled IAC closed by IAC EOR,
    // then a subnegotiation for option 24 closed by IAC SE.
    const std::string stream =
        Bytes({telnet::kIac, telnet::kWill, telnet::kOptEor, 0x7D, telnet::kIac, telnet::kIac,
               telnet::kIac, telnet::kEor, telnet::kIac, telnet::kSb, 24, 0, 'X', telnet::kIac,
               telnet::kSe});
    // Feeding single bytes splits each IAC from the byte that gives it its meaning, so the decoder
    // has to carry its state from one call to the next.
    for (char c : stream) ASSERT_TRUE(d.Feed(std::string(1, c), events));  // byte by byte
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, TelnetEvent::Type::Negotiation);
    EXPECT_EQ(events[0].option, telnet::kOptEor);
    EXPECT_EQ(events[1].data, Bytes({0x7D, 0xFF})) << "doubled IAC is data";
    EXPECT_EQ(events[2].data, Bytes({24, 0, 'X'}));
    // The limit is four bytes. The fifth is refused although no IAC EOR has arrived, so a peer
    // that never ends its record cannot make the buffer grow without bound.
    TelnetDecoder small(4);
    EXPECT_FALSE(small.Feed("12345", events)) << "overlong record";
}

TEST(Tn3270Codec, InboundRecords) {
    struct Case {
        std::string record;
        bool valid;
    } cases[] = {
        {Bytes({0x7D, 0x40, 0x40}), true},
        {Bytes({0x6D}), true},                                 // short read (Clear)
        {Bytes({0x7D, 0x40}), false},                          // cut-off cursor
        {Bytes({0x7D, 0x40, 0x40, 0x11, 0x40}), false},        // cut-off SBA
        {Bytes({0x7D, 0x40, 0x40, 0x1D, 0x40}), false},        // an order other than SBA
        {Bytes({0x7D, 0x3F, 0xFF}), false},                    // cursor outside the screen
        {Bytes({0x7D, 0x40, 0x40, 0x11, 0x7F, 0x7F}), false},  // field address 4095 > 1919
    };
    // 1920 is the size of a 24x80 buffer, so valid addresses run from 0 to 1919. The bytes 0x3F
    // 0xFF are the 14-bit address 16383, and 0x7F 0x7F is 63 * 64 + 63 = 4095.
    for (const Case& c : cases)
        EXPECT_EQ(ParseInbound(c.record, 1920).has_value(), c.valid)
            << ::testing::PrintToString(c.record);
    // Enter (0x7D), the cursor at 0x40 0xC5 = 5, then SBA (0x11) to 0x40 0xC6 = 6 and the EBCDIC
    // letters AB. The field is reported under the address in its SBA, with its text already
    // translated.
    auto in = ParseInbound(Bytes({0x7D, 0x40, 0xC5, 0x11, 0x40, 0xC6, 0xC1, 0xC2}), 1920);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->cursor, 5);
    ASSERT_EQ(in->fields.size(), 1u);
    EXPECT_EQ(in->fields[0], std::make_pair(6, std::string("AB")));
    EXPECT_EQ(AidMnemonic(0xF3), "@3");
    EXPECT_EQ(AidMnemonic(0x4C), "@o") << "PF24";
}

// A client that does what b3270 does in plain TN3270 and then TN3270E.
class DialogueTest : public ::testing::Test {
protected:
    // Session A gives no size and is served to a model 2 below, while B needs 27x132 and so a
    // model 5. On screen one the "[" stands at position 5, so the input data starts at 6. A fatal
    // failure here keeps the test body from running.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(tezsim::ParseScenario(R"(
session A
  name FIRST
  screen one
  lock 0
end
session B
  name WIDE
  size 27x132
  screen one
end
screen one
  on @E if field 1 = "GO" -> two
|NAME [    ]
end
screen two
|TWO
end
)",
                                          scenario_, error))
            << error;
    }
    static std::string Neg(uint8_t verb, uint8_t option) { return Negotiation(verb, option); }
    // Looks only at the first byte and the closing IAC EOR. It fits plain TN3270 records, because
    // in TN3270E a five-byte header stands before the command. The length test comes first, since
    // size() - 2 would wrap around on a shorter string.
    static bool IsEraseWrite(const std::string& out, uint8_t command) {
        return out.size() > 2 && static_cast<uint8_t>(out[0]) == command &&
               out.compare(out.size() - 2, 2, Bytes({telnet::kIac, telnet::kEor})) == 0;
    }
    tezsim::Scenario scenario_;
    // Time is passed into the dialogue as an argument, so tests move this value by hand and never
    // sleep.
    tezsim::Clock::time_point now_ = tezsim::Clock::now();
};

TEST_F(DialogueTest, PlainTn3270) {
    // With true as the last argument the dialogue opens by asking for TN3270E. With false it
    // starts at the terminal type, as later tests show.
    Dialogue d(scenario_, 0, true);
    EXPECT_EQ(d.Start(), Neg(telnet::kDo, telnet::kOptTn3270e));
    EXPECT_EQ(d.Receive(Neg(telnet::kWont, telnet::kOptTn3270e), now_),
              Neg(telnet::kDo, telnet::kOptTerminalType));
    EXPECT_EQ(d.Receive(Neg(telnet::kWill, telnet::kOptTerminalType), now_),
              Subnegotiation(telnet::kOptTerminalType, std::string(1, '\1')));
    // The reply starts with a zero byte (IS). It is built as a one-character string because a
    // literal beginning with \0 would count as empty when appended.
    const std::string reply = d.Receive(
        Subnegotiation(telnet::kOptTerminalType, std::string(1, '\0') + "IBM-3278-2"), now_);
    EXPECT_EQ(reply, Neg(telnet::kDo, telnet::kOptEor) + Neg(telnet::kWill, telnet::kOptEor) +
                         Neg(telnet::kDo, telnet::kOptBinary) +
                         Neg(telnet::kWill, telnet::kOptBinary));
    // The first screen waits for the client's answers on EOR and BINARY. The replies are joined
    // and must begin with the command byte, which also proves that nothing was sent ahead of the
    // screen.
    std::string screen;
    for (uint8_t v : {telnet::kWill, telnet::kDo})
        for (uint8_t o : {telnet::kOptEor, telnet::kOptBinary})
            screen += d.Receive(Neg(v, o), now_);
    ASSERT_TRUE(IsEraseWrite(screen, kCmdEraseWrite));
    EXPECT_NE(screen.find(Bytes({0x1D, 0x40, 0x40})), std::string::npos)
        << "SF of an input field, then a blank";

    // Enter with "GO" typed into the field (its data starts at 6).
    const std::string enter = FrameRecord(Bytes({0x7D, 0x40, 0xC8, 0x11, 0x40, 0xC6, 0xC7, 0xD6}));
    // The record puts the cursor at 8, just behind the two letters, and sends 0xC7 0xD6 ("GO") for
    // address 6. The rule on @E matches, and the next screen is expected from this same call,
    // without a Tick.
    const std::string answer = d.Receive(enter, now_);
    ASSERT_TRUE(IsEraseWrite(answer, kCmdEraseWrite));
    EXPECT_NE(answer.find(Bytes({0xE3, 0xE6, 0xD6})), std::string::npos) << "TWO";
    EXPECT_EQ(d.Session()->ScreenName(), "two");
}

TEST_F(DialogueTest, Tn3270eWithLuName) {
    Dialogue d(scenario_, 0, true);
    d.Start();
    EXPECT_EQ(d.Receive(Neg(telnet::kWill, telnet::kOptTn3270e), now_),
              Subnegotiation(telnet::kOptTn3270e, Bytes({tn3270e::kSend, tn3270e::kDeviceType})));
    // Subnegotiation puts the option byte in front itself, so the calls below drop the first byte
    // of this string with substr(1).
    const std::string request =
        Bytes({telnet::kOptTn3270e, tn3270e::kDeviceType, tn3270e::kRequest});
    // A refusal does not end the dialogue: the same object takes two more requests below, and the
    // third is accepted.
    EXPECT_EQ(d.Receive(Subnegotiation(telnet::kOptTn3270e, request.substr(1) + "IBM-3278-2-E" +
                                                                char(tn3270e::kConnect) + "NOSUCH"),
                        now_),
              Subnegotiation(telnet::kOptTn3270e,
                             Bytes({tn3270e::kDeviceType, tn3270e::kReject, tn3270e::kReason,
                                    tn3270e::kReasonInvalidName})));
    EXPECT_EQ(d.Receive(Subnegotiation(telnet::kOptTn3270e, request.substr(1) + "IBM-3278-2-E" +
                                                                char(tn3270e::kConnect) + "wide"),
                        now_),
              Subnegotiation(telnet::kOptTn3270e,
                             Bytes({tn3270e::kDeviceType, tn3270e::kReject, tn3270e::kReason,
                                    tn3270e::kReasonTypeNameError})))
        << "a model 2 cannot show 27x132";
    // The client asked for "wide" and gets "WIDE" back. Names match without regard to case, and
    // the answer carries the scenario's spelling.
    EXPECT_EQ(
        d.Receive(Subnegotiation(telnet::kOptTn3270e, request.substr(1) + "IBM-3278-5-E" +
                                                          char(tn3270e::kConnect) + "wide"),
                  now_),
        Subnegotiation(telnet::kOptTn3270e, Bytes({tn3270e::kDeviceType, tn3270e::kIs}) +
                                                "IBM-3278-5-E" + char(tn3270e::kConnect) + "WIDE"));
    // The client asks for functions 2 and 4. As the host does not take 2, it answers with a
    // request of its own listing only 4 and sends no screen yet.
    const std::string screen = d.Receive(
        Subnegotiation(telnet::kOptTn3270e, Bytes({tn3270e::kFunctions, tn3270e::kRequest, 2, 4})),
        now_);
    EXPECT_EQ(screen, Subnegotiation(telnet::kOptTn3270e,
                                     Bytes({tn3270e::kFunctions, tn3270e::kRequest, 4})))
        << "of RESPONSES and SYSREQ only SYSREQ";
    // The client settles on an empty list, fewer functions than the host proposed. That still
    // completes the negotiation, and the first screen follows at once.
    const std::string ew = d.Receive(
        Subnegotiation(telnet::kOptTn3270e, Bytes({tn3270e::kFunctions, tn3270e::kIs})), now_);
    // Guards the index below: five header bytes come first, so the 3270 command is the sixth byte.
    ASSERT_GT(ew.size(), 5u);
    EXPECT_EQ(ew.substr(0, 5), std::string(5, '\0')) << "TN3270E header";
    EXPECT_EQ(static_cast<uint8_t>(ew[5]), kCmdEraseWriteAlternate)
        << "27x132 is the alternate size";
}

// Plain TN3270 names an LU in the terminal type (RFC 1646).
TEST_F(DialogueTest, LuNameInTheTerminalType) {
    // The part after the @ may be a session's long name or its one-letter short name, in either
    // case. Both forms must lead to session B.
    for (const char* type : {"IBM-3278-5@WIDE", "IBM-3278-5@b"}) {
        Dialogue d(scenario_, 0, false);
        d.Start();
        d.Receive(Neg(telnet::kWill, telnet::kOptTerminalType), now_);
        d.Receive(Subnegotiation(telnet::kOptTerminalType, std::string(1, '\0') + type), now_);
        // The session exists as soon as the terminal type is accepted, before EOR and BINARY are
        // agreed. The assertion also protects the pointer used next.
        ASSERT_NE(d.Session(), nullptr) << type;
        EXPECT_EQ(d.Session()->ShortName(), 'B') << type;
    }
    Dialogue d(scenario_, 0, false);
    d.Start();
    d.Receive(Neg(telnet::kWill, telnet::kOptTerminalType), now_);
    d.Receive(Subnegotiation(telnet::kOptTerminalType, std::string(1, '\0') + "IBM-3278-2@NOSUCH"),
              now_);
    // Plain TN3270 has no reject message for a name, so an unknown one ends the dialogue, whereas
    // in TN3270E the client may ask again.
    EXPECT_TRUE(d.Finished());
}

TEST_F(DialogueTest, RefusesWhatItCannotServe) {
    Dialogue d(scenario_, 0, false);
    EXPECT_EQ(d.Start(), Neg(telnet::kDo, telnet::kOptTerminalType));
    d.Receive(Neg(telnet::kWill, telnet::kOptTerminalType), now_);
    d.Receive(Subnegotiation(telnet::kOptTerminalType, std::string(1, '\0') + "VT100"), now_);
    EXPECT_TRUE(d.Finished());
    // A second dialogue is needed because the first has already finished.
    Dialogue bad(scenario_, 0, false);
    bad.Start();
    bad.Receive(Bytes({telnet::kIac, telnet::kSb, 24, telnet::kIac, 'x'}), now_);
    EXPECT_TRUE(bad.Finished()) << "IAC followed by junk inside SB";
}

// The reason of each refusal of a DEVICE-TYPE REQUEST (RFC 2355).
TEST_F(DialogueTest, RefusalsNameTheirReason) {
    const std::string request = Bytes({tn3270e::kDeviceType, tn3270e::kRequest});
    // ASSOCIATE belongs to printers, so a printer type and a display type that use it get
    // different reasons. The separator byte is wrapped in a string because adding a char to a
    // literal would move the pointer instead of appending.
    const struct {
        std::string body;
        uint8_t reason;
    } cases[] = {
        {"IBM-3287-1" + std::string(1, char(tn3270e::kAssociate)) + "FIRST",
         tn3270e::kReasonUnsupportedRequest},
        {"IBM-3278-2" + std::string(1, char(tn3270e::kAssociate)) + "FIRST",
         tn3270e::kReasonInvalidAssociate},
        {"IBM-3278-2-E" + std::string(1, char(tn3270e::kConnect)) + "NOSUCH",
         tn3270e::kReasonInvalidName},
        {"IBM-3278-2-E" + std::string(1, char(tn3270e::kConnect)) + "WIDE",
         tn3270e::kReasonTypeNameError},
        {"VT100", tn3270e::kReasonInvalidDeviceType},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh dialogue, so its reason cannot depend on an earlier refusal.
        Dialogue d(scenario_, 0, true);
        d.Start();
        d.Receive(Neg(telnet::kWill, telnet::kOptTn3270e), now_);
        EXPECT_EQ(d.Receive(Subnegotiation(telnet::kOptTn3270e, request + c.body), now_),
                  Subnegotiation(telnet::kOptTn3270e, Bytes({tn3270e::kDeviceType, tn3270e::kReject,
                                                             tn3270e::kReason, c.reason})))
            << ::testing::PrintToString(c.body);
    }
}

// A client refused in TN3270E that falls back to plain TN3270 is served.
TEST_F(DialogueTest, FallbackToPlainTn3270IsServed) {
    Dialogue d(scenario_, 0, true);
    d.Start();
    d.Receive(Neg(telnet::kWill, telnet::kOptTn3270e), now_);
    d.Receive(Subnegotiation(telnet::kOptTn3270e, Bytes({tn3270e::kDeviceType, tn3270e::kRequest}) +
                                                      "IBM-3278-2-E" + char(tn3270e::kConnect) +
                                                      "NOSUCH"),
              now_);
    // WONT after the refusal takes the dialogue back to the plain path, the same step as when a
    // client declines TN3270E at the outset.
    EXPECT_EQ(d.Receive(Neg(telnet::kWont, telnet::kOptTn3270e), now_),
              Neg(telnet::kDo, telnet::kOptTerminalType));
    d.Receive(Neg(telnet::kWill, telnet::kOptTerminalType), now_);
    d.Receive(Subnegotiation(telnet::kOptTerminalType, std::string(1, '\0') + "IBM-3278-2-E"),
              now_);
    std::string screen;
    for (uint8_t v : {telnet::kWill, telnet::kDo})
        for (uint8_t o : {telnet::kOptEor, telnet::kOptBinary})
            screen += d.Receive(Neg(v, o), now_);
    EXPECT_TRUE(IsEraseWrite(screen, kCmdEraseWrite));
    EXPECT_FALSE(d.Finished()) << d.Reason();
}

// --no-tn3270e: a client's offer of TN3270E is refused.
TEST_F(DialogueTest, NoTn3270eRefusesTheClientsOffer) {
    Dialogue d(scenario_, 0, false);
    d.Start();
    EXPECT_EQ(d.Receive(Neg(telnet::kWill, telnet::kOptTn3270e), now_),
              Neg(telnet::kDont, telnet::kOptTn3270e));
}

// Two faults in one read: the first is reported; the client's terminal
// type is quoted with its controls escaped.
TEST_F(DialogueTest, FirstFaultReportedEscaped) {
    Dialogue d(scenario_, 0, false);
    d.Start();
    d.Receive(Neg(telnet::kWill, telnet::kOptTerminalType), now_);
    // Both faults travel in one Receive call: a terminal type that cannot be served, then an IAC
    // followed by junk inside a subnegotiation. The second must not overwrite the reason set by
    // the first.
    d.Receive(Subnegotiation(telnet::kOptTerminalType, std::string(1, '\0') + "VT\n100\x1b") +
                  Bytes({telnet::kIac, telnet::kSb, 24, telnet::kIac, 'x'}),
              now_);
    EXPECT_TRUE(d.Finished());
    // The newline appears as \x0A and the escape character as \x1B, so text from the client cannot
    // break a log line or control a terminal.
    EXPECT_EQ(d.Reason(), "terminal type VT\\x0A100\\x1B cannot show the session");
}

// TN3270E with BIND-IMAGE and SYSREQ agreed: the BIND image before the
// first screen; Attn as IP and SysReq as AO reach the rules.
TEST_F(DialogueTest, BoundTn3270eAttnAndSysReq) {
    std::string error;
    ASSERT_TRUE(
        tezsim::ParseScenario("screen one\n  on @A@Q -> two\n|NAME [    ]\nend\nscreen two\n  on "
                              "@A@H -> one\n|TWO\nend\n",
                              scenario_, error))
        << error;
    Dialogue d(scenario_, 0, true);
    d.Start();
    d.Receive(Neg(telnet::kWill, telnet::kOptTn3270e), now_);
    d.Receive(Subnegotiation(telnet::kOptTn3270e,
                             Bytes({tn3270e::kDeviceType, tn3270e::kRequest}) + "IBM-3278-2-E"),
              now_);
    const std::string first =
        d.Receive(Subnegotiation(telnet::kOptTn3270e,
                                 Bytes({tn3270e::kFunctions, tn3270e::kRequest, 0, 2, 4})),
                  now_);
    // Nine bytes are IAC SB, the option, FUNCTIONS REQUEST, the functions 0 and 4, and IAC SE.
    // Function 2 has been struck from the client's list.
    EXPECT_EQ(
        first.substr(0, 9),
        Subnegotiation(telnet::kOptTn3270e, Bytes({tn3270e::kFunctions, tn3270e::kRequest, 0, 4})));
    const std::string screens = d.Receive(
        Subnegotiation(telnet::kOptTn3270e, Bytes({tn3270e::kFunctions, tn3270e::kIs, 0, 4})),
        now_);
    ASSERT_GT(screens.size(), 6u);
    // The five-byte header carries the BIND-IMAGE data type in its first byte, and 0x31 is the
    // first byte of the image itself.
    EXPECT_EQ(screens.substr(0, 6), Bytes({tn3270e::kDataBindImage, 0, 0, 0, 0, 0x31}))
        << "the BIND image first";
    d.Receive(Bytes({telnet::kIac, telnet::kIp}), now_);
    // The answer may take time to come, so the clock is moved a second at a time, at most five
    // times, until the screen changes. now_ keeps the new time, so the second key starts later
    // than the first.
    for (int i = 0; i < 5 && d.Session()->ScreenName() != "two"; ++i)
        d.Tick(now_ += std::chrono::seconds(1));
    EXPECT_EQ(d.Session()->ScreenName(), "two") << "Attn";
    d.Receive(Bytes({telnet::kIac, telnet::kAo}), now_);
    for (int i = 0; i < 5 && d.Session()->ScreenName() != "one"; ++i)
        d.Tick(now_ += std::chrono::seconds(1));
    EXPECT_EQ(d.Session()->ScreenName(), "one") << "SysReq";
}

// A plain TN3270 client, ready for screens, on a scenario of the test's own.
class HostScreensTest : public ::testing::Test {
protected:
    // Takes the client through the terminal type, EOR and BINARY and returns what the host sent
    // once it was ready. It uses EXPECT because ASSERT works only in functions that return void.
    // The dialogue is made after parsing because it is constructed from the scenario.
    std::string Connect(const std::string& scenario) {
        std::string error;
        EXPECT_TRUE(tezsim::ParseScenario(scenario, scenario_, error)) << error;
        d_ = std::make_unique<Dialogue>(scenario_, 0, false);
        d_->Start();
        d_->Receive(Negotiation(telnet::kWill, telnet::kOptTerminalType), now_);
        d_->Receive(Subnegotiation(telnet::kOptTerminalType, std::string(1, '\0') + "IBM-3278-2"),
                    now_);
        std::string screen;
        for (uint8_t v : {telnet::kWill, telnet::kDo})
            for (uint8_t o : {telnet::kOptEor, telnet::kOptBinary})
                screen += d_->Receive(Negotiation(v, o), now_);
        return screen;
    }
    // Sends a record and lets the host's answer time pass.
    std::string Send(const std::string& bytes) {
        std::string out = d_->Receive(bytes, now_);
        // Ticks only while nothing has been sent, so a call stops at the first output and does not
        // run on into a later timed screen.
        for (int i = 0; i < 5 && out.empty(); ++i) out += d_->Tick(now_ += std::chrono::seconds(1));
        return out;
    }
    // Valid only after Connect, when the dialogue has a session.
    std::string Screen() const { return d_->Session()->ScreenName(); }
    tezsim::Scenario scenario_;
    std::unique_ptr<Dialogue> d_;
    tezsim::Clock::time_point now_ = tezsim::Clock::now();
};

// Keys on a screen without fields (AID, cursor, the buffer without SBA),
// Attn as Telnet BREAK and IP, SysReq as the test-request header: each
// reaches the scenario's rules.
TEST_F(HostScreensTest, KeysOnAnUnformattedScreenAttnAndSysReq) {
    // Each screen has one rule leading to the next, so the current screen's name shows which key
    // got through. BREAK and IP both mean @A@Q, so they are tried on two separate screens.
    Connect(R"(
session A
  screen notice
  lock 0
end
screen notice
  on @3 if 1,1 = "GO" -> done
|NOTICE
end
screen done
  on @A@Q -> attn
end
screen attn
  on @A@Q -> again
end
screen again
  on @A@H -> sysreq
end
screen sysreq
end
)");
    ASSERT_EQ(Screen(), "notice");
    // With no fields there is no SBA: the data follows the cursor address (2) directly and belongs
    // at position 0. The buffer then starts with "GO", which the rule's 1,1 compares.
    Send(FrameRecord(Bytes({0xF3, 0x40, 0x42, 0xC7, 0xD6})));  // PF3, "GO" typed over NOTICE
    EXPECT_EQ(Screen(), "done");
    Send(Bytes({telnet::kIac, telnet::kBreak}));
    EXPECT_EQ(Screen(), "attn") << "BREAK";
    Send(Bytes({telnet::kIac, telnet::kIp}));
    EXPECT_EQ(Screen(), "again") << "IP";
    Send(FrameRecord(Bytes({0x01, 0x6C, 0x61, 0x02})));
    EXPECT_EQ(Screen(), "sysreq") << "test request";
}

// A screen's "after" comes as a write of its own; a field that wraps from
// the last position to the first reaches the rule whole.
TEST_F(HostScreensTest, LateScreensAndWrappedFields) {
    // The bracket that opens the field is the 79th character of row 24, position 1918. Its data is
    // therefore 1919 and then 0, 1 and 2, up to the closing bracket at position 3: four places for
    // "WRAP".
    std::string wrap = "screen wrap\n  on @E if field 1 = \"WRAP\" -> done\n|   ]\n";
    for (int row = 2; row < 24; ++row) wrap += "|\n";
    wrap += "|" + std::string(78, ' ') + "[\nend\nscreen done\nend\n";
    const std::string first = Connect(std::string(R"(
session A
  screen early
  lock 0
end
screen early
  after 300 -> wrap
|EARLY
end
)") + wrap);
    ASSERT_EQ(Screen(), "early") << first;
    // Both ticks count from the same now_, so 100 ms falls before the 300 ms delay and 400 ms
    // after it.
    EXPECT_EQ(d_->Tick(now_ + std::chrono::milliseconds(100)), "");
    const std::string late = d_->Tick(now_ + std::chrono::milliseconds(400));
    EXPECT_TRUE(late.size() > 2 && static_cast<uint8_t>(late[0]) == kCmdEraseWrite)
        << "an unsolicited Erase/Write";
    ASSERT_EQ(Screen(), "wrap");
    // The SBA names 1919, the last position, yet all four letters follow in one run. Only the W
    // fits there, and the other three wrap to the start of the buffer.
    Send(FrameRecord(Bytes({0x7D, 0x40, 0x40}) + Bytes({0x11}) + EncodeAddress(1919) +
                     Bytes({0xE6, 0xD9, 0xC1, 0xD7})));
    EXPECT_EQ(Screen(), "done");
}

// Scenario files are UTF-8: screens show their accented text in code
// page 850 (below the attribute bytes), rules match what is typed in it,
// and what reaches a TN3270 terminal is code page 037.  A character 850
// lacks is refused with its line.
TEST(ScenarioCodePage, Utf8ScreensAndRules) {
    tezsim::Scenario sc;
    std::string error;
    ASSERT_TRUE(tezsim::ParseScenario(
        "session A\n  screen s\n  lock 0\nend\nscreen s\n"
        "  on @E if field 1 = \"\u00e9t\u00e9\" -> ok\n|\u00c9T\u00c9 \u00fc\u00df[   ]\nend\n"
        "screen ok\n|OK\nend\n",
        sc, error))
        << error;
    tezsim::ScriptedSession s(sc.sessions[0], sc);
    std::string row;
    for (int i = 0; i < 6; ++i) row.push_back(static_cast<char>(s.Cells()[i].ch));
    EXPECT_EQ(row, "\x90T\x90 \x81\xE1") << "É T É blank ü ß in 850";
    // Counts the flag and not the byte value, so a letter with a high code such as 0xE1 is not
    // taken for an attribute.
    EXPECT_EQ(std::count_if(s.Cells().begin(), s.Cells().end(),
                            [](const tezsim::Cell& c) { return c.isAttribute; }),
              2)
        << "letters are no attributes: only [ and ]";
    EXPECT_EQ(PsToEbcdic(0x90), 0x71) << "É in 037";
    EXPECT_EQ(EbcdicToPs(0x51), 0x82) << "é from 037";
    EXPECT_EQ(PsToEbcdic(0xB0), 0x6F) << "box drawing: no place in 037";
    // Keys carry code page 850 bytes, here 0x82 for é, while the rule was written in UTF-8. They
    // match only because the scenario's text was converted when it was parsed.
    std::vector<tezsim::Key> keys;
    for (char c : std::string("\x82t\x82")) {
        tezsim::Key k;
        k.isChar = true;
        k.ch = static_cast<uint8_t>(c);
        keys.push_back(k);
    }
    tezsim::Key enter;
    enter.mnemonic = "@E";
    keys.push_back(enter);
    EXPECT_EQ(s.SendKeys(keys, tezsim::Clock::now()), 0);
    // Sending the keys does not finish the change of screen; the session has to be advanced before
    // the new name is checked.
    s.Advance(tezsim::Clock::now());
    EXPECT_EQ(s.ScreenName(), "ok");

    tezsim::Scenario bad;
    EXPECT_FALSE(tezsim::ParseScenario("screen s\n|price 5 \u20ac\nend\n", bad, error));
    // The byte count starts at 1 and includes the leading bar: "|price 5 " takes nine bytes, so
    // the euro sign starts at byte 10.
    EXPECT_NE(error.find("line 2: character at byte 10 is not in the screen's code page 850"),
              std::string::npos)
        << error;
    // 0xC5 could open a two-byte character, but the B after it is no continuation byte. The
    // literal is split because B is a hex digit and would otherwise join the escape.
    EXPECT_TRUE(
        tezsim::ParseScenario("screen raw\n|]KEY[A\xC5"
                              "B]\nend\n",
                              bad, error))
        << "a byte that starts no UTF-8 character stands for itself";
}

// Code page 850 round trip; every Latin-1 character (all that code page
// 037 carries) has its place in it, so nothing a host sends is lost.
TEST(ScenarioCodePage, Cp850CoversLatin1) {
    for (int b = 0x20; b < 0x100; ++b) {
        if (b == 0x7F) continue;
        EXPECT_EQ(tezsim::UnicodeToPs(tezsim::PsToUnicode(static_cast<uint8_t>(b))), b) << b;
    }
    // A result of 0x80 or more means a place in the upper half; a question mark used as a
    // substitute would fail.
    for (uint32_t u = 0xA0; u < 0x100; ++u) EXPECT_GE(tezsim::UnicodeToPs(u), 0x80) << u;
    // A code survives the trip exactly when code page 037 defines it. Undefined codes become "?"
    // and return as 0x6F. The code 0x6F is the real question mark, so it needs the exception.
    for (int e = 0x40; e < 0xFF; ++e)
        EXPECT_EQ(PsToEbcdic(EbcdicToPs(static_cast<uint8_t>(e))) == e,
                  FromEbcdic(static_cast<uint8_t>(e)) != '?' || e == 0x6F)
            << e;
}

// Colour and highlighting named in a scenario go out as Start Field
// Extended; other fields keep SF.
TEST(ScenarioCodePage, FieldColourAndHighlighting) {
    tezsim::Scenario sc;
    std::string error;
    ASSERT_TRUE(tezsim::ParseScenario(
        "screen s\n  attr 1 red reverse\n  attr 2 green\n|]TITLE [   ]\nend\n", sc, error))
        << error;
    std::vector<tezsim::Cell> cells;
    ASSERT_TRUE(tezsim::RenderScreen(sc.screens["s"], 24, 80, cells, error)) << error;
    const std::string out = EraseWrite(cells, 0, false);
    // 0x29 is followed by the number of pairs, here three: 0xC0 0x60 for the protected field, 0x41
    // 0xF2 for reverse and 0x42 0xF2 for red. The value 0xF2 gets its meaning from the type byte
    // before it.
    EXPECT_NE(out.find(Bytes({0x29, 3, 0xC0, 0x60, 0x41, 0xF2, 0x42, 0xF2})), std::string::npos)
        << "protected, reverse, red";
    EXPECT_NE(out.find(Bytes({0x29, 2, 0xC0, 0x40, 0x42, 0xF4})), std::string::npos)
        << "input, green";
    // "attr" numbers count every bracket, protected ones included: 1 is the one before TITLE, 2
    // opens the input field and 3 closes it. Number 3 has no attr line, so it goes out as a plain
    // SF.
    EXPECT_NE(out.find(Bytes({0x1D, 0x60})), std::string::npos) << "the third field: SF";
    tezsim::Scenario bad;
    EXPECT_FALSE(tezsim::ParseScenario("screen s\n  attr 1 mauve\n|]X\nend\n", bad, error));
    EXPECT_NE(error.find("line 2: bad colour or highlighting"), std::string::npos) << error;
    // An unknown colour is refused while parsing, but a number with no matching bracket gets
    // through ParseScenario and is found by CheckScenario.
    EXPECT_TRUE(tezsim::ParseScenario("screen t\n  attr 2 red\n|]X\nend\n", bad, error));
    EXPECT_FALSE(tezsim::CheckScenario(bad, error));
    EXPECT_NE(error.find("line 2: screen t: no attribute 2"), std::string::npos) << error;
}

// A scenario is checked when it is loaded; each refusal names the line.
TEST(ScenarioChecks, RefusedWithTheirLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"screen s\n  on @Q -> s\nend\n", "line 2: no attention key @Q"},
        {"screen s\n  on @T -> s\nend\n", "line 2: no attention key @T"},
        {"session A\n  user 0 \"ab@W\"\nend\n", "line 2: unknown keys"},
        {"screen s\n|X [  ]\n  on @E -> gone\nend\n",
         "line 3: screen s: rule on @E names no screen \"gone\""},
        {"screen s\n|X [  ] {  ]\n  on @E if field 3 = \"A\" -> s\nend\n",
         "line 3: screen s: rule on @E names field 3, the screen has 2 input fields"},
        {"\nscreen s\n  after 5 -> later\nend\n",
         "line 2: screen s: \"after\" names no screen \"later\""},
    };
    for (const auto& c : cases) {
        tezsim::Scenario sc;
        std::string error;
        // The check runs only on a scenario that parsed, and both steps report through the same
        // string, so a case need not say which of them refuses it.
        const bool ok =
            tezsim::ParseScenario(c.text, sc, error) && tezsim::CheckScenario(sc, error);
        EXPECT_FALSE(ok) << c.text;
        // Compares only the beginning, so a message may continue beyond the text listed here.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << error;
    }
}

TEST(XmlReaderTest, ReadsIndications) {
    tezsim::XmlReader r;
    const std::string doc =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<b3270-out>\n <oia field=\"lock\" value=\"oerr "
        "&quot;x&quot; &#10;\"/>\n"
        " <screen><row row=\"1\"><char column=\"1\" text=\"A&amp;B&gt;\"/></row></screen>\n";
    std::vector<tezsim::XmlElement> events;
    // Events are drained after each byte, so names, entities and even the byte order mark arrive
    // in pieces, and Next must return false until an element is complete.
    for (char c : doc) {  // arrives in pieces
        r.Feed(std::string(1, c));
        for (tezsim::XmlElement e; r.Next(e);) events.push_back(e);
    }
    ASSERT_FALSE(r.Bad()) << r.Error();
    // A self-closing element gives a start and an end. The nine are the start of b3270-out, two
    // for oia, then the starts of screen, row and char and their three ends. The root stays open,
    // which is no error in a running stream.
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[1].name, "oia");
    EXPECT_EQ(events[1].depth, 2);
    EXPECT_EQ(events[1].Attribute("value"), "oerr \"x\" \n");
    EXPECT_TRUE(events[2].end);
    EXPECT_EQ(events[5].Attribute("text"), "A&B>");
    EXPECT_EQ(events[5].depth, 4);
}

TEST(XmlReaderTest, StrictAboutWhatB3270NeverWrites) {
    // Some of these are legal XML, such as text between tags or a DOCTYPE, but the reader refuses
    // them too.
    for (const char* bad :
         {"<a>text</a>", "<a></b>", "<a x=1/>", "<a x=\"1\" x=\"2\"/>", "<a x=\"&bogus;\"/>",
          "<!DOCTYPE a>", "<a x=\"1\"y=\"2\"/>", "<a x=\"<\"/>", "</a>"}) {
        tezsim::XmlReader r;
        // A proper declaration comes first, so the refusal is caused by the sample and not by a
        // missing prolog.
        r.Feed(std::string("<?xml version=\"1.0\"?>") + bad);
        // Reads everything out before looking at Bad, so a fault that is met only while elements
        // are being taken is still seen.
        for (tezsim::XmlElement e; r.Next(e);) {}
        EXPECT_TRUE(r.Bad()) << bad;
    }
}

// The fuzz entry on a few seeds and random damage of them.
TEST(Tn3270Fuzz, SeedsAndDamage) {
    const std::vector<std::string> seeds = Tn3270FuzzSeeds();
    // The fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 random(14);
    for (const std::string& seed : seeds) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
        for (int i = 0; i < 300; ++i) {
            std::string s = seed;
            // Overwrites up to four bytes, fewer if a position is drawn twice, and keeps the
            // length.
            for (int k = 0; k < 4; ++k) s[random() % s.size()] = static_cast<char>(random());
            // The result is not looked at: what is tested is that the entry point gets through
            // damaged input without crashing.
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        }
    }
}

}  // namespace

// tezhost's protocol pieces and dialogue without a network, and the
// strict reader of b3270's XML indications.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dialogue.h"
#include "server/xml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::string> Tn3270FuzzSeeds();

namespace {

using namespace tezhost;

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

const std::string kIac = Bytes({telnet::IAC});

TEST(Tn3270Codec, AddressesRoundTrip) {
    for (int a : {0, 1, 63, 64, 79, 1919, 3563, 4095, 4096, 16383}) {
        const std::string enc = encodeAddress(a);
        ASSERT_EQ(enc.size(), 2u);
        EXPECT_EQ(decodeAddress(static_cast<uint8_t>(enc[0]), static_cast<uint8_t>(enc[1])), a)
            << a;
    }
    EXPECT_EQ(encodeAddress(80), Bytes({0xC1, 0x50})) << "row 2 column 1 in 12-bit form";
}

TEST(Tn3270Codec, CodePage037) {
    const std::string ascii = " AZaz09.<(+|&!$*);-/,%_>?`:#@'=\"[]{}\\^~";
    for (char c : ascii)
        EXPECT_EQ(fromEbcdic(toEbcdic(static_cast<uint8_t>(c))), static_cast<uint8_t>(c)) << c;
    EXPECT_EQ(toEbcdic('A'), 0xC1);
    EXPECT_EQ(toEbcdic(' '), 0x40);
    EXPECT_EQ(toEbcdic(0), 0);
    EXPECT_EQ(toEbcdic(0xA2), 0x4A) << "cent sign";
    EXPECT_EQ(fromEbcdic(0x4A), 0xA2);
    EXPECT_EQ(toEbcdic(0x1D), 0x6F) << "a control character never becomes an order (SF)";
    EXPECT_EQ(fromEbcdic(0x11), '?') << "nor an order a character";
}

TEST(Tn3270Codec, TelnetDecoderSplitsRecordsAndNegotiation) {
    TelnetDecoder d;
    std::vector<TelnetEvent> events;
    const std::string stream = Bytes({telnet::IAC, telnet::WILL, telnet::OptEor, 0x7D, telnet::IAC,
                                      telnet::IAC, telnet::IAC, telnet::EOR, telnet::IAC,
                                      telnet::SB, 24, 0, 'X', telnet::IAC, telnet::SE});
    for (char c : stream) ASSERT_TRUE(d.feed(std::string(1, c), events));  // byte by byte
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, TelnetEvent::Type::Negotiation);
    EXPECT_EQ(events[0].option, telnet::OptEor);
    EXPECT_EQ(events[1].data, Bytes({0x7D, 0xFF})) << "doubled IAC is data";
    EXPECT_EQ(events[2].data, Bytes({24, 0, 'X'}));
    TelnetDecoder small(4);
    EXPECT_FALSE(small.feed("12345", events)) << "overlong record";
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
    for (const Case& c : cases)
        EXPECT_EQ(parseInbound(c.record, 1920).has_value(), c.valid)
            << ::testing::PrintToString(c.record);
    auto in = parseInbound(Bytes({0x7D, 0x40, 0xC5, 0x11, 0x40, 0xC6, 0xC1, 0xC2}), 1920);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->cursor, 5);
    ASSERT_EQ(in->fields.size(), 1u);
    EXPECT_EQ(in->fields[0], std::make_pair(6, std::string("AB")));
    EXPECT_EQ(aidMnemonic(0xF3), "@3");
    EXPECT_EQ(aidMnemonic(0x4C), "@o") << "PF24";
}

// A client that does what b3270 does in plain TN3270 and then TN3270E.
class DialogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(tezsim::parseScenario(R"(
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
                                          scenario, error))
            << error;
    }
    static std::string Neg(uint8_t verb, uint8_t option) { return negotiation(verb, option); }
    static bool IsEraseWrite(const std::string& out, uint8_t command) {
        return out.size() > 2 && static_cast<uint8_t>(out[0]) == command &&
               out.compare(out.size() - 2, 2, Bytes({telnet::IAC, telnet::EOR})) == 0;
    }
    tezsim::Scenario scenario;
    tezsim::Clock::time_point now = tezsim::Clock::now();
};

TEST_F(DialogueTest, PlainTn3270) {
    Dialogue d(scenario, 0, true);
    EXPECT_EQ(d.start(), Neg(telnet::DO, telnet::OptTn3270e));
    EXPECT_EQ(d.receive(Neg(telnet::WONT, telnet::OptTn3270e), now),
              Neg(telnet::DO, telnet::OptTerminalType));
    EXPECT_EQ(d.receive(Neg(telnet::WILL, telnet::OptTerminalType), now),
              subnegotiation(telnet::OptTerminalType, std::string(1, '\1')));
    const std::string reply = d.receive(
        subnegotiation(telnet::OptTerminalType, std::string(1, '\0') + "IBM-3278-2"), now);
    EXPECT_EQ(reply, Neg(telnet::DO, telnet::OptEor) + Neg(telnet::WILL, telnet::OptEor) +
                         Neg(telnet::DO, telnet::OptBinary) + Neg(telnet::WILL, telnet::OptBinary));
    std::string screen;
    for (uint8_t v : {telnet::WILL, telnet::DO})
        for (uint8_t o : {telnet::OptEor, telnet::OptBinary}) screen += d.receive(Neg(v, o), now);
    ASSERT_TRUE(IsEraseWrite(screen, CmdEraseWrite));
    EXPECT_NE(screen.find(Bytes({0x1D, 0x40, 0x40})), std::string::npos)
        << "SF of an input field, then a blank";

    // Enter with "GO" typed into the field (its data starts at 6).
    const std::string enter = frameRecord(Bytes({0x7D, 0x40, 0xC8, 0x11, 0x40, 0xC6, 0xC7, 0xD6}));
    const std::string answer = d.receive(enter, now);
    ASSERT_TRUE(IsEraseWrite(answer, CmdEraseWrite));
    EXPECT_NE(answer.find(Bytes({0xE3, 0xE6, 0xD6})), std::string::npos) << "TWO";
    EXPECT_EQ(d.session()->screenName(), "two");
}

TEST_F(DialogueTest, Tn3270eWithLuName) {
    Dialogue d(scenario, 0, true);
    d.start();
    EXPECT_EQ(d.receive(Neg(telnet::WILL, telnet::OptTn3270e), now),
              subnegotiation(telnet::OptTn3270e, Bytes({tn3270e::Send, tn3270e::DeviceType})));
    const std::string request = Bytes({telnet::OptTn3270e, tn3270e::DeviceType, tn3270e::Request});
    EXPECT_EQ(
        d.receive(subnegotiation(telnet::OptTn3270e, request.substr(1) + "IBM-3278-2-E" +
                                                         char(tn3270e::Connect) + "NOSUCH"),
                  now),
        subnegotiation(telnet::OptTn3270e, Bytes({tn3270e::DeviceType, tn3270e::Reject,
                                                  tn3270e::Reason, tn3270e::ReasonInvalidName})));
    EXPECT_EQ(
        d.receive(subnegotiation(telnet::OptTn3270e, request.substr(1) + "IBM-3278-2-E" +
                                                         char(tn3270e::Connect) + "wide"),
                  now),
        subnegotiation(telnet::OptTn3270e, Bytes({tn3270e::DeviceType, tn3270e::Reject,
                                                  tn3270e::Reason, tn3270e::ReasonInvalidName})))
        << "a model 2 cannot show 27x132";
    EXPECT_EQ(
        d.receive(subnegotiation(telnet::OptTn3270e, request.substr(1) + "IBM-3278-5-E" +
                                                         char(tn3270e::Connect) + "wide"),
                  now),
        subnegotiation(telnet::OptTn3270e, Bytes({tn3270e::DeviceType, tn3270e::Is}) +
                                               "IBM-3278-5-E" + char(tn3270e::Connect) + "WIDE"));
    const std::string screen = d.receive(
        subnegotiation(telnet::OptTn3270e, Bytes({tn3270e::Functions, tn3270e::Request, 2, 4})),
        now);
    EXPECT_EQ(screen,
              subnegotiation(telnet::OptTn3270e, Bytes({tn3270e::Functions, tn3270e::Request})))
        << "no optional functions";
    const std::string ew = d.receive(
        subnegotiation(telnet::OptTn3270e, Bytes({tn3270e::Functions, tn3270e::Is})), now);
    ASSERT_GT(ew.size(), 5u);
    EXPECT_EQ(ew.substr(0, 5), std::string(5, '\0')) << "TN3270E header";
    EXPECT_EQ(static_cast<uint8_t>(ew[5]), CmdEraseWriteAlternate)
        << "27x132 is the alternate size";
}

// Plain TN3270 names an LU in the terminal type (RFC 1646).
TEST_F(DialogueTest, LuNameInTheTerminalType) {
    for (const char* type : {"IBM-3278-5@WIDE", "IBM-3278-5@b"}) {
        Dialogue d(scenario, 0, false);
        d.start();
        d.receive(Neg(telnet::WILL, telnet::OptTerminalType), now);
        d.receive(subnegotiation(telnet::OptTerminalType, std::string(1, '\0') + type), now);
        ASSERT_NE(d.session(), nullptr) << type;
        EXPECT_EQ(d.session()->shortName(), 'B') << type;
    }
    Dialogue d(scenario, 0, false);
    d.start();
    d.receive(Neg(telnet::WILL, telnet::OptTerminalType), now);
    d.receive(subnegotiation(telnet::OptTerminalType, std::string(1, '\0') + "IBM-3278-2@NOSUCH"),
              now);
    EXPECT_TRUE(d.finished());
}

TEST_F(DialogueTest, RefusesWhatItCannotServe) {
    Dialogue d(scenario, 0, false);
    EXPECT_EQ(d.start(), Neg(telnet::DO, telnet::OptTerminalType));
    d.receive(Neg(telnet::WILL, telnet::OptTerminalType), now);
    d.receive(subnegotiation(telnet::OptTerminalType, std::string(1, '\0') + "VT100"), now);
    EXPECT_TRUE(d.finished());
    Dialogue bad(scenario, 0, false);
    bad.start();
    bad.receive(Bytes({telnet::IAC, telnet::SB, 24, telnet::IAC, 'x'}), now);
    EXPECT_TRUE(bad.finished()) << "IAC followed by junk inside SB";
}

TEST(XmlReaderTest, ReadsIndications) {
    tezsim::XmlReader r;
    const std::string doc =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<b3270-out>\n <oia field=\"lock\" value=\"oerr "
        "&quot;x&quot; &#10;\"/>\n"
        " <screen><row row=\"1\"><char column=\"1\" text=\"A&amp;B&gt;\"/></row></screen>\n";
    std::vector<tezsim::XmlElement> events;
    for (char c : doc) {  // arrives in pieces
        r.feed(std::string(1, c));
        for (tezsim::XmlElement e; r.next(e);) events.push_back(e);
    }
    ASSERT_FALSE(r.bad()) << r.error();
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[1].name, "oia");
    EXPECT_EQ(events[1].depth, 2);
    EXPECT_EQ(events[1].attribute("value"), "oerr \"x\" \n");
    EXPECT_TRUE(events[2].end);
    EXPECT_EQ(events[5].attribute("text"), "A&B>");
    EXPECT_EQ(events[5].depth, 4);
}

TEST(XmlReaderTest, StrictAboutWhatB3270NeverWrites) {
    for (const char* bad :
         {"<a>text</a>", "<a></b>", "<a x=1/>", "<a x=\"1\" x=\"2\"/>", "<a x=\"&bogus;\"/>",
          "<!DOCTYPE a>", "<a x=\"1\"y=\"2\"/>", "<a x=\"<\"/>", "</a>"}) {
        tezsim::XmlReader r;
        r.feed(std::string("<?xml version=\"1.0\"?>") + bad);
        for (tezsim::XmlElement e; r.next(e);) {}
        EXPECT_TRUE(r.bad()) << bad;
    }
}

// The fuzz entry on a few seeds and random damage of them.
TEST(Tn3270Fuzz, SeedsAndDamage) {
    const std::vector<std::string> seeds = Tn3270FuzzSeeds();
    std::mt19937 random(14);
    for (const std::string& seed : seeds) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
        for (int i = 0; i < 300; ++i) {
            std::string s = seed;
            for (int k = 0; k < 4; ++k) s[random() % s.size()] = static_cast<char>(random());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        }
    }
}

}  // namespace

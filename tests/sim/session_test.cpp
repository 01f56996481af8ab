// The emulator's session functions per variant: record layouts, parameter
// errors, connection state per client, the request log and fault injection.
#include "sim_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using teztest::SimClient;
using teztest::SimEmulator;
using teztest::TestEnv;
using teztest::Variant;

namespace {

// Runs an emulator process from a scenario text and checks what its session functions answer over
// the socket: the return code, the returned length and the raw bytes. The parameterised tests run
// once for each variant and take their sizes and offsets from a Layout, while the plain fixture
// uses a Pcm client and adds a Non client where a test needs one. The fixtures build environment,
// emulator and client in that order, and gtest makes a new fixture for each test, so connections,
// faults and log entries do not carry over. The later tests build their own emulator, to check
// refused scenarios and a second process as client.
const char* const kScenario = R"(
session A
  name HOSTA
  size 24x80
  screen s
end
session B
  name PRINTER1
  type P
  status E
end
session C
  name BIG
  size 27x132
  screen s
end
session F
  name AS400
  model 5250
  screen s
end
session E
  name LATER
  appear hidden
  screen s
end
screen s
|HELLO
end
)";

// Joins two bytes, low byte first: 0x80 0x07 gives 0x0780, which is 1920. Without the casts to
// uint8_t a signed char of 0x80 would be extended with ones and spoil the high byte. The caller
// must make sure that at + 1 lies inside the string.
uint16_t Word(const std::string& d, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1])
                                                                   << 8);
}

// Holds what differs between the variants' records, so one test body can check both. All offsets
// count from the start of a single entry or record.
struct Layout {
    Variant variant;
    uint32_t entry;  // Query Sessions entry size
    // Offsets within a Query Sessions entry. The name takes eight bytes and the size is a two-byte
    // word.
    size_t longName, type, size;
    uint32_t status;  // Query Session Status size
    // Offsets within the Query Session Status record, where rows and cols are two-byte words read
    // with Word.
    size_t sLongName, sType, rows, cols;
};

// The Pcm name starts at 4, the Non name directly after the session letter at 1. Eight name bytes
// later comes the type, at 12 or 9. The Pcm size word sits at 14, not directly after the type, so
// the Non offsets cannot be had by a fixed shift.
const Layout kPcm{Variant::Pcm, 16, 4, 12, 14, 20, 4, 12, 14, 16};
const Layout kNon{Variant::Non, 12, 1, 9, 10, 18, 1, 9, 11, 13};

class SessionLayout : public ::testing::TestWithParam<Layout> {
protected:
    // Members are built in this order and destroyed in reverse. The emulator and the client need
    // the socket path from env_, and the client closes before the emulator is told to quit and the
    // directory is removed.
    TestEnv env_;
    SimEmulator sim_{env_, kScenario};
    SimClient client_{env_.SocketPath(), GetParam().variant};
};

TEST_P(SessionLayout, QuerySessionsListsEverySessionInOrder) {
    const Layout& l = GetParam();
    // Leaves room for 26 entries, 416 bytes for Pcm and 312 for Non, so the buffer is not the
    // limit here.
    auto r = client_.Call(10, "", 26 * l.entry);
    ASSERT_EQ(r.rc, 0u);
    // On return the length is the number of sessions, not a number of bytes.
    ASSERT_EQ(r.length, 4u);  // E is hidden
    ASSERT_EQ(r.data.size(), 4 * l.entry);
    const std::string names[] = {"HOSTA   ", "PRINTER1", "BIG     ", "AS400   "};
    const char letters[] = {'A', 'B', 'C', 'F'};
    const char types[] = {'H', 'P', 'H', 'H'};
    // The size is rows times columns: 24 x 80 is 1920 and 27 x 132 is 3564. The 0 for the printer
    // marks a value that the loop does not compare.
    const uint16_t sizes[] = {1920, 0, 3564, 1920};
    for (size_t i = 0; i < 4; ++i) {
        const std::string e = r.data.substr(i * l.entry, l.entry);
        EXPECT_EQ(e[0], letters[i]);
        EXPECT_EQ(e.substr(l.longName, 8), names[i]);
        EXPECT_EQ(e[l.type], types[i]);
        if (sizes[i] != 0) {
            EXPECT_EQ(Word(e, l.size), sizes[i]);
        }
    }
}

TEST_P(SessionLayout, QuerySessionsWithTooSmallBufferGivesTwoAndTheCount) {
    // Room for three entries when four sessions are visible. No partial list comes back, but the
    // length still tells the caller how many entries to make room for.
    auto r = client_.Call(10, "", GetParam().entry * 3);
    EXPECT_EQ(r.rc, 2u);
    EXPECT_EQ(r.length, 4u);
    EXPECT_TRUE(r.data.empty());
}

TEST_P(SessionLayout, QuerySessionStatusGivesTypeRowsAndColumns) {
    const Layout& l = GetParam();
    struct Case {
        char letter;
        char type;
        uint16_t rows, cols;
    };
    // Session F is listed as type H by Query Sessions but reports F here because of its 5250
    // model, and B reports the E of its status line. Neither F nor B states a size in the
    // scenario, so they also check the default of 24 x 80.
    for (Case c : {Case{'A', 'D', 24, 80}, Case{'C', 'D', 27, 132}, Case{'F', 'F', 24, 80},
                   Case{'B', 'E', 24, 80}}) {
        auto r = client_.Call(22, std::string(1, c.letter), l.status);
        ASSERT_EQ(r.rc, 0u) << c.letter;
        ASSERT_EQ(r.data.size(), l.status);
        EXPECT_EQ(r.data[0], c.letter);
        EXPECT_EQ(r.data[l.sType], c.type) << c.letter;
        EXPECT_EQ(Word(r.data, l.rows), c.rows) << c.letter;
        EXPECT_EQ(Word(r.data, l.cols), c.cols) << c.letter;
    }
}

TEST_P(SessionLayout, QuerySessionStatusRefusesOtherLengthsAndUnknownSessions) {
    const Layout& l = GetParam();
    // The length must match the record exactly; one byte more is refused just like one byte less.
    EXPECT_EQ(client_.Call(22, "A", l.status - 1).rc, 2u);
    EXPECT_EQ(client_.Call(22, "A", l.status + 1).rc, 2u);
    EXPECT_EQ(client_.Call(22, "Q", l.status).rc, 1u);
    EXPECT_EQ(client_.Call(22, "E", l.status).rc, 1u);  // hidden
    // A blank letter asks for the session this client is connected to. It gives 1 before the
    // connect below and then answers for C.
    EXPECT_EQ(client_.Call(22, " ", l.status).rc, 1u);  // nothing connected
    ASSERT_EQ(client_.Call(1, "C", 1).rc, 0u);
    auto r = client_.Call(22, " ", l.status);
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(r.data[0], 'C');
}

TEST_P(SessionLayout, HostNotificationOptionIsReadAtTheVariantsOffset) {
    // The data ends right after the option byte, so it is five bytes long for Pcm and two for Non.
    const uint32_t at = GetParam().variant == Variant::Pcm ? 4 : 1;
    std::string data(at + 1, '\0');
    data[0] = 'A';
    data[at] = 'B';
    EXPECT_EQ(client_.Call(23, data, 16).rc, 0u);
    std::string wrong(5, '\0');  // the option at the other variant's offset
    wrong[0] = 'A';
    // The offset where this variant looks is left zero, so the call must give 2 even though the
    // letter is valid and a B is present.
    wrong[at == 4 ? 1 : 4] = 'B';
    EXPECT_EQ(client_.Call(23, wrong, 16).rc, 2u);
}

INSTANTIATE_TEST_SUITE_P(Variants, SessionLayout, ::testing::Values(kPcm, kNon), [](const auto& p) {
    return p.param.variant == Variant::Pcm ? "Pcm" : "Non";
});

// Checks behaviour on a Pcm client, which is why Pcm figures appear as plain numbers below: 16
// bytes for an entry, 416 for 26 entries and 20 for a status record.
class Sessions : public ::testing::Test {
protected:
    TestEnv env_;
    SimEmulator sim_{env_, kScenario};
    SimClient client_{env_.SocketPath(), Variant::Pcm};
};

TEST_F(Sessions, SetSessionParametersCountsTheValidWordsOfAnInvalidString) {
    auto ok = client_.Call(9, "ATTRB NORESET NWAIT", 19);
    EXPECT_EQ(ok.rc, 0u);
    // An accepted string leaves the length as it was passed; only a refused one turns it into the
    // count of valid words.
    EXPECT_EQ(ok.length, 19u);
    auto bad = client_.Call(9, "ATTRB TROFF NOCFGSIZE OLD OIA ", 30);
    EXPECT_EQ(bad.rc, 2u);
    // The three are ATTRB, TROFF and NOCFGSIZE.
    EXPECT_EQ(bad.length, 3u);                        // OLD and OIA are no options
    EXPECT_EQ(client_.Call(9, "TIMEOUT", 7).rc, 2u);  // only with its character
    EXPECT_EQ(client_.Call(9, "TIMEOUT=0 EOT=x KEY$ABCDEFGH", 28).rc, 0u);
    EXPECT_EQ(client_.Call(9, "", 0).rc, 2u);
    EXPECT_EQ(client_.Call(9, "attrb,nwait", 11).rc, 0u);  // case and commas
}

TEST_F(Sessions, ConnectAndDisconnectCodes) {
    struct Case {
        const char* name;
        char letter;
        uint32_t rc;
    };
    // The cases share one client and run in order, so c is connected while A still is. The
    // Disconnect after the loop gives 0, which shows that the three refused connects did not drop
    // the earlier connection.
    for (Case c : {Case{"host", 'A', 0}, Case{"lower case", 'c', 0}, Case{"not a host", 'B', 1},
                   Case{"unknown", 'Z', 1}, Case{"hidden", 'E', 1}}) {
        EXPECT_EQ(client_.Call(1, std::string(1, c.letter), 1).rc, c.rc) << c.name;
    }
    EXPECT_EQ(client_.Call(2, "", 0).rc, 0u);
    EXPECT_EQ(client_.Call(2, "", 0).rc, 1u);  // nothing connected any more
    EXPECT_EQ(client_.Call(4, "", 0).rc, 1u);  // Wait needs a connection
}

TEST_F(Sessions, ResetSystemDisconnectsAndForgetsParameters) {
    ASSERT_EQ(client_.Call(9, "ATTRB", 5).rc, 0u);
    ASSERT_EQ(client_.Call(1, "A", 1).rc, 0u);
    EXPECT_EQ(client_.Call(21, "", 0).rc, 0u);
    // No Disconnect was called, so the 1 shows that function 21 ended the connection itself.
    EXPECT_EQ(client_.Call(7, "", 0).rc, 1u);
}

TEST_F(Sessions, EachClientHasItsOwnConnectionAndParameters) {
    SimClient other(env_.SocketPath(), Variant::Non);
    ASSERT_EQ(client_.Call(1, "A", 1).rc, 0u);
    ASSERT_EQ(client_.Call(9, "ATTRB", 5).rc, 0u);
    EXPECT_EQ(other.Call(7, "", 0).rc, 1u);  // the other application is not connected
    ASSERT_EQ(other.Call(1, "C", 1).rc, 0u);
    // The blank letter picks each client's own session, and 20 and 18 are the status record sizes
    // of the two variants.
    EXPECT_EQ(client_.Call(22, " ", 20).data[0], 'A');
    EXPECT_EQ(other.Call(22, " ", 18).data[0], 'C');
    // Replaces screen s with one that starts with a field, so its first cell is an attribute. Both
    // sessions are then put on the new screen.
    sim_.Load("screen s\n|[X]\nend\n");
    sim_.SetScreen('A', "s");
    sim_.SetScreen('C', "s");
    // The cast is needed because a signed char would hold 0xC0 as a negative number and never
    // equal 192.
    EXPECT_EQ(static_cast<uint8_t>(client_.Call(5, "", 1920).data[0]),
              0xC0);                                  // ATTRB: attribute byte
    EXPECT_EQ(other.Call(5, "", 3564).data[0], ' ');  // NOATTRB: blank
}

TEST_F(Sessions, HiddenSessionAppearsOnShow) {
    EXPECT_EQ(client_.Call(10, "", 416).length, 4u);
    sim_.ShowSession('E');
    auto r = client_.Call(10, "", 416);
    EXPECT_EQ(r.length, 5u);
    // Four entries of 16 bytes come first, so byte 64 is the letter of the fifth.
    EXPECT_EQ(r.data[64], 'E');
    EXPECT_EQ(client_.Call(1, "E", 1).rc, 0u);
}

TEST_F(Sessions, SessionAppearsAfterTheGivenNumberOfRequests) {
    sim_.Load("session G\n  appear after 3\n  screen s\nend\n");
    EXPECT_EQ(client_.Call(10, "", 416).length, 4u);  // request 1
    EXPECT_EQ(client_.Call(10, "", 416).length, 4u);  // request 2
    // The reset serves as request 3, so G is listed by the call after it.
    client_.Call(21, "", 0);
    EXPECT_EQ(client_.Call(10, "", 416).length, 5u);
}

TEST_F(Sessions, LogRecordsParametersAndDataInAndOut) {
    // The stated length is 4 but only one byte is sent, so the log must keep the length and the
    // data apart.
    client_.Call(1, "A", 4);
    client_.Call(22, "A", 20, 7);
    auto log = sim_.Requests();
    // The harness has already sent its ping commands by now, so a size of two also shows that
    // control commands are not logged.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].function, 1u);
    EXPECT_EQ(log[0].lengthIn, 4u);
    EXPECT_EQ(log[0].dataIn, "A");
    EXPECT_EQ(log[0].rcOut, 0u);
    EXPECT_EQ(log[1].rcIn, 7u);
    EXPECT_EQ(log[1].dataOut.size(), 20u);
    EXPECT_EQ(log[1].dataOut.substr(4, 5), "HOSTA");
    EXPECT_EQ(log[0].connection, log[1].connection);
    EXPECT_EQ(log[0].pid, static_cast<uint32_t>(::getpid()));
    EXPECT_LT(log[0].seq, log[1].seq);
    EXPECT_FALSE(log[0].injected);
    sim_.ClearLog();
    EXPECT_TRUE(sim_.Requests().empty());
    client_.Call(2, "", 0);
    // The overload with a number keeps only that function's entries; the log was cleared, so the
    // earlier connect is gone.
    EXPECT_EQ(sim_.Requests(2).size(), 1u);
    EXPECT_TRUE(sim_.Requests(1).empty());
}

TEST_F(Sessions, InjectedFaultAnswersTheNthCallOnly) {
    // Function 22 is to fail on its second call with code 9. The failed call returns no data but
    // still appears in the log, marked as injected.
    sim_.FailCall(22, 2, 9);
    EXPECT_EQ(client_.Call(22, "A", 20).rc, 0u);
    auto failed = client_.Call(22, "A", 20);
    EXPECT_EQ(failed.rc, 9u);
    EXPECT_TRUE(failed.data.empty());
    EXPECT_EQ(client_.Call(22, "A", 20).rc, 0u);
    auto log = sim_.Requests(22);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_FALSE(log[0].injected);
    EXPECT_TRUE(log[1].injected);
    EXPECT_EQ(log[1].rcOut, 9u);
}

TEST_F(Sessions, InjectedFaultWithCountAndForever) {
    // Two failures starting with the first call, so the third connect is really carried out.
    sim_.FailCall(1, 1, 11, 2);
    EXPECT_EQ(client_.Call(1, "A", 1).rc, 11u);
    EXPECT_EQ(client_.Call(1, "A", 1).rc, 11u);
    EXPECT_EQ(client_.Call(1, "A", 1).rc, 0u);
    // A count of 0 keeps the fault in place without end.
    sim_.FailCall(21, 1, 1, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client_.Call(21, "", 0).rc, 1u);
    // The connection from the third connect is still there, which shows that an injected answer
    // replaces the function's work: a real reset would have disconnected and made this give 1.
    EXPECT_EQ(client_.Call(2, "", 0).rc, 0u);  // other functions untouched
}

// Reserve keeps the user's keystrokes out of the session until Release
// (or Disconnect); both need a connected session.
TEST_F(Sessions, ReserveKeepsTheUserOutUntilRelease) {
    EXPECT_EQ(client_.Call(11, "", 0).rc, 1u);
    ASSERT_EQ(client_.Call(1, "A", 1).rc, 0u);
    EXPECT_EQ(client_.Call(11, "", 0).rc, 0u);
    sim_.TypeKeys('A', "X");
    EXPECT_EQ(sim_.ScreenText('A').substr(0, 5), "HELLO");
    EXPECT_EQ(client_.Call(12, "", 0).rc, 0u);
    // The result is XELLO and not XXLLO, so the key typed during the Reserve was dropped, not held
    // back until Release.
    sim_.TypeKeys('A', "X");
    EXPECT_EQ(sim_.ScreenText('A').substr(0, 5), "XELLO");
    ASSERT_EQ(client_.Call(11, "", 0).rc, 0u);
    ASSERT_EQ(client_.Call(2, "", 0).rc, 0u);
    // The cursor stayed behind the X, so the Y lands in the second column.
    sim_.TypeKeys('A', "Y");
    EXPECT_EQ(sim_.ScreenText('A').substr(0, 5), "XYLLO") << "Disconnect ends the Reserve";
    EXPECT_EQ(client_.Call(12, "", 0).rc, 1u);
}

TEST_F(Sessions, UnknownFunctionIsNotSupported) { EXPECT_EQ(client_.Call(999, "", 0).rc, 10u); }

// The emulator process ends on a scenario it cannot use, and the harness puts that process's
// output into the exception, so the name of the missing screen must appear in what().
TEST(SimEmulatorStart, BadScenarioThrowsWithTheMessage) {
    TestEnv env;
    try {
        SimEmulator sim(env, "session A\n  size 24x80\n  screen nowhere\nend\n");
        FAIL() << "started";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("nowhere"), std::string::npos) << e.what();
    }
}

struct BadScenario {
    // Becomes part of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* text;
    const char* message;  // part of the error tezsim reports
};

// Has no emulator member because construction is the step under test.
class SimEmulatorRefuses : public ::testing::TestWithParam<BadScenario> {};

TEST_P(SimEmulatorRefuses, BadScenario) {
    TestEnv env;
    try {
        SimEmulator sim(env, GetParam().text);
        FAIL() << "started";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimEmulatorRefuses,
    ::testing::Values(
        BadScenario{"RowTooLong", "session A\n  size 2x4\n  screen s\nend\nscreen s\n|ABCDE\nend\n",
                    "longer than 4"},
        BadScenario{"TooManyRows",
                    "session A\n  size 1x80\n  screen s\nend\nscreen s\n|A\n|B\nend\n",
                    "more than 1 rows"},
        BadScenario{"UnknownNextScreen",
                    "session A\n  screen s\nend\nscreen s\n  on @E -> t\nend\n", "no screen \"t\""},
        BadScenario{"BadRule", "screen s\n  on @E if field x = \"A\" -> s\nend\n",
                    "line 2: bad rule"},
        BadScenario{"LongName", "session A\n  name NINECHARS\nend\n", "line 2"},
        BadScenario{"BadSize", "session A\n  size 24by80\nend\n", "line 2"},
        BadScenario{"BadEscape", "session A\n  screen s\nend\nscreen s\n|\\xZZ\nend\n",
                    "bad escape"},
        BadScenario{"UnclosedBlock", "session A\n", "missing end"},
        BadScenario{"UnknownLaterScreen",
                    "session A\n  screen s\nend\nscreen s\n  after 5 -> t\nend\n",
                    "no screen \"t\""},
        BadScenario{"BadLaterScreen", "screen s\n  after soon -> t\nend\n", "line 2"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SimEmulatorClients, ProcessesShareTheEmulatorEachWithItsOwnConnection) {
    TestEnv env;
    SimEmulator sim(env, kScenario);
    SimClient parent(env.SocketPath(), Variant::Pcm);
    ASSERT_EQ(parent.Call(1, "A", 1).rc, 0u);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit. Returning would run the destructors of its copies, which
    // would tell the shared emulator to quit and delete the parent's directory.
    if (child == 0) {
        // No socket path is passed here; the child inherits the environment variables that TestEnv
        // set before the fork.
        teztest::HllapiLibrary lib(Variant::Non);
        char data[4] = {'C', 0, 0, 0};
        uint32_t length = 1, rc = 0;
        lib.Call(1, data, length, rc);
        ::_exit(rc == 0 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A wait status of 0 means a normal exit with code 0, so a child ended by a signal fails here
    // too.
    EXPECT_EQ(status, 0);
    auto connects = sim.Requests(1);
    // The parent's connect was answered before the fork, so it is entry 0 and the child's is entry
    // 1.
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_NE(connects[0].connection, connects[1].connection);
    EXPECT_EQ(connects[1].pid, static_cast<uint32_t>(child));
    EXPECT_EQ(parent.Call(22, " ", 20).data[0], 'A');  // the child's connect changed nothing here
}

TEST(SimEmulatorStart, DemoScenarioLoads) {
    TestEnv env;
    std::ifstream in(SimEmulator::DemoScenarioPath());
    std::stringstream text;
    text << in.rdbuf();
    SimEmulator sim(env, text.str());
    // Reading one state back shows that the scenario was accepted and that session A stands on its
    // logon screen.
    EXPECT_EQ(sim.State('A'), "screen logon keyboard free cursor 581");
}

}  // namespace

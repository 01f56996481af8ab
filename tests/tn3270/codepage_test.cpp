// tezhost's EBCDIC code pages, held against the x3270 family's: for every
// page tezhost speaks, s3270 with the same host code page shows the
// scenario's national characters as the scenario has them, and what it
// types reaches the scenario's rule as the same letters.  A character the
// page cannot carry arrives as '?'.  Skips without s3270.
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codepage.h"
#include "host_harness.h"
#include "sim_harness.h"
#include "sysio.h"
#include "tn3270.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace sysio = tezsim::sysio;

// The letters and signs that sit at national positions in one page or
// another (each page moves some of them), as the screen shows them and
// as the terminal types them.  ı is in the screens' code page 850 and in
// none of the EBCDIC pages; ¤ is in all but the euro pages.
constexpr const char* kShown = "ÄÖÜäöüß§ÅÆØåæø éèàçùì ñÑ£¢°µ¨¬¦ @#$!~`^[]{}|\\";
constexpr const char* kTyped = "ÄÖÜäöüß§ÅÆØåæøéèàçùìñÑ£¢@#$!~[]{}|^`";

// What tezhost serves: the signs, the substitutes, a field for the
// terminal to type into; "RECEIVED" when the typed text arrived whole.
std::string Scenario(bool euro) {
    return std::string(
               "session A\n  screen signs\n  lock 20\nend\n"
               "screen signs\n  on @E if field 1 = \"") +
           kTyped + (euro ? "?" : "¤") +
           "\" -> received\n  on @E -> signs\n"
           "|ÄÖÜäöüß§ÅÆØåæø éèàçùì ñÑ£¢°µ¨¬¦ @#$!~`\\^\\[\\]\\{\\}\\|\\\\\n"
           "|SUB ı¤\n"
           "|IN [                                        ]\n"
           "end\n"
           "screen received\n|RECEIVED\nend\n";
}

// Runs s3270 (UTF-8 on its side) with `script`; the "data:" lines it
// printed, their trailing blanks dropped.
std::vector<std::string> RunS3270(const std::string& program, const std::string& codepage,
                                  const std::string& script, std::string& all) {
    std::string error;
    sysio::Child s3270 =
        sysio::Spawn({program, "-utf8", "-model", "3278-2", "-codepage", codepage}, error);
    if (s3270.pid <= 0) {
        all = error;
        return {};
    }
    sysio::WriteAll(s3270.in, script, 5000);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        std::string more;
        if (sysio::ReadSome(s3270.out, more, 200) == sysio::ReadResult::Closed) break;
        all += more;
    }
    sysio::Stop(s3270);
    std::vector<std::string> data;
    for (size_t at = all.find("data: "); at != std::string::npos; at = all.find("data: ", at + 1)) {
        std::string line = all.substr(at + 6, all.find('\n', at) - at - 6);
        line.erase(line.find_last_not_of(' ') + 1);
        data.push_back(line);
    }
    return data;
}

// Every page, served by tezhost and read and typed by s3270 with the
// same page.
TEST(CodePages, SameTextInTezhostAndS3270) {
    const std::string program = sysio::FindProgram("s3270");
    if (program.empty()) GTEST_SKIP() << "s3270 is not installed (Debian package s3270)";
    const std::vector<int> pages = {37,   273,  277,  278,  280,  284,  285,  297,  500,
                                    1140, 1141, 1142, 1143, 1144, 1145, 1146, 1147, 1148};
    for (int number : pages) {
        SCOPED_TRACE("code page " + std::to_string(number));
        const bool euro = number >= 1140;
        teztest::TestEnv env;
        teztest::TezHost host(env, Scenario(euro), {"--codepage", std::to_string(number)});
        const std::string script = "Connect(" + host.Address() +
                                   ")\nWait(5,InputField)\nAscii(0,0,80)\nAscii(1,0,80)\n"
                                   "MoveCursor(2,4)\nString(\"" +
                                   kTyped + (euro ? "€" : "¤") +
                                   "\")\nEnter()\nWait(5,Unlock)\nAscii(0,0,8)\nQuit()\n";
        std::string all;
        const std::vector<std::string> data =
            RunS3270(program, "cp" + std::string(number < 100 ? "0" : "") + std::to_string(number),
                     script, all);
        const std::vector<std::string> expected = {kShown, euro ? "SUB ??" : "SUB ?¤", "RECEIVED"};
        EXPECT_EQ(data, expected) << all;
    }
}

// The tables themselves: each page places every character once, the
// screens' characters go out and come back unchanged where the page has
// them, and known national positions are where the published charts have
// them.
TEST(CodePages, TablesRoundTripAndNationalPositions) {
    for (const char* name : {"037", "273", "277", "278", "280", "284", "285", "297", "500", "1140",
                             "1141", "1142", "1143", "1144", "1145", "1146", "1147", "1148"}) {
        SCOPED_TRACE(name);
        const tezsim::EbcdicPage* page = tezsim::FindEbcdicPage(name);
        ASSERT_NE(page, nullptr);
        for (int e = 0x40; e < 256; ++e) {
            const uint16_t u = page->unicode[e];
            if (u != 0) {
                EXPECT_EQ(tezsim::UnicodeToEbcdic(*page, u), e) << "twice: " << e;
            }
        }
        for (int ps = 1; ps < 256; ++ps) {
            const uint8_t e = tezhost::PsToEbcdic(static_cast<uint8_t>(ps), *page);
            if (e != 0x6F || ps == '?') {
                EXPECT_EQ(tezhost::EbcdicToPs(e, *page), ps) << "byte " << ps;
            } else {
                EXPECT_FALSE(
                    tezsim::HostCarries(std::string("cp") + name, static_cast<uint8_t>(ps)))
                    << "byte " << ps << " went out as '?' but counts as carried";
            }
        }
    }
    struct Known {
        const char* page;
        uint8_t ebcdic;
        uint16_t unicode;
    };
    const Known known[] = {
        {"037", 0x4A, 0xA2},    {"037", 0x9F, 0xA4},    {"273", 0x4A, 0xC4},
        {"273", 0xA1, 0xDF},    {"277", 0x7B, 0xC6},    {"278", 0x7B, 0xC4},
        {"280", 0xC0, 0xE0},    {"284", 0x7B, 0xD1},    {"285", 0x5B, 0xA3},
        {"297", 0x7C, 0xE0},    {"500", 0x4A, 0x5B},    {"1140", 0x9F, 0x20AC},
        {"1142", 0x5A, 0x20AC}, {"1143", 0x5A, 0x20AC}, {"1148", 0x9F, 0x20AC},
        {"278", 0xE0, 0x5C},    {"1143", 0xE0, 0xC9},   {"1143", 0x71, 0x5C},
    };
    for (const Known& k : known)
        EXPECT_EQ(tezsim::FindEbcdicPage(k.page)->unicode[k.ebcdic], k.unicode)
            << k.page << " " << static_cast<int>(k.ebcdic);
    EXPECT_EQ(tezsim::FindEbcdicPage("cp1141"), tezsim::FindEbcdicPage("1141"));
    EXPECT_EQ(tezsim::FindEbcdicPage("37"), &tezsim::Cp037());
    for (const char* bad : {"", "cp", "1149", "037x", "cp-37", "9999999"})
        EXPECT_EQ(tezsim::FindEbcdicPage(bad), nullptr) << bad;
    teztest::TestEnv env;
    EXPECT_THROW(teztest::TezHost(env, Scenario(false), {"--codepage", "1149"}), std::runtime_error)
        << "tezhost serves no page it does not know";
}

}  // namespace

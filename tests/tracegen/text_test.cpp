// The report's dated heading and hex dump layout, for values a trace file
// cannot easily be made to show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text.h"

namespace {

// The braces in a case fill PlatTime in its own order: year, month, day, hour, minute, second, a
// seventh field that the heading does not show, and the day of the week counted from 0 for Sunday.
struct DateCase {
    PlatTime time;
    const char* expected;
};

class DatedHeading : public ::testing::TestWithParam<DateCase> {};

TEST_P(DatedHeading, UsesATwelveHourClockPaddedWithBlanks) {
    EXPECT_EQ(teztrc::DatedHeading(GetParam().time), GetParam().expected);
}

// Hours above 12 lose 12, so 15 shows as 3 and 23 as 11, while 0 and 12 stay as they are and
// nothing tells morning from afternoon. The day is padded with a zero; hour, minute and second
// with a blank.
INSTANTIATE_TEST_SUITE_P(
    Times, DatedHeading,
    ::testing::Values(DateCase{{2024, 3, 5, 15, 4, 9, 0, 2},
                               "Trace Output dated: Tue Mar 05, 2024 at  3: 4: 9\n"},
                      DateCase{{1999, 1, 1, 0, 0, 0, 0, 5},
                               "Trace Output dated: Fri Jan 01, 1999 at  0: 0: 0\n"},
                      DateCase{{2030, 12, 31, 12, 30, 59, 999, 2},
                               "Trace Output dated: Tue Dec 31, 2030 at 12:30:59\n"},
                      DateCase{{2026, 7, 19, 13, 10, 10, 0, 0},
                               "Trace Output dated: Sun Jul 19, 2026 at  1:10:10\n"},
                      DateCase{{2026, 6, 20, 23, 59, 5, 0, 6},
                               "Trace Output dated: Sat Jun 20, 2026 at 11:59: 5\n"}));

std::vector<uint8_t> Bytes(std::size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

TEST(HexDump, OffsetStartsAgainAfterE0) {
    const std::string dump = teztrc::HexDump(Bytes(256, 0));
    // A full line is 6 characters of offset, 47 of hex, 3 blanks, 16 of text and a line end, so
    // line n starts at n * 73.
    ASSERT_EQ(dump.size(), 16u * 73u);
    for (std::size_t line = 0; line < 16; ++line) {
        const std::string offset = dump.substr(line * 73, 6);
        const char* expected[] = {
            ":00:  ", ":10:  ", ":20:  ", ":30:  ", ":40:  ", ":50:  ", ":60:  ", ":70:  ",
            ":80:  ", ":90:  ", ":a0:  ", ":b0:  ", ":c0:  ", ":d0:  ", ":e0:  ", ":00:  "};
        EXPECT_EQ(offset, expected[line]) << line;
        EXPECT_EQ(dump[line * 73 + 72], '\n') << line;
    }
    EXPECT_EQ(dump.substr(15 * 73, 73),
              ":00:  f0 f1 f2 f3 f4 f5 f6 f7-f8 f9 fa fb fc fd fe ff   "
              "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF\n");
}

TEST(HexDump, BytesBelowBlankShowAsDotsOthersAsThemselves) {
    const std::vector<uint8_t> bytes = {0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80};
    // Six bytes end the hex after 23 characters and the text starts after 56, hence 33 blanks; 10
    // more fill the text to 16.
    EXPECT_EQ(teztrc::HexDump(bytes), ":00:  00 1f 20 7e 7f 80" + std::string(33, ' ') +
                                          ".. ~\x7F\x80" + std::string(10, ' ') + "\n");
}

TEST(HexDump, NothingForNoBytes) { EXPECT_EQ(teztrc::HexDump({}), ""); }

}  // namespace

// Message boxes: the test capture and the sinks.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.h"
#include "internal/platform_hooks.h"
#include "tez/platform.h"

namespace {

struct Box {
    std::string text, caption;
    uint32_t style;
};

void Record(void* context, const char* text, const char* caption, uint32_t style) {
    static_cast<std::vector<Box>*>(context)->push_back({text, caption, style});
}

TEST(PlatMsgBoxCapture, ReceivesEveryBoxUntilEnded) {
    setenv("TEZ_MSGBOX", "stderr", 1);
    std::vector<Box> boxes;
    PlatSetMsgBoxCapture(Record, &boxes);
    EXPECT_EQ(PlatMessageBox("Api entry point missing.\r\nSecond line", "TEZ ERROR - 101",
                             PLAT_MB_ICONSTOP),
              PLAT_IDOK);
    EXPECT_EQ(PlatMessageBox(nullptr, nullptr, PLAT_MB_OK), PLAT_IDOK);
    PlatSetMsgBoxCapture(nullptr, nullptr);
    setenv("TEZ_MSGBOX", "none", 1);
    PlatMessageBox("not captured", "x", 0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Api entry point missing.\r\nSecond line");
    EXPECT_EQ(boxes[0].caption, "TEZ ERROR - 101");
    EXPECT_EQ(boxes[0].style, PLAT_MB_ICONSTOP);
    EXPECT_EQ(boxes[1].text, "");
    EXPECT_EQ(boxes[1].caption, "Error");
}

// What a box writes to standard error under a given TEZ_MSGBOX.
std::string StderrOf(const char* sink, const char* text, const char* caption) {
    teztest::TempDir dir;
    const std::string out = dir.File("stderr");
    if (sink == nullptr) {
        unsetenv("TEZ_MSGBOX");
    } else {
        setenv("TEZ_MSGBOX", sink, 1);
    }
    const int saved = dup(2);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    PlatMessageBox(text, caption, PLAT_MB_ICONINFORMATION);
    dup2(saved, 2);
    close(saved);
    return teztest::ReadText(out);
}

struct SinkCase {
    const char* sink;
    const char* expected;
};

void PrintTo(const SinkCase& c, std::ostream* os) { *os << (c.sink ? c.sink : "(unset)"); }

class PlatMsgBoxSink : public ::testing::TestWithParam<SinkCase> {};

TEST_P(PlatMsgBoxSink, WritesOneLineOrNothing) {
    EXPECT_EQ(StderrOf(GetParam().sink, "first\r\nsecond\nthird", "TEZ32: wOpenHandle function"),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sinks, PlatMsgBoxSink,
    ::testing::Values(SinkCase{nullptr, "TEZ32: wOpenHandle function: first second third\n"},
                      SinkCase{"stderr", "TEZ32: wOpenHandle function: first second third\n"},
                      SinkCase{"STDERR", "TEZ32: wOpenHandle function: first second third\n"},
                      SinkCase{"none", ""}, SinkCase{"None", ""}, SinkCase{"syslog", ""}));

}  // namespace

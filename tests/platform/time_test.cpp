// Clocks and the process id.
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include <gtest/gtest.h>

#include "tez/platform.h"

namespace {

TEST(PlatTime, TickCountAdvancesAcrossASleep) {
    const uint32_t before = PlatTickCount();
    PlatSleep(30);
    const uint32_t elapsed = PlatTickCount() - before;  // unsigned: right across a wrap
    EXPECT_GE(elapsed, 30u);
}

TEST(PlatTime, CoarseTickCountIsTheSameClockAtLessResolution) {
    // Behind the precise count by at most the timer's resolution, never
    // ahead of it, and advancing across a sleep as it does.
    for (int i = 0; i < 100; ++i) {
        const uint32_t coarse = PlatTickCountCoarse();
        const uint32_t precise = PlatTickCount();
        EXPECT_LE(precise - coarse, 20u) << "coarse " << coarse << ", precise " << precise;
    }
    const uint32_t before = PlatTickCountCoarse();
    PlatSleep(30);
    EXPECT_GE(PlatTickCountCoarse() - before, 20u);
}

TEST(PlatTime, ProcessIdIsTheSystemOne) {
    EXPECT_EQ(PlatProcessId(), static_cast<uint32_t>(getpid()));
}

// The id is kept, so a forked child must not see its parent's.
TEST(PlatTime, ForkedChildHasItsOwnProcessId) {
    const uint32_t parent = PlatProcessId();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const uint32_t seen = PlatProcessId();
        const bool right = seen == static_cast<uint32_t>(getpid()) && seen != parent;
        _exit(right ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(PlatProcessId(), parent);
}

TEST(PlatTime, LocalTimeIsBrokenDownAsTheOriginal) {
    PlatTime now{};
    const time_t before = time(nullptr);
    PlatLocalTime(&now);
    struct tm t {};
    localtime_r(&before, &t);
    EXPECT_EQ(now.year, t.tm_year + 1900);
    EXPECT_EQ(now.month, t.tm_mon + 1);  // January is 1
    EXPECT_EQ(now.day, t.tm_mday);
    EXPECT_EQ(now.dayOfWeek, t.tm_wday);  // Sunday is 0
    EXPECT_LT(now.milliseconds, 1000);
    EXPECT_LT(now.hour, 24);
}

}  // namespace

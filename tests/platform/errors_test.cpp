// Error codes and their system message texts.
#include <cstdlib>
#include <cstring>
#include <string>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include "tez/platform.h"

namespace {

// Pairs a code with the exact text expected for it. The text includes the closing "\r\n", so both
// the comparison and the length check count those two characters.
struct TextCase {
    uint32_t code;
    const char* text;
};

// Found by GoogleTest through argument-dependent lookup, so a failing case is reported by its code
// rather than as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << "code " << c.code; }

class PlatErrorTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(PlatErrorTexts, IsTheOriginalSystemText) {
    char buffer[256];
    // The result is the text's length without the terminator: "Access is denied.\r\n" gives 19.
    const uint32_t n = PlatErrorText(GetParam().code, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, GetParam().text);
    EXPECT_EQ(n, std::strlen(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PlatErrorTexts,
    ::testing::Values(
        TextCase{PLAT_ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        TextCase{PLAT_ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
        TextCase{PLAT_ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        TextCase{
            PLAT_ERROR_SHARING_VIOLATION,
            "The process cannot access the file because it is being used by another process.\r\n"},
        TextCase{PLAT_ERROR_FILE_EXISTS, "The file exists.\r\n"},
        TextCase{PLAT_ERROR_MORE_DATA, "More data is available.\r\n"},
        TextCase{PLAT_ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
        TextCase{PLAT_ERROR_SUCCESS, "The operation completed successfully.\r\n"}));

TEST(PlatErrorTextBuffer, IsCutToFitAndAlwaysTerminated) {
    char buffer[8];
    // Filling the buffer first means the terminator has to come from the call. Of the 8 bytes, 7
    // take text and the last takes the terminator, which leaves "Access ".
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(PlatErrorText(PLAT_ERROR_ACCESS_DENIED, buffer, sizeof buffer), 7u);
    EXPECT_STREQ(buffer, "Access ");
    // A size of 0 has no room even for a terminator, so nothing counts as written, and a null
    // buffer gives the same result whatever size is claimed.
    EXPECT_EQ(PlatErrorText(PLAT_ERROR_ACCESS_DENIED, buffer, 0), 0u);
    EXPECT_EQ(PlatErrorText(PLAT_ERROR_ACCESS_DENIED, nullptr, 10), 0u);
}

TEST(PlatErrorTextBuffer, UnknownCodeGivesEmptyText) {
    // Starts non-empty, so the empty string checked below must have been written by the call.
    char buffer[16] = "junk";
    EXPECT_EQ(PlatErrorText(99999u, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
}

TEST(PlatLastError, BelongsToTheCallingThread) {
    PlatSetLastError(PLAT_ERROR_ACCESS_DENIED);
    uint32_t seenByOther = 1;
    // Joined at once, so the captured variable outlives the thread and is read only after the
    // thread has finished with it.
    std::thread([&] {
        seenByOther = PlatLastError();
        PlatSetLastError(PLAT_ERROR_SHARING_VIOLATION);
    }).join();
    EXPECT_EQ(seenByOther, PLAT_ERROR_SUCCESS);
    // The other thread has stored a different code by now, which would show here if the value were
    // shared.
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_ACCESS_DENIED);
}

TEST(PlatLastError, IsSetByAFailingCall) {
    // Points the registry at a file in a missing directory, so the read must fail. The variable
    // stays set for the rest of the process.
    setenv("TEZ_REGISTRY", "/nonexistent-dir-tez/registry.reg", 1);
    // Cleared first, so the code found below can only come from the failing call, which both
    // returns it and records it.
    PlatSetLastError(0);
    uint32_t size = 16;
    char buffer[16];
    EXPECT_EQ(PlatRegRead("SOFTWARE", "x", buffer, &size), PLAT_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_FILE_NOT_FOUND);
}

}  // namespace

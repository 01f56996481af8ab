// The CS2 prefix calls: setting and resetting a session's prefix, what the
// refresh then records, and the literal search over a field table in a
// movable memory block.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"

namespace {

// Row 2: a protected field of 12 positions at 81 (data from 82), then an
// input field of 4 at 94 (data from 95), then a protected field at 99.
constexpr const char* kScreens = R"(
screen answer
|
|]ABCXYZ123   [abc2]
end
screen blank
|
|]ABCXYZ123   [    ]
end
screen marker
|
|]ABCDFSDF2   [ABC7]
end
screen nomarker
|
|]ABCXYZ123   [ABC7]
end
)";

class Cs2Calls : public teztest::ScreenTest {
protected:
    std::string Screens() const override { return kScreens; }
    std::string FirstScreen() const override { return "answer"; }

    // The host shows the screen and the next call reloads the cache.
    void Reload(const std::string& screen) {
        Sim().SetScreen('A', screen);
        ASSERT_EQ(TEZ_PsUpdate(handle_, 1), 1);
        ASSERT_EQ(UpdatePSifNecessary(record_), TEZ_OK);
    }
};

struct LiteralCase {
    const char* screen;
    int16_t result;
    uint16_t answerPos;
};

void PrintTo(const LiteralCase& c, std::ostream* os) { *os << c.screen; }

class Cs2Screens : public Cs2Calls, public ::testing::WithParamInterface<LiteralCase> {};

// What the refresh records after TEZ_SetCS2Prefix, and what the search
// over the block of TEZ_PsGetMap finds, agree.
TEST_P(Cs2Screens, RefreshAndBlockSearchFindTheLiteral) {
    const LiteralCase& c = GetParam();
    EXPECT_EQ(+record_->Cs2Enabled, 0);
    ASSERT_EQ(TEZ_SetCS2Prefix(handle_, "ABC"), TEZ_OK);
    EXPECT_EQ(+record_->Cs2Enabled, 1);
    EXPECT_STREQ(record_->Cs2Prefix, "ABC");
    EXPECT_EQ(+record_->Cs2PrefixLength, 3);
    Reload(c.screen);
    const bool found = c.result == TEZ_OK;
    EXPECT_EQ(+record_->Cs2LiteralLength, found ? 12 : 0);
    EXPECT_EQ(+record_->Cs2LiteralPosition, found ? 82 : 0);
    EXPECT_EQ(+record_->Cs2LiteralField, c.answerPos);

    uint16_t count = 0;
    uint32_t block = 0;
    ASSERT_EQ(TEZ_PsGetMap(handle_, &count, &block), TEZ_OK);
    Cs2Result result{};
    EXPECT_EQ(
        TEZ_FindCS2Literal(record_->PsBuffer, record_->PsLength, block, count, "abc", &result),
        c.result);
    if (found) {
        EXPECT_EQ(result.Cs2Pos, 82);
        EXPECT_EQ(result.Cs2Row, 2);
        EXPECT_EQ(result.Cs2Col, 2);
        EXPECT_EQ(result.Cs2Len, 12);
        EXPECT_EQ(result.Cs2AnswerPos, c.answerPos);
    }
    // The block was unlocked again.
    EXPECT_NE(PlatMemLock(block), nullptr);
    EXPECT_EQ(PlatMemUnlock(block), 0);
    PlatMemFree(block);
}

INSTANTIATE_TEST_SUITE_P(Screens, Cs2Screens,
                         ::testing::Values(LiteralCase{"answer", TEZ_OK, 95},
                                           LiteralCase{"blank", TEZ_OK, 95},
                                           LiteralCase{"marker", TEZ_OK, 0},
                                           LiteralCase{"nomarker", TEZ_NOT_FOUND, 0}),
                         [](const auto& p) { return std::string(p.param.screen); });

TEST_F(Cs2Calls, ResetClearsThePrefixAndTheNextRefreshFindsNothing) {
    ASSERT_EQ(TEZ_SetCS2Prefix(handle_, "ABC"), TEZ_OK);
    Reload("answer");
    ASSERT_EQ(+record_->Cs2LiteralLength, 12);
    ASSERT_EQ(TEZ_ReSetCS2(handle_), TEZ_OK);
    EXPECT_STREQ(record_->Cs2Prefix, "");
    EXPECT_EQ(+record_->Cs2PrefixLength, 0);
    EXPECT_EQ(+record_->Cs2Enabled, 1);
    Reload("blank");
    EXPECT_EQ(+record_->Cs2LiteralLength, 0);
    EXPECT_EQ(+record_->Cs2LiteralPosition, 0);
    EXPECT_EQ(+record_->Cs2LiteralField, 0);
}

TEST_F(Cs2Calls, PrefixOfNineCharactersIsRefusedBeforeTheGate) {
    EXPECT_EQ(TEZ_SetCS2Prefix(0, "ABCDEFGHI"), TEZ_ERR_CS2_PREFIX);
    EXPECT_EQ(TEZ_SetCS2Prefix(handle_, "ABCDEFGHI"), TEZ_ERR_CS2_PREFIX);
    EXPECT_EQ(TEZ_SetCS2Prefix(handle_, nullptr), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_TRUE(Sim().Requests().empty());
    EXPECT_EQ(+record_->Cs2Enabled, 0);
    EXPECT_EQ(TEZ_SetCS2Prefix(0, "ABCDEFGH"), TEZ_ERR_BAD_HANDLE);
    EXPECT_EQ(TEZ_ReSetCS2(0), TEZ_ERR_BAD_HANDLE);
    EXPECT_EQ(TEZ_SetCS2Prefix(handle_, "ABCDEFGH"), TEZ_OK);
    EXPECT_EQ(+record_->Cs2PrefixLength, 8);
}

TEST_F(Cs2Calls, BlockSearchWithABadHandleOrACountBeyondTheBlock) {
    Cs2Result result{};
    EXPECT_EQ(TEZ_FindCS2Literal(record_->PsBuffer, record_->PsLength, 0, 3, "ABC", &result),
              TEZ_NOT_FOUND);
    EXPECT_EQ(TEZ_FindCS2Literal(record_->PsBuffer, record_->PsLength, 12345, 3, "ABC", &result),
              TEZ_NOT_FOUND);
    // Only the block's entries are read, whatever the count says.
    uint16_t count = 0;
    uint32_t block = 0;
    ASSERT_EQ(TEZ_PsGetMap(handle_, &count, &block), TEZ_OK);
    EXPECT_EQ(TEZ_FindCS2Literal(record_->PsBuffer, record_->PsLength, block, 5000, "ABC", &result),
              TEZ_OK);
    EXPECT_EQ(TEZ_FindCS2Literal(nullptr, 10, block, count, "ABC", &result), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_FindCS2Literal(record_->PsBuffer, 10, block, count, nullptr, &result),
              TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_FindCS2Literal(record_->PsBuffer, 10, block, count, "ABC", nullptr),
              TEZ_ERR_NULL_ARGUMENT);
    PlatMemFree(block);
}

}  // namespace

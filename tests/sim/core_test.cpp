// The simulator's sessions in-process: the keyboard of the scripted
// session as a 3278 has it, and sessions that name a host when real hosts
// are off (as in the fuzz targets).
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

#include "internal/hllapi.h"
#include "server/b3270_session.h"
#include "server/scenario.h"
#include "server/screen_ops.h"
#include "server/scripted_session.h"

namespace {

using tezsim::Clock;
using tezsim::Key;

// Row 1 positions (0-based): NAME data 6-15, protected 16; SKIP data 23-27,
// autoskip 28, input data 31-35.
constexpr const char* kScenario = R"(
session A
  screen keys
  lock 0
end
session H
  host tn3270 127.0.0.1:9
end
screen keys
|NAME [          ]SKIP [     \xF0 [     ]
end
)";

class Keyboard3278 : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(tezsim::ParseScenario(kScenario, scenario_, error)) << error;
        session_ = std::make_unique<tezsim::ScriptedSession>(scenario_.sessions[0], scenario_);
    }
    int Type(const std::string& keys) {
        auto parsed = tezsim::ParseKeys(keys);
        EXPECT_TRUE(parsed.has_value()) << keys;
        return session_->SendKeys(*parsed, Clock::now());
    }
    std::string Text(int from, int count) const {
        std::string out;
        for (int i = from; i < from + count; ++i) {
            const tezsim::Cell& c = session_->Cells()[static_cast<size_t>(i)];
            out.push_back(c.isAttribute ? '|' : static_cast<char>(c.ch));
        }
        return out;
    }
    tezsim::Scenario scenario_;
    std::unique_ptr<tezsim::ScriptedSession> session_;
};

TEST_F(Keyboard3278, TypingPastTheFieldEnd) {
    session_->SetCursor(7);
    EXPECT_EQ(Type("1234567890XYZ"), HLLAPI_RC_INHIBITED) << "no autoskip at a protected field";
    EXPECT_EQ(Text(6, 14), "1234567890|SKI") << "the rest lost";
    EXPECT_EQ(session_->Oia()[tezsim::kOiaWrongPlaceByte] & tezsim::kOiaWrongPlace,
              tezsim::kOiaWrongPlace);
    EXPECT_EQ(Type("@R"), HLLAPI_RC_OK);
    session_->SetCursor(24);
    EXPECT_EQ(Type("ABCDEFGH"), HLLAPI_RC_OK);
    EXPECT_EQ(Text(23, 12), "ABCDE| |FGH ") << "skipped at the autoskip attribute";
    EXPECT_EQ(session_->Cursor(), 35);
}

TEST_F(Keyboard3278, DupFieldMarkAndEnd) {
    session_->SetCursor(7);
    EXPECT_EQ(Type("AB@S@y"), HLLAPI_RC_OK);
    EXPECT_EQ(Text(6, 3), "AB;");
    EXPECT_EQ(Type("@0@q"), HLLAPI_RC_OK);
    EXPECT_EQ(session_->Cursor(), 10) << "after the last character";
    EXPECT_EQ(Type("@S@x"), HLLAPI_RC_OK);
    EXPECT_EQ(Text(9, 1), "*");
    EXPECT_EQ(session_->Cursor(), 24) << "on to the next input field";
    EXPECT_NE(session_->Cells()[5].attribute & tezsim::kAttrModified, 0);
}

// Insert shifts up to the field's last character that is not blank or
// NUL; Dup is typed (insert too); Tab from an input attribute goes into
// its field.  As b3270 does.
TEST_F(Keyboard3278, InsertDupAndTabFromAnAttribute) {
    session_->SetCursor(7);
    EXPECT_EQ(Type("AB@0@I"), HLLAPI_RC_OK);
    EXPECT_EQ(Type("X"), HLLAPI_RC_OK);
    EXPECT_EQ(Text(6, 4), "XAB ");
    EXPECT_EQ(Type("@S@x"), HLLAPI_RC_OK);
    EXPECT_EQ(Text(6, 5), "X*AB ");
    EXPECT_EQ(session_->Cursor(), 24);
    EXPECT_EQ(Type("@R"), HLLAPI_RC_OK);
    EXPECT_EQ(Type("1234567890"), HLLAPI_RC_OK);
    session_->SetCursor(24);
    EXPECT_EQ(Type("@I9"), HLLAPI_RC_INHIBITED) << "a full field: overflow";
    EXPECT_EQ(Type("@R"), HLLAPI_RC_OK);
    session_->SetCursor(31);  // the attribute of the field after the autoskip
    EXPECT_EQ(Type("@T"), HLLAPI_RC_OK);
    EXPECT_EQ(session_->Cursor(), 32);
}

// A session naming a host starts nothing when real hosts are off: it is
// lost at once (machine check), also after Reset.
TEST(RealHostsOff, SessionStartsNoChild) {
    tezsim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(tezsim::ParseScenario(kScenario, scenario, error)) << error;
    tezsim::SetRealHosts(false);
    auto session = tezsim::MakeSession(scenario.sessions[1], scenario);
    EXPECT_EQ(session->KeyboardState(), tezsim::Keyboard::Inhibited);
    EXPECT_NE(session->Oia()[tezsim::kOiaCheckByte] & tezsim::kOiaMachineCheck, 0);
    Key reset;
    reset.mnemonic = "@R";
    EXPECT_EQ(session->SendKeys({reset}, Clock::now()), HLLAPI_RC_OK);
    EXPECT_NE(session->Oia()[tezsim::kOiaCheckByte] & tezsim::kOiaMachineCheck, 0);
    std::string children;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* t = ::readdir(tasks)) {
            std::ifstream in(std::string("/proc/self/task/") + t->d_name + "/children");
            std::string more;
            std::getline(in, more);
            children += more;
        }
        ::closedir(tasks);
    }
    EXPECT_EQ(children, "") << "no b3270 started";
    tezsim::SetRealHosts(true);
}

}  // namespace

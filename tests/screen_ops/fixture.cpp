// The task of the screen-operation tests (fixture.h).
#include "fixture.h"

#include <sstream>

namespace teztest {

// Each list entry becomes an assignment such as TEZ_Open = rt.Fn<...>("TEZ_Open"). The global
// declarations are named only inside decltype, so the pointers lead to the copy that rt loaded. A
// further export needs just an entry in SCREENOPS_CALLS.
Api::Api(const VariantRuntime& rt) {
#define SCREENOPS_LOOKUP(name) name = rt.Fn<std::remove_pointer_t<decltype(&::name)>>(#name);
    SCREENOPS_CALLS(SCREENOPS_LOOKUP)
#undef SCREENOPS_LOOKUP
}

std::string Scenario() {
    std::string main =
        "screen main\n  cursor 2 1\n  on @E -> main\n"
        "|MAIN MENU    HELLO WORLD\n|AB\\0C  [        ]\n";
    // Rows 3 to 23 are written out empty so that the next line lands on row 24.
    for (int row = 3; row < 24; ++row) main += "|\n";
    // 4 + 74 + 2 = 80 characters, which puts "XY" in columns 79 and 80, the last two positions of
    // the screen.
    main += "|LAST" + std::string(74, ' ') + "XY|\nend\n";
    std::string oia;
    // The status only names the screen and its text; the bits set the state. {2, "88 0x20"} gives
    // screen "oia2" with the line "oia 88 0x20".
    for (const auto& [status, bits] :
         {std::pair{2, "88 0x20"}, std::pair{7, "89 0x40"}, std::pair{14, "91 0x20"},
          std::pair{15, "96 0x80"}, std::pair{17, "92 0x01"}})
        oia += "screen oia" + std::to_string(status) + "\n  oia " + bits + "\n|OIA STATE " +
               std::to_string(status) + " [    ]\nend\n";
    return R"(
session A
  name HOSTA
  size 24x80
  lock 150
  screen main
end
session W
  name WIDE
  size 27x132
  screen wide
end
screen wide
  cursor 2 1
|WIDE SCREEN [          ]
end
)" + main + oia +
           R"(
screen picky
  on @3 reject 89 0x10
  on @E -> done lock 100
|PICKY [    ]
end
screen done
|DONE [    ]
end
screen slow
  on @E -> done lock 2500
|SLOW [    ]
end
screen logon
  on @E if field 1 = "ALICE" and field 2 = "SECRET" -> welcome lock 200
  on @E -> logon
|USERID   [        ]
|PASSWORD {        ]
end
screen welcome
|WELCOME ALICE
|CHOICE [ ]
end
screen ask
  cursor 10 1
  on @E -> answered lock 150
|ASK [  ]
end
screen answered
  cursor 3 1
  after 1000 -> moved
|ANSWERED [  ]
end
screen moved
  cursor 10 1
|MOVED [  ]
end
screen cs2
  on @E -> cs2 lock 150
|]ABCXYZ123   [ABC1]
end
screen cs2mute
|]ABCXYZ123   [ABC1]
end
screen soon
  after 300 -> arrived
|PLEASE WAIT [  ]
end
screen arrived
|Request done [  ]
end
)";
}

// The members are built in order of dependence, and the settings are written before TEZ_Open.
// Clearing the log last keeps the requests of opening and allocating out of what the tests count.
void ScreenOpsTest::SetUp() {
    env_ = std::make_unique<TestEnv>();
    rt_ = std::make_unique<VariantRuntime>(env_->Path("rt"), GetParam());
    api_ = std::make_unique<Api>(*rt_);
    env_->SetCommValue("CommV", "1");
    env_->SetCommValue("CommVDll", rt_->HllapiLibrary());
    env_->SetCommValue("SilentMode", "ON");
    sim_ = std::make_unique<SimEmulator>(*env_, Scenario());
    ASSERT_EQ(Tez().TEZ_Open(), TEZ_OK);
    // Set only after a successful open, because a failed ASSERT leaves SetUp here and TearDown
    // still runs.
    open_ = true;
    handle_ = Allocate('A');
    record_ = Record(handle_);
    ASSERT_NE(record_, nullptr);
    Sim().ClearLog();
}

// The reverse of SetUp: the close goes through a pointer into the loaded library, so it must come
// before api_ and rt_ are released.
void ScreenOpsTest::TearDown() {
    if (open_) Tez().TEZ_Close(1);
    sim_.reset();
    api_.reset();
    rt_.reset();
    env_.reset();
}

int16_t ScreenOpsTest::Allocate(char letter) {
    int16_t handle = 0;
    const char name[2] = {letter, '\0'};
    EXPECT_EQ(Tez().TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, name), TEZ_OK);
    return handle;
}

// Any result but TEZ_OK gives a null pointer, which the caller has to check.
SessionRecord* ScreenOpsTest::Record(int16_t handle) const {
    SessionRecord* record = nullptr;
    return Tez().GetandVerify_Session(handle, &record, TEZ_GATE_ANY_OWNER, 0) == TEZ_OK ? record
                                                                                        : nullptr;
}

// Only session A's cache is refreshed; for another letter just the emulator's screen changes. A
// failed ASSERT leaves this helper, not the calling test.
void ScreenOpsTest::Show(const std::string& screen, char letter) {
    Sim().SetScreen(letter, screen);
    SessionRecord* record = letter == 'A' ? record_ : nullptr;
    if (record != nullptr) {
        record->NeedsRefresh = 1;
        ASSERT_EQ(Tez().UpdatePSifNecessary(record), TEZ_OK);
    }
    Sim().ClearLog();
}

// Gives -1 if the state names no cursor; "cursor 721" gives 721, the 7 skipping the word and its
// blank.
int ScreenOpsTest::SimCursor(char letter) const {
    const std::string s = State(letter);
    const size_t at = s.find("cursor ");
    return at == std::string::npos ? -1 : std::stoi(s.substr(at + 7));
}

std::vector<std::string> ScreenOpsTest::KeysSent() const {
    std::vector<std::string> out;
    for (const auto& r : Sim().Requests(kSendKey)) out.push_back(r.dataIn.substr(0, r.lengthIn));
    return out;
}

}  // namespace teztest

// Fuzz target: the simulated emulator's scenario files.  A scenario that
// parses and checks is played: every session shows each screen, and gets
// every rule's key typed, so conditions and screens are read as a running
// emulator reads them.
#include <fstream>
#include <set>
#include <sstream>

#include "fuzz_support.h"
#include "server/b3270_session.h"
#include "server/emulator.h"
#include "server/scenario.h"

namespace {

teztest::Seeds Seeds() {
    std::ifstream demo(TEZ_SOURCE_DIR "/sim/scenarios/demo.scn");
    std::stringstream text;
    text << demo.rdbuf();
    return {
        text.str(),
        "session A\n  size 24x80\n  screen s\nend\nscreen s\n|HELLO [     ]\nend\n",
        "emulator\n  class X\nend\nsession A\n  name HOSTA\n  size 2x4\n  lock 0\n  screen s\n"
        "  user 0 \"AB@E\"\nend\nsession B\n  type P\n  status E\nend\n"
        "screen s\n  cursor 1 2\n  oia 89 0x10\n  on @E if field 1 = \"AB\" and 2,1 != \"X\" -> t "
        "lock 0\n"
        "  on @3 reject 89 0x10\n|[  |\n|\\x20^{}\\|\nend\nscreen t\n|\\[\\]\\0\\\\\nend\n",
        "session F\n  model 5250\n  size 24x80\n  appear after 2\n  appear hidden\n  screen "
        "s\nend\n"
        "screen s\n  on @A@Q -> s\n|\"quoted\" \\\"row\n",
        // Found by fuzzing: a host on a silent port made each run start
        // b3270 and wait for it.
        "session A\n  host tn3270 127.0.0.1:9\nend\nsession B\n  screen s\nend\nscreen "
        "s\n|X\nend\n",
    };
}

}  // namespace

TEZ_FUZZ_SEEDS(Seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Sessions that name a host start no b3270 here.
    static const bool kOffline = (tezsim::SetRealHosts(false), true);
    (void)kOffline;
    tezsim::Scenario scenario;
    std::string error;
    if (!tezsim::ParseScenario(std::string(teztest::Input(data, size)), scenario, error) ||
        !tezsim::CheckScenario(scenario, error))
        return 0;
    std::set<std::string> keys;
    for (const auto& [name, screen] : scenario.screens)
        for (const tezsim::Rule& rule : screen.rules) keys.insert(rule.key);
    const tezsim::Scenario played = scenario;
    tezsim::Emulator emulator(std::move(scenario), false);
    bool quit = false;
    for (const tezsim::SessionDef& session : played.sessions) {
        const std::string letter(1, session.letter);
        for (const auto& [name, screen] : played.screens) {
            emulator.Control("screen " + letter + " " + name, quit);
            for (const std::string& key : keys)
                emulator.Control("type " + letter + " " + key, quit);
            emulator.Control("text " + letter, quit);
            emulator.Control("oia " + letter, quit);
        }
    }
    return 0;
}

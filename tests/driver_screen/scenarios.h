// Scenario texts of the simulated emulator shared by the driver tests.
#ifndef TEZ_TEST_DRIVER_SCENARIOS_H
#define TEZ_TEST_DRIVER_SCENARIOS_H

#include <string>

namespace teztest {

// Host sessions A and C, printer B, and host E that the emulator lists
// only after "show E".  Screen "main": row 1 protected text, row 2 a
// protected label and an input field at 2,10 (attribute at 2,9).
inline const std::string kSessions = R"(
session A
  name HOSTA
  size 24x80
  screen main
  lock 150
end
session B
  name PRINTB
  type P
  screen main
end
session C
  name HOSTC
  size 27x132
  screen main
end
session E
  name HOSTE
  screen main
  appear hidden
end
screen main
|]MAIN MENU
|]USERID [        ]
  on @E -> next lock 150
  on @1 -> next lock 0
  on @3 reject 89 0x10
  on @4 reject 88 0x04
end
screen next
|]NEXT SCREEN
|]VALUE  [    ]
end
screen plain
|PLAIN TEXT WITHOUT FIELDS
end
)";

// The same sessions with A as a 5250 session.
inline std::string With5250A() {
    std::string s = kSessions;
    s.replace(s.find("  size 24x80\n"), 13, "  size 24x80\n  model 5250\n");
    return s;
}

// A screen whose OIA shows the given byte's bits (input inhibited when
// the byte is one of 88 to 92).
inline std::string OiaScreen(int byte, int mask, const std::string& name = "oia") {
    return "screen " + name + "\n  oia " + std::to_string(byte) + " " + std::to_string(mask) +
           "\n|]OIA\nend\n";
}

}  // namespace teztest

#endif

// What the trace tests share whether or not they link the library: the
// boxes a test captures and the emulator scenario of three host sessions.
#ifndef TEZ_TEST_TRACE_COMMON_H
#define TEZ_TEST_TRACE_COMMON_H

#include <cstdint>
#include <string>

namespace teztest {

struct Box {
    std::string text, caption;
    uint32_t style;
};

// Three host sessions, as the examples of Query Sessions want them.
inline constexpr const char* kThreeSessions = R"(
session A
  name HOSTA
  screen main
end
session B
  name HOSTB
  screen main
end
session C
  name HOSTC
  screen main
end
screen main
|HELLO [     ]
end
)";

}  // namespace teztest

#endif

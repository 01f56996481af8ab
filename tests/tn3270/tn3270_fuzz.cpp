// libFuzzer entry for tezhost's TN3270 input: the bytes a client sends go
// through the Telnet decoder, the negotiation and the inbound 3270 record
// parser of a dialogue serving a small scenario, and straight into the
// record parser.  Nothing may crash, hang or read outside a buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dialogue.h"
#include "fuzz_support.h"

namespace {

const tezsim::Scenario& FuzzScenario() {
    static const tezsim::Scenario scenario = [] {
        tezsim::Scenario s;
        std::string error;
        tezsim::parseScenario(R"(
session A
  screen one
  lock 0
end
screen one
  on @E if field 1 = "X" -> two
  on @1 reject 89 0x10
|NAME [    ]  {  ]
|]END
end
screen two
  on @C -> one
|TWO [ ]
end
)",
                              s, error);
        return s;
    }();
    return scenario;
}

}  // namespace

// What a client says: plain TN3270 (terminal type, BINARY, EOR, then Enter
// with a field), TN3270E (device type, functions, a record with its
// header), and an attention by IAC IP.
tezfuzz::Seeds Tn3270FuzzSeeds() {
    using namespace tezhost;
    using namespace tezhost::telnet;
    const std::string enter = frameRecord(std::string("\x7D\x40\xC6\x11\x40\xC6\xE7"));
    std::string plain = negotiation(WONT, OptTn3270e) + negotiation(WILL, OptTerminalType) +
                        subnegotiation(OptTerminalType, std::string(1, '\0') + "IBM-3278-2") +
                        negotiation(WILL, OptBinary) + negotiation(WILL, OptEor) +
                        negotiation(DO, OptBinary) + negotiation(DO, OptEor) + enter;
    const std::string e = {char(tn3270e::DeviceType), char(tn3270e::Request)};
    std::string extended =
        negotiation(WILL, OptTn3270e) +
        subnegotiation(OptTn3270e, e + "IBM-3278-2-E" + char(tn3270e::Connect) + "A") +
        subnegotiation(OptTn3270e, {char(tn3270e::Functions), char(tn3270e::Request), 2}) +
        subnegotiation(OptTn3270e, {char(tn3270e::Functions), char(tn3270e::Is)}) +
        frameRecord(std::string(5, '\0') + "\x7D\x40\xC6\x11\x40\xC6\xE7") +
        std::string{char(IAC), char(IP)};
    return {plain, extended, plain + std::string{char(IAC), char(IP)}};
}
TEZ_FUZZ_SEEDS(Tn3270FuzzSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    tezhost::parseInbound(bytes, 1920);
    tezhost::parseInbound(bytes, 3564);
    // Two dialogues: the client's bytes in one piece and byte by byte.
    for (bool tn3270e : {true, false}) {
        tezhost::Dialogue d(FuzzScenario(), 0, tn3270e);
        d.start();
        auto now = tezsim::Clock::now();
        const size_t step = tn3270e ? size + 1 : 7;
        for (size_t at = 0; at < size && !d.finished(); at += step) {
            d.receive(bytes.substr(at, step), now);
            now += std::chrono::milliseconds(10);
            d.tick(now);
        }
    }
    return 0;
}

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
    static const tezsim::Scenario kScenario = [] {
        tezsim::Scenario s;
        std::string error;
        tezsim::ParseScenario(R"(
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
    return kScenario;
}

}  // namespace

// What a client says: plain TN3270 (terminal type, BINARY, EOR, then Enter
// with a field), TN3270E (device type, functions, a record with its
// header), and an attention by IAC IP.
teztest::Seeds Tn3270FuzzSeeds() {
    using namespace tezhost;
    using namespace tezhost::telnet;
    const std::string enter = FrameRecord(std::string("\x7D\x40\xC6\x11\x40\xC6\xE7"));
    std::string plain = Negotiation(kWont, kOptTn3270e) + Negotiation(kWill, kOptTerminalType) +
                        Subnegotiation(kOptTerminalType, std::string(1, '\0') + "IBM-3278-2") +
                        Negotiation(kWill, kOptBinary) + Negotiation(kWill, kOptEor) +
                        Negotiation(kDo, kOptBinary) + Negotiation(kDo, kOptEor) + enter;
    const std::string e = {char(tn3270e::kDeviceType), char(tn3270e::kRequest)};
    std::string extended =
        Negotiation(kWill, kOptTn3270e) +
        Subnegotiation(kOptTn3270e, e + "IBM-3278-2-E" + char(tn3270e::kConnect) + "A") +
        Subnegotiation(kOptTn3270e, {char(tn3270e::kFunctions), char(tn3270e::kRequest), 2}) +
        Subnegotiation(kOptTn3270e, {char(tn3270e::kFunctions), char(tn3270e::kIs)}) +
        FrameRecord(std::string(5, '\0') + "\x7D\x40\xC6\x11\x40\xC6\xE7") +
        std::string{char(kIac), char(kIp)};
    // Found by fuzzing: SBA orders by the hundred into one field kept a
    // host thread busy for seconds (each one scanned back per position).
    std::string orders("\x7D\x40\xC6", 3);
    for (int k = 0; k < 400; ++k) orders += "\x11\x40\xC6" + std::string(8, '\xC1');
    // Bound TN3270E with SYSREQ: Attn as IP, SysReq as AO; plain TN3270
    // BREAK and the test-request header; a screen without fields.
    std::string bound =
        Negotiation(kWill, kOptTn3270e) + Subnegotiation(kOptTn3270e, e + "IBM-3278-2-E") +
        Subnegotiation(kOptTn3270e, {char(tn3270e::kFunctions), char(tn3270e::kRequest), 0, 2, 4}) +
        Subnegotiation(kOptTn3270e, {char(tn3270e::kFunctions), char(tn3270e::kIs), 0, 4}) +
        std::string{char(kIac), char(kIp), char(kIac), char(kAo)};
    return {plain,
            extended,
            plain + std::string{char(kIac), char(kIp)},
            plain + FrameRecord(orders),
            bound,
            plain + std::string{char(kIac), char(kBreak)} + FrameRecord("\x01\x6C\x61\x02") +
                FrameRecord("\xF3\x40\x40\xC1\xC2\xC3")};
}
TEZ_FUZZ_SEEDS(Tn3270FuzzSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    tezhost::ParseInbound(bytes, 1920);
    tezhost::ParseInbound(bytes, 3564);
    // Two dialogues: the client's bytes in one piece and byte by byte.
    for (bool tn3270e : {true, false}) {
        tezhost::Dialogue d(FuzzScenario(), 0, tn3270e);
        d.Start();
        auto now = tezsim::Clock::now();
        const size_t step = tn3270e ? size + 1 : 7;
        for (size_t at = 0; at < size && !d.Finished(); at += step) {
            d.Receive(bytes.substr(at, step), now);
            now += std::chrono::milliseconds(10);
            d.Tick(now);
        }
    }
    return 0;
}

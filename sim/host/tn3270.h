// The TN3270 protocol pieces of tezhost: the Telnet byte stream (commands,
// option negotiation, subnegotiations, records ended by IAC EOR), the 3270
// data stream the host writes (Erase/Write, Write, SF, SBA, IC), the
// inbound records of the terminal (AID, cursor address, modified fields),
// in the host's EBCDIC code page.
#ifndef TEZHOST_TN3270_H
#define TEZHOST_TN3270_H

#include "codepage.h"
#include "session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tezhost {

namespace telnet {
inline constexpr uint8_t kSe = 240, kNop = 241, kBreak = 243, kIp = 244, kAo = 245, kSb = 250,
                         kWill = 251, kWont = 252, kDo = 253, kDont = 254, kIac = 255, kEor = 239;
inline constexpr uint8_t kOptBinary = 0, kOptTerminalType = 24, kOptEor = 25, kOptTn3270e = 40;
}  // namespace telnet

// TN3270E subnegotiation words (RFC 2355).
namespace tn3270e {
inline constexpr uint8_t kAssociate = 0, kConnect = 1, kDeviceType = 2, kFunctions = 3, kIs = 4,
                         kReason = 5, kReject = 6, kRequest = 7, kSend = 8;
inline constexpr uint8_t kReasonInvalidAssociate = 2, kReasonInvalidName = 3,
                         kReasonInvalidDeviceType = 4, kReasonTypeNameError = 5,
                         kReasonUnsupportedRequest = 7;
inline constexpr size_t kHeaderSize = 5;
inline constexpr uint8_t kData3270 = 0, kDataBindImage = 3;
inline constexpr uint8_t kFunctionBindImage = 0, kFunctionSysreq = 4;
}  // namespace tn3270e

// EBCDIC (code page 037) and Latin-1 (ASCII and the ISO 8859-1 letters).
// Controls and orders become '?' / 0x6F; NUL stays NUL.
uint8_t ToEbcdic(uint8_t latin1);
uint8_t FromEbcdic(uint8_t ebcdic);
// The same for presentation-space bytes (code page 850) and the host's
// page: what the page lacks (box drawing, ƒ, ı; ¤ in the 114x pages) goes
// out as '?', what 850 lacks (the euro sign) comes in as '?'.
inline uint8_t PsToEbcdic(uint8_t ps, const tezsim::EbcdicPage& page = tezsim::Cp037()) {
    return tezsim::PsToEbcdic(page, ps);
}
inline uint8_t EbcdicToPs(uint8_t ebcdic, const tezsim::EbcdicPage& page = tezsim::Cp037()) {
    return tezsim::EbcdicToPs(page, ebcdic);
}

// Buffer addresses: 12-bit (6-bit code pairs) below 4096, else 14-bit.
std::string EncodeAddress(int address);
int DecodeAddress(uint8_t hi, uint8_t lo);

// One event of the Telnet stream.
struct TelnetEvent {
    enum class Type { Command, Negotiation, Subnegotiation, Record };
    Type type = Type::Command;
    uint8_t verb = 0;    // command byte, or WILL / WONT / DO / DONT
    uint8_t option = 0;  // option of a negotiation
    std::string data;    // subnegotiation bytes (after SB, before IAC SE) or a record
};

// Splits the bytes a client sends into Telnet events; records and
// subnegotiations longer than `limit` make the stream bad (the host then
// ends the connection).
class TelnetDecoder {
public:
    explicit TelnetDecoder(size_t limit = 65536) : limit_(limit) {}
    // Appends the events found in `bytes` to `events`; false once the
    // stream is bad.
    bool Feed(const std::string& bytes, std::vector<TelnetEvent>& events);

private:
    enum class State { Data, Iac, Verb, Sub, SubIac };
    State state_ = State::Data;
    uint8_t verb_ = 0;
    std::string record_, sub_;
    size_t limit_;
    bool bad_ = false;
};

// Frames a 3270 record for the wire: IAC doubled, IAC EOR at the end.
std::string FrameRecord(const std::string& record);
std::string Negotiation(uint8_t verb, uint8_t option);
std::string Subnegotiation(uint8_t option, const std::string& body);

// 3270 commands (the non-SNA codes) and WCC bits.
inline constexpr uint8_t kCmdWrite = 0xF1, kCmdEraseWrite = 0xF5, kCmdEraseWriteAlternate = 0x7E;
inline constexpr uint8_t kWccResetMdt = 0x01, kWccRestore = 0x02, kWccAlarm = 0x04;

// An Erase/Write (or Erase/Write Alternate) of a whole screen: every
// cell, SF for attribute cells, the cursor by IC; WCC restores the
// keyboard.  `cursor` is 0-based.
std::string EraseWrite(const std::vector<tezsim::Cell>& cells, int cursor, bool alternate,
                       const tezsim::EbcdicPage& page = tezsim::Cp037());
// A Write with only a WCC (e.g. keyboard restore, alarm).
std::string WriteWcc(uint8_t wcc);

// What the terminal sent with an attention key.
struct Inbound {
    uint8_t aid = 0;
    bool testRequest = false;  // the test-request header (SysReq in plain TN3270)
    int cursor = -1;           // 0-based, -1 for a short read (PA keys, Clear)
    std::vector<std::pair<int, std::string>> fields;  // first data address, text (code page 850)
};
// Parses an inbound 3270 record (after any TN3270E header) for a screen
// of `size` positions; empty when it is malformed (an address outside
// the screen, a cut-off address, an order other than SBA).  Text before
// the first SBA is what an unformatted screen sends: it is a field at
// address 0.
std::optional<Inbound> ParseInbound(const std::string& record, int size,
                                    const tezsim::EbcdicPage& page = tezsim::Cp037());
// The HLLAPI mnemonic of an AID ("@E", "@1", ...); empty for one the host
// does not know.
std::string AidMnemonic(uint8_t aid);

}  // namespace tezhost

#endif

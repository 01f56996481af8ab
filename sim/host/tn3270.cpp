// TN3270 byte stream, 3270 data stream and code page 037 (see tn3270.h).
#include "tn3270.h"

#include "server/codepage.h"
#include "server/screen_ops.h"

#include <array>

namespace tezhost {
namespace {

// Code page 037: the Latin-1 character of each EBCDIC code.
constexpr uint8_t kLatin1[256] = {
    0x00, 0x01, 0x02, 0x03, 0x9C, 0x09, 0x86, 0x7F, 0x97, 0x8D, 0x8E, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x9D, 0x85, 0x08, 0x87, 0x18, 0x19, 0x92, 0x8F, 0x1C, 0x1D, 0x1E, 0x1F,
    0x80, 0x81, 0x82, 0x83, 0x84, 0x0A, 0x17, 0x1B, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x05, 0x06, 0x07,
    0x90, 0x91, 0x16, 0x93, 0x94, 0x95, 0x96, 0x04, 0x98, 0x99, 0x9A, 0x9B, 0x14, 0x15, 0x9E, 0x1A,
    0x20, 0xA0, 0xE2, 0xE4, 0xE0, 0xE1, 0xE3, 0xE5, 0xE7, 0xF1, 0xA2, 0x2E, 0x3C, 0x28, 0x2B, 0x7C,
    0x26, 0xE9, 0xEA, 0xEB, 0xE8, 0xED, 0xEE, 0xEF, 0xEC, 0xDF, 0x21, 0x24, 0x2A, 0x29, 0x3B, 0xAC,
    0x2D, 0x2F, 0xC2, 0xC4, 0xC0, 0xC1, 0xC3, 0xC5, 0xC7, 0xD1, 0xA6, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,
    0xF8, 0xC9, 0xCA, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0x60, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22,
    0xD8, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0xAB, 0xBB, 0xF0, 0xFD, 0xFE, 0xB1,
    0xB0, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0xAA, 0xBA, 0xE6, 0xB8, 0xC6, 0xA4,
    0xB5, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xA1, 0xBF, 0xD0, 0xDD, 0xDE, 0xAE,
    0x5E, 0xA3, 0xA5, 0xB7, 0xA9, 0xA7, 0xB6, 0xBC, 0xBD, 0xBE, 0x5B, 0x5D, 0xAF, 0xA8, 0xB4, 0xD7,
    0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xAD, 0xF4, 0xF6, 0xF2, 0xF3, 0xF5,
    0x7D, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0xB9, 0xFB, 0xFC, 0xF9, 0xFA, 0xFF,
    0x5C, 0xF7, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xB2, 0xD4, 0xD6, 0xD2, 0xD3, 0xD5,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xB3, 0xDB, 0xDC, 0xD9, 0xDA, 0x9F,
};

// Codes below 0x40 are orders and controls in the data stream, as are the
// Latin-1 controls: neither ever stands for a character here.
constexpr bool IsControl(uint8_t latin1) {
    return latin1 < 0x20 || (latin1 >= 0x7F && latin1 < 0xA0);
}

constexpr std::array<uint8_t, 256> MakeToEbcdic() {
    std::array<uint8_t, 256> t{};
    for (auto& c : t) c = 0x6F;  // '?'
    for (int e = 0x40; e < 256; ++e)
        if (!IsControl(kLatin1[e])) t[kLatin1[e]] = static_cast<uint8_t>(e);
    t[0] = 0;
    return t;
}
constexpr std::array<uint8_t, 256> kToEbcdic = MakeToEbcdic();

// The graphic codes that carry six bits (addresses, WCC, attributes).
constexpr uint8_t kSixBit[64] = {
    0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};

constexpr uint8_t kOrderSf = 0x1D, kOrderSfe = 0x29, kOrderSba = 0x11, kOrderIc = 0x13;

}  // namespace

uint8_t ToEbcdic(uint8_t latin1) { return kToEbcdic[latin1]; }

uint8_t FromEbcdic(uint8_t ebcdic) {
    if (ebcdic == 0) return 0;
    return ebcdic < 0x40 || IsControl(kLatin1[ebcdic]) ? '?' : kLatin1[ebcdic];
}

uint8_t PsToEbcdic(uint8_t ps) {
    if (ps == 0) return 0;
    const uint32_t u = tezsim::PsToUnicode(ps);
    return u == 0 || u > 0xFF ? 0x6F : ToEbcdic(static_cast<uint8_t>(u));
}

uint8_t EbcdicToPs(uint8_t ebcdic) {
    const int ps = tezsim::UnicodeToPs(FromEbcdic(ebcdic));
    return ps < 0 ? '?' : static_cast<uint8_t>(ps);
}

std::string EncodeAddress(int address) {
    std::string out;
    if (address < 4096) {
        out.push_back(static_cast<char>(kSixBit[(address >> 6) & 0x3F]));
        out.push_back(static_cast<char>(kSixBit[address & 0x3F]));
    } else {
        out.push_back(static_cast<char>((address >> 8) & 0x3F));
        out.push_back(static_cast<char>(address & 0xFF));
    }
    return out;
}

int DecodeAddress(uint8_t hi, uint8_t lo) {
    if ((hi & 0xC0) == 0) return ((hi & 0x3F) << 8) | lo;
    return ((hi & 0x3F) << 6) | (lo & 0x3F);
}

bool TelnetDecoder::Feed(const std::string& bytes, std::vector<TelnetEvent>& events) {
    using namespace telnet;
    for (unsigned char b : bytes) {
        if (bad_) return false;
        switch (state_) {
        case State::Data:
            if (b == kIac) state_ = State::Iac;
            else record_.push_back(static_cast<char>(b));
            break;
        case State::Iac:
            state_ = State::Data;
            if (b == kIac) record_.push_back(static_cast<char>(b));
            else if (b == kEor) {
                events.push_back({TelnetEvent::Type::Record, kEor, 0, record_});
                record_.clear();
            } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                verb_ = b;
                state_ = State::Verb;
            } else if (b == kSb) {
                sub_.clear();
                state_ = State::Sub;
            } else {
                events.push_back({TelnetEvent::Type::Command, b, 0, {}});
            }
            break;
        case State::Verb:
            events.push_back({TelnetEvent::Type::Negotiation, verb_, b, {}});
            state_ = State::Data;
            break;
        case State::Sub:
            if (b == kIac) state_ = State::SubIac;
            else sub_.push_back(static_cast<char>(b));
            break;
        case State::SubIac:
            if (b == kIac) {
                sub_.push_back(static_cast<char>(b));
                state_ = State::Sub;
            } else if (b == kSe) {
                events.push_back({TelnetEvent::Type::Subnegotiation, kSb, 0, sub_});
                sub_.clear();
                state_ = State::Data;
            } else {
                bad_ = true;  // IAC followed by anything else inside SB
            }
            break;
        }
        if (record_.size() > limit_ || sub_.size() > limit_) bad_ = true;
    }
    return !bad_;
}

std::string FrameRecord(const std::string& record) {
    std::string out;
    out.reserve(record.size() + 8);
    for (char c : record) {
        out.push_back(c);
        if (static_cast<uint8_t>(c) == telnet::kIac) out.push_back(c);
    }
    out.push_back(static_cast<char>(telnet::kIac));
    out.push_back(static_cast<char>(telnet::kEor));
    return out;
}

std::string Negotiation(uint8_t verb, uint8_t option) {
    return {static_cast<char>(telnet::kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string Subnegotiation(uint8_t option, const std::string& body) {
    std::string out{static_cast<char>(telnet::kIac), static_cast<char>(telnet::kSb),
                    static_cast<char>(option)};
    for (char c : body) {
        out.push_back(c);
        if (static_cast<uint8_t>(c) == telnet::kIac) out.push_back(c);
    }
    out.push_back(static_cast<char>(telnet::kIac));
    out.push_back(static_cast<char>(telnet::kSe));
    return out;
}

std::string EraseWrite(const std::vector<tezsim::Cell>& cells, int cursor, bool alternate) {
    std::string out;
    out.reserve(cells.size() + 16);
    out.push_back(static_cast<char>(alternate ? kCmdEraseWriteAlternate : kCmdEraseWrite));
    out.push_back(static_cast<char>(kSixBit[kWccRestore | kWccResetMdt]));
    out.push_back(static_cast<char>(kOrderSba));
    out += EncodeAddress(0);
    for (const tezsim::Cell& c : cells) {
        if (c.isAttribute && (c.color != 0 || c.highlight != 0)) {
            // Start Field Extended: the 3270 attribute, highlighting, colour.
            out.push_back(static_cast<char>(kOrderSfe));
            out.push_back(static_cast<char>(1 + (c.color != 0) + (c.highlight != 0)));
            out.push_back(static_cast<char>(0xC0));
            out.push_back(static_cast<char>(kSixBit[c.attribute & 0x3F]));
            if (c.highlight != 0) {
                out.push_back(static_cast<char>(0x41));
                out.push_back(static_cast<char>(c.highlight));
            }
            if (c.color != 0) {
                out.push_back(static_cast<char>(0x42));
                out.push_back(static_cast<char>(c.color));
            }
        } else if (c.isAttribute) {
            out.push_back(static_cast<char>(kOrderSf));
            out.push_back(static_cast<char>(kSixBit[c.attribute & 0x3F]));
        } else {
            out.push_back(static_cast<char>(PsToEbcdic(c.ch)));
        }
    }
    out.push_back(static_cast<char>(kOrderSba));
    out += EncodeAddress(cursor);
    out.push_back(static_cast<char>(kOrderIc));
    return out;
}

std::string WriteWcc(uint8_t wcc) {
    return {static_cast<char>(kCmdWrite), static_cast<char>(kSixBit[wcc & 0x3F])};
}

std::optional<Inbound> ParseInbound(const std::string& record, int size) {
    if (record.empty() || size <= 0) return std::nullopt;
    Inbound in;
    static const std::string kTestRequest("\x01\x6C\x61\x02", 4);  // SOH % / STX
    if (record.compare(0, kTestRequest.size(), kTestRequest) == 0) {
        in.testRequest = true;
        return in;
    }
    in.aid = static_cast<uint8_t>(record[0]);
    if (record.size() == 1) return in;  // short read
    if (record.size() < 3) return std::nullopt;
    in.cursor = DecodeAddress(static_cast<uint8_t>(record[1]), static_cast<uint8_t>(record[2]));
    if (in.cursor >= size) return std::nullopt;
    size_t i = 3;
    if (i < record.size() && static_cast<uint8_t>(record[i]) != kOrderSba) {
        std::string text;  // an unformatted screen: the buffer from address 0
        while (i < record.size() && static_cast<uint8_t>(record[i]) != kOrderSba) {
            const uint8_t b = static_cast<uint8_t>(record[i++]);
            if (b < 0x40 && b != 0x1C && b != 0x1E)
                return std::nullopt;  // an order; DUP, FM are data
            text.push_back(static_cast<char>(EbcdicToPs(b)));
        }
        if (static_cast<int>(text.size()) > size) return std::nullopt;
        in.fields.emplace_back(0, text);
    }
    while (i < record.size()) {
        if (static_cast<uint8_t>(record[i]) != kOrderSba || i + 2 >= record.size())
            return std::nullopt;
        const int address =
            DecodeAddress(static_cast<uint8_t>(record[i + 1]), static_cast<uint8_t>(record[i + 2]));
        if (address >= size) return std::nullopt;
        i += 3;
        std::string text;
        while (i < record.size() && static_cast<uint8_t>(record[i]) != kOrderSba)
            text.push_back(static_cast<char>(EbcdicToPs(static_cast<uint8_t>(record[i++]))));
        in.fields.emplace_back(address, text);
    }
    return in;
}

std::string AidMnemonic(uint8_t aid) {
    const tezsim::KeyDef* k = tezsim::FindAid(aid);
    return k == nullptr ? "" : std::string(k->mnemonic);
}

}  // namespace tezhost

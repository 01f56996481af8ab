// TN3270 byte stream and 3270 data stream (see tn3270.h).
#include "tn3270.h"

#include "screen_ops.h"

#include <array>

namespace tezhost {
namespace {

// The graphic codes that carry six bits (addresses, WCC, attributes).
constexpr uint8_t kSixBit[64] = {
    0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};

// Order codes lie below 0x40, under the graphic characters, which is how a reader of the data
// stream tells an order from text.
constexpr uint8_t kOrderSf = 0x1D, kOrderSfe = 0x29, kOrderSba = 0x11, kOrderIc = 0x13;

}  // namespace

uint8_t ToEbcdic(uint8_t latin1) {
    // NUL counts as a control here too, so the return has to test for zero before it looks at e,
    // or NUL would go out as 0x6F.
    const bool control = latin1 < 0x20 || (latin1 >= 0x7F && latin1 < 0xA0);
    const int e = control ? -1 : tezsim::UnicodeToEbcdic(tezsim::Cp037(), latin1);
    return latin1 == 0 ? 0 : e < 0 ? 0x6F : static_cast<uint8_t>(e);
}

uint8_t FromEbcdic(uint8_t ebcdic) {
    // A zero in the table marks a code without a character. EBCDIC NUL is tested first so that it
    // is not mistaken for one.
    const uint16_t u = tezsim::Cp037().unicode[ebcdic];
    return ebcdic == 0 ? 0 : u == 0 ? '?' : static_cast<uint8_t>(u);
}

// Address 1919 is 29 * 64 + 63, so it goes out as kSixBit[29], kSixBit[63]: 0x5D 0x7F.
std::string EncodeAddress(int address) {
    std::string out;
    if (address < 4096) {
        out.push_back(static_cast<char>(kSixBit[(address >> 6) & 0x3F]));
        out.push_back(static_cast<char>(kSixBit[address & 0x3F]));
    } else {
        // The top two bits of the first byte stay clear, which no kSixBit entry has; DecodeAddress
        // tells the two forms apart by this. 4096 becomes 0x10 0x00.
        out.push_back(static_cast<char>((address >> 8) & 0x3F));
        out.push_back(static_cast<char>(address & 0xFF));
    }
    return out;
}

int DecodeAddress(uint8_t hi, uint8_t lo) {
    if ((hi & 0xC0) == 0) return ((hi & 0x3F) << 8) | lo;
    // The low six bits of each kSixBit entry equal its index, so masking undoes the table: 0x5D
    // 0x7F gives 29 * 64 + 63 = 1919. The result can reach 16383, so callers must check it against
    // the screen size.
    return ((hi & 0x3F) << 6) | (lo & 0x3F);
}

// State and partial data live in the members, so a record, or even an IAC pair, may be split
// across calls. Once bad, the decoder stays bad, but events found before that point remain in
// `events`.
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
            // Data is the default way back; only the verb and SB branches below replace it.
            state_ = State::Data;
            // A doubled IAC stands for one data byte of 0xFF.
            if (b == kIac) record_.push_back(static_cast<char>(b));
            else if (b == kEor) {
                events.push_back({TelnetEvent::Type::Record, kEor, 0, record_});
                record_.clear();
            } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                // The verb waits in a member because its option byte may arrive in a later call.
                // record_ is left alone, so a negotiation in the middle of a record does not break
                // it up.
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
        // Checked after each byte, so neither buffer grows more than one byte past the limit;
        // exactly `limit_` bytes still pass.
        if (record_.size() > limit_ || sub_.size() > limit_) bad_ = true;
    }
    return !bad_;
}

// A record holding the single byte 0xFF becomes FF FF FF EF. Such bytes do occur, for example in
// the 14-bit address 4351 (0x10 0xFF).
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

// TelnetDecoder returns the option as the first byte of the event's data, ahead of the body.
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

// Cells go out in buffer order without further addresses: a character and a field attribute each
// fill one position, so `cells` must match the size of the screen the command selects.
std::string EraseWrite(const std::vector<tezsim::Cell>& cells, int cursor, bool alternate,
                       const tezsim::EbcdicPage& page) {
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
            // The count of type and value pairs that follow: 2 with only a colour, 3 with both. It
            // must agree with the conditions below, or the terminal would misread the bytes after
            // it.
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
            out.push_back(static_cast<char>(tezsim::PsToEbcdic(page, c.ch)));
        }
    }
    // IC puts the cursor at the current buffer address, so the SBA has to come first.
    out.push_back(static_cast<char>(kOrderSba));
    out += EncodeAddress(cursor);
    out.push_back(static_cast<char>(kOrderIc));
    return out;
}

// Restore with alarm is 0x06, sent as 0xC6. No data follows, so the characters on the screen stay
// as they are.
std::string WriteWcc(uint8_t wcc) {
    return {static_cast<char>(kCmdWrite), static_cast<char>(kSixBit[wcc & 0x3F])};
}

std::optional<Inbound> ParseInbound(const std::string& record, int size,
                                    const tezsim::EbcdicPage& page) {
    if (record.empty() || size <= 0) return std::nullopt;
    Inbound in;
    static const std::string kTestRequest("\x01\x6C\x61\x02", 4);  // SOH % / STX
    // Tested before the AID is read, since the header's first byte would otherwise pass for one.
    // Bytes after the header are ignored.
    if (record.compare(0, kTestRequest.size(), kTestRequest) == 0) {
        in.testRequest = true;
        return in;
    }
    in.aid = static_cast<uint8_t>(record[0]);
    if (record.size() == 1) return in;  // short read
    // Two bytes hold an AID and only half a cursor address.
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
            text.push_back(static_cast<char>(tezsim::EbcdicToPs(page, b)));
        }
        if (static_cast<int>(text.size()) > size) return std::nullopt;
        in.fields.emplace_back(0, text);
    }
    while (i < record.size()) {
        // Both text loops stop only at an SBA or at the end, so this mainly catches an address
        // that is cut off.
        if (static_cast<uint8_t>(record[i]) != kOrderSba || i + 2 >= record.size())
            return std::nullopt;
        const int address =
            DecodeAddress(static_cast<uint8_t>(record[i + 1]), static_cast<uint8_t>(record[i + 2]));
        if (address >= size) return std::nullopt;
        // Steps over the address bytes, so one that equals 0x11 is not taken for the next SBA.
        i += 3;
        std::string text;
        while (i < record.size() && static_cast<uint8_t>(record[i]) != kOrderSba)
            text.push_back(
                static_cast<char>(tezsim::EbcdicToPs(page, static_cast<uint8_t>(record[i++]))));
        // A field without text is kept, with an empty string. In 7D 5D 7F 11 40 C1 C1 the AID is
        // 0x7D, the cursor 1919, and the one field is "A" at address 1.
        in.fields.emplace_back(address, text);
    }
    return in;
}

std::string AidMnemonic(uint8_t aid) {
    const tezsim::KeyDef* k = tezsim::FindAid(aid);
    // The null test comes first because an unknown AID has no key definition to read.
    return k == nullptr ? "" : std::string(k->mnemonic);
}

}  // namespace tezhost

// A client's TN3270 / TN3270E dialogue with tezhost (see dialogue.h).
#include "dialogue.h"

#include "screen_ops.h"
#include "internal/hllapi.h"

#include <algorithm>
#include <cctype>

namespace tezhost {

// Takes IBM-3278-n and IBM-3279-n in either case, with an optional "-E", and returns n, or 0 for a
// type this host does not serve: "ibm-3279-4-e" gives 4, "IBM-DYNAMIC" gives 0.
int TerminalModel(const std::string& type) {
    std::string t = type;
    std::transform(t.begin(), t.end(), t.begin(), ::toupper);
    if (t.size() < 10 || (t.rfind("IBM-3278-", 0) != 0 && t.rfind("IBM-3279-", 0) != 0)) return 0;
    if (t.size() > 10 && t.substr(10) != "-E") return 0;
    // A character that is no digit gives a number outside the models here ('A' gives 17);
    // ModelSize decides whether the number is a model.
    const int model = t[9] - '0';
    int rows = 0, columns = 0;
    return tezsim::ModelSize(model, rows, columns) ? model : 0;
}

namespace {

using namespace telnet;

// The sizes are compared first so that std::equal cannot read past `b`, and the casts are needed
// because toupper is undefined for negative values.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

bool Offered(uint8_t option) { return option == kOptBinary || option == kOptEor; }

}  // namespace

Dialogue::Dialogue(const tezsim::Scenario& scenario, char session, bool offerTn3270e,
                   const tezsim::EbcdicPage& page)
    : scenario_(scenario), letter_(session), offerTn3270e_(offerTn3270e), page_(page) {}

// The first fault ends the dialogue and is the one reported, however the
// bytes arrived; what the client sent is quoted with its controls escaped.
std::string Dialogue::Fail(const std::string& why) {
    // Returns an empty string so that a handler can end the dialogue and give its reply in one
    // statement. Later calls change nothing, which keeps the first reason.
    if (finished_) return "";
    finished_ = true;
    reason_.clear();
    for (unsigned char c : why) {
        if (c >= 0x20 && c < 0x7F) {
            reason_.push_back(static_cast<char>(c));
            continue;
        }
        // A byte outside printable ASCII becomes four characters: 0x1B is written as \x1B.
        static const char kHex[] = "0123456789ABCDEF";
        reason_ += "\\x";
        reason_.push_back(kHex[c >> 4]);
        reason_.push_back(kHex[c & 15]);
    }
    return "";
}

std::string Dialogue::Start() {
    const uint8_t first = offerTn3270e_ ? kOptTn3270e : kOptTerminalType;
    // Recorded as sent, so that the client's WILL is not answered with a second DO.
    sentDo_[first] = true;
    return Negotiation(kDo, first);
}

// Picks the first fitting host display session in scenario order. A name given by the client is
// matched against letter and long name and overrides the dialogue's own letter; without a name
// that letter decides, and letter 0 takes the first one.
const tezsim::SessionDef* Dialogue::Chosen(const std::string& lu) const {
    for (const tezsim::SessionDef& d : scenario_.sessions) {
        if (d.connectionType != 'H' || d.is5250 || !d.host.empty()) continue;
        const bool match =
            !lu.empty() ? (SameName(lu, std::string(1, d.letter)) || SameName(lu, d.longName))
                        : (letter_ == 0 || d.letter == letter_);
        if (match) return &d;
    }
    return nullptr;
}

// session_ is set only when type, name and size all fit, so the other methods test session_ to
// learn whether a session has been chosen.
bool Dialogue::Choose(const std::string& terminal, const std::string& lu) {
    model_ = TerminalModel(terminal);
    if (model_ == 0) return false;
    const tezsim::SessionDef* chosen = Chosen(lu);
    if (chosen == nullptr) return false;
    int rows = 0, columns = 0;
    tezsim::ModelSize(model_, rows, columns);
    // A 24x80 session can be shown on every accepted model; another size must equal the model's
    // own, so a 43x80 session needs a model 4.
    if (!(chosen->rows == 24 && chosen->columns == 80) &&
        !(chosen->rows == rows && chosen->columns == columns))
        return false;  // the terminal cannot show the session's screen
    session_ = std::make_unique<tezsim::ScriptedSession>(*chosen, scenario_);
    return true;
}

std::string Dialogue::Out(const std::string& data) const {
    if (!tn3270e_) return FrameRecord(data);
    // An all-zero TN3270E header marks the record as 3270 data with no response asked for.
    return FrameRecord(std::string(tn3270e::kHeaderSize, '\0') + data);
}

// Needs a chosen session. It paints the whole screen, both at the start and for each later change,
// and notes the version painted so that Tick and Answer can tell when the screen has moved on.
std::string Dialogue::Begin() {
    ready_ = true;
    shownVersion_ = session_->PsVersion();
    const bool alternate = !(session_->Rows() == 24 && session_->Columns() == 80);
    // The session counts positions from 1 and the data stream from 0, so cursor 1 is sent as
    // address 0.
    return Out(EraseWrite(session_->Cells(), session_->Cursor() - 1, alternate, page_));
}

std::string Dialogue::Negotiate(const TelnetEvent& e) {
    std::string reply;
    const uint8_t o = e.option;
    if (e.verb == kWill) {
        if ((o == kOptTn3270e && offerTn3270e_) || o == kOptTerminalType || Offered(o)) {
            // A WILL that answers our own DO needs no further DO; repeating it could keep the two
            // sides confirming each other without end.
            if (!sentDo_[o]) reply += Negotiation(kDo, o);
            sentDo_[o] = true;
            if (o == kOptTn3270e)
                reply +=
                    Subnegotiation(kOptTn3270e, {char(tn3270e::kSend), char(tn3270e::kDeviceType)});
            if (o == kOptTerminalType)
                reply += Subnegotiation(kOptTerminalType, {char(1)});  // SEND
            // Each direction of an option is agreed separately; the four flags collect what the
            // start of plain TN3270 waits for.
            if (o == kOptBinary) himBinary_ = true;
            if (o == kOptEor) himEor_ = true;
        } else {
            reply += Negotiation(kDont, o);
        }
    } else if (e.verb == kWont) {
        // Refusing TN3270E falls back to asking for the terminal type. The sentDo_ test makes this
        // happen once, even if the refusal is repeated.
        if (o == kOptTn3270e && !tn3270e_ && !sentDo_[kOptTerminalType]) {
            sentDo_[kOptTerminalType] = true;  // the client wants plain TN3270
            reply += Negotiation(kDo, kOptTerminalType);
        } else if (o == kOptTerminalType && !tn3270e_) {
            // Without a terminal type no session can be chosen in plain TN3270, so the dialogue
            // ends.
            return Fail("the client sends no terminal type");
        }
    } else if (e.verb == kDo) {
        if (Offered(o)) {
            if (!sentWill_[o]) reply += Negotiation(kWill, o);
            sentWill_[o] = true;
            if (o == kOptBinary) usBinary_ = true;
            if (o == kOptEor) usEor_ = true;
        } else {
            reply += Negotiation(kWont, o);
        }
    }
    // Plain TN3270 shows its first screen when the last of the four agreements arrives, in
    // whatever order they come. TN3270E starts from its FUNCTIONS exchange instead.
    if (!ready_ && !tn3270e_ && session_ && himBinary_ && himEor_ && usBinary_ && usEor_)
        reply += Begin();
    return reply;
}

std::string Dialogue::DeviceType(const std::string& data) {
    // DEVICE-TYPE REQUEST <type> [CONNECT <lu> | ASSOCIATE <name>]
    size_t end = 3;
    // The type starts after the option, DEVICE-TYPE and REQUEST bytes and runs to the first
    // keyword, or to the end of the data when neither is there.
    while (end < data.size() && data[end] != tn3270e::kConnect && data[end] != tn3270e::kAssociate)
        ++end;
    const std::string type = data.substr(3, end - 3);
    std::string lu;
    if (end < data.size() && data[end] == tn3270e::kConnect) lu = data.substr(end + 1);
    auto reject = [](uint8_t reason) {
        return Subnegotiation(kOptTn3270e, {char(tn3270e::kDeviceType), char(tn3270e::kReject),
                                            char(tn3270e::kReason), char(reason)});
    };
    // A printer asked for by association: this host serves no printers;
    // a terminal type cannot be associated at all.
    if (end < data.size() && data[end] == tn3270e::kAssociate) {
        std::string t = type;
        std::transform(t.begin(), t.end(), t.begin(), ::toupper);
        return reject(t.rfind("IBM-3287-", 0) == 0 ? tn3270e::kReasonUnsupportedRequest
                                                   : tn3270e::kReasonInvalidAssociate);
    }
    if (!Choose(type, lu)) {
        // Choose gives one result for all failures, so its checks are repeated here to find the
        // reason: first the type, then whether the LU exists at all.
        if (TerminalModel(type) == 0) return reject(tn3270e::kReasonInvalidDeviceType);
        // The LU exists but the terminal cannot show its screen size.
        return reject(Chosen(lu) != nullptr ? tn3270e::kReasonTypeNameError
                                            : tn3270e::kReasonInvalidName);
    }
    // Echoes the type as the client wrote it and names the session actually assigned, which tells
    // a client that asked for no LU which one it got.
    return Subnegotiation(kOptTn3270e, std::string{char(tn3270e::kDeviceType), char(tn3270e::kIs)} +
                                           type + char(tn3270e::kConnect) + session_->LongName());
}

std::string Dialogue::Subnegotiate(const std::string& data) {
    if (data.size() < 2) return "";
    const uint8_t option = static_cast<uint8_t>(data[0]);
    // The terminal type is taken once; when a session has been chosen, a repeated answer is
    // ignored.
    if (option == kOptTerminalType && static_cast<uint8_t>(data[1]) == 0 && !tn3270e_ &&
        !session_) {
        // "IBM-3278-2@LUNAME" asks for an LU by name (RFC 1646).
        const std::string name = data.substr(2);
        const size_t at = name.find('@');
        const std::string lu = at == std::string::npos ? "" : name.substr(at + 1);
        // "IBM-3278-2@LUA" splits at index 10 into the type and "LUA". With no "@" the position is
        // npos and substr takes the whole name as the type.
        if (!Choose(name.substr(0, at), lu))
            return Fail("terminal type " + name + " cannot show the session");
        std::string reply;
        // Plain TN3270 needs both options in both directions. Marking them as sent keeps Negotiate
        // from repeating the requests when the client agrees.
        for (uint8_t o : {kOptEor, kOptBinary}) {
            if (!sentDo_[o]) reply += Negotiation(kDo, o);
            if (!sentWill_[o]) reply += Negotiation(kWill, o);
            sentDo_[o] = sentWill_[o] = true;
        }
        return reply;
    }
    // Once the first screen is out, further TN3270E negotiation is ignored, so it cannot change
    // the session or the record format in use.
    if (option != kOptTn3270e || data.size() < 3 || ready_) return "";
    const uint8_t what = static_cast<uint8_t>(data[1]);
    const uint8_t verb = static_cast<uint8_t>(data[2]);
    if (what == tn3270e::kDeviceType && verb == tn3270e::kRequest) return DeviceType(data);
    if (what == tn3270e::kFunctions && session_) {
        // Of the optional functions this host has BIND-IMAGE (a client
        // sends Attn only on a bound session) and SYSREQ.
        std::string agreed;
        for (size_t i = 3; i < data.size(); ++i) {
            const uint8_t f = static_cast<uint8_t>(data[i]);
            if ((f == tn3270e::kFunctionBindImage || f == tn3270e::kFunctionSysreq) &&
                agreed.find(static_cast<char>(f)) == std::string::npos)
                agreed.push_back(static_cast<char>(f));
        }
        const std::string heads{char(tn3270e::kFunctions)};
        // A request for more than this host has is answered with the reduced list: of BIND-IMAGE,
        // RESPONSES and SYSREQ two are agreed, 2 differs from 3, and the client is asked to settle
        // for those two. A function listed twice also leads here.
        if (verb == tn3270e::kRequest && agreed.size() != data.size() - 3)
            return Subnegotiation(kOptTn3270e, heads + char(tn3270e::kRequest) + agreed);
        // An IS from the client accepts the reduced list and needs no answer; a REQUEST that fits
        // is confirmed with IS.
        if (verb == tn3270e::kRequest || verb == tn3270e::kIs) {
            std::string reply;
            if (verb == tn3270e::kRequest)
                reply = Subnegotiation(kOptTn3270e, heads + char(tn3270e::kIs) + agreed);
            // Both flags must be set before the calls below: Bind sends nothing unless bound_ is
            // set, and Begin's record gets its header only when tn3270e_ is set.
            tn3270e_ = true;
            bound_ =
                agreed.find(static_cast<char>(tn3270e::kFunctionBindImage)) != std::string::npos;
            return reply + Bind() + Begin();
        }
    }
    return "";
}

// The BIND image of an LU 2 session: the default 24x80 and the session's
// size as the alternate one.
std::string Dialogue::Bind() const {
    if (!bound_) return "";
    // The length is given because the bytes contain nulls, which would end a plain C string. These
    // 14 bytes and six zeros put the four size bytes at offsets 20 to 23 and the size code at 24.
    std::string ru("\x31\x01\x03\x03\xB1\x90\x30\x80\x00\x00\x87\x87\x00\x02", 14);
    ru += std::string(6, '\0');
    ru.push_back(24);
    ru.push_back(80);
    ru.push_back(static_cast<char>(session_->Rows()));
    ru.push_back(static_cast<char>(session_->Columns()));
    ru.push_back(static_cast<char>(0x7E));  // the default and the alternate size as given
    ru += std::string(2, '\0');             // no primary LU name
    std::string header(tn3270e::kHeaderSize, '\0');
    header[0] = static_cast<char>(tn3270e::kDataBindImage);
    return FrameRecord(header + ru);
}

std::string Dialogue::Receive(const std::string& bytes, tezsim::Clock::time_point now) {
    if (finished_) return "";
    std::vector<TelnetEvent> events;
    // Events decoded from a faulty stream are still handled, and the fault is reported after them.
    const bool good = decoder_.Feed(bytes, events);
    std::string reply;
    for (const TelnetEvent& e : events) {
        // When an event has ended the dialogue, the rest of the batch is dropped; replies already
        // collected are still returned.
        if (finished_) break;
        switch (e.type) {
        case TelnetEvent::Type::Negotiation: reply += Negotiate(e); break;
        case TelnetEvent::Type::Subnegotiation: reply += Subnegotiate(e.data); break;
        case TelnetEvent::Type::Record: reply += Record(e.data, "", now); break;
        case TelnetEvent::Type::Command:
            // Attn: a Telnet BREAK or IP (RFC 1576; x3270 sends BREAK in
            // TN3270, IP on a bound TN3270E session); SysReq: IP's sibling
            // AO with the TN3270E SYSREQ function (RFC 2355).
            if (e.verb == kIp || e.verb == kBreak) reply += Record({}, "@A@Q", now);
            else if (e.verb == kAo && tn3270e_) reply += Record({}, "@A@H", now);
            break;
        }
    }
    if (!good) Fail("bad Telnet stream");
    return reply;
}

std::string Dialogue::Record(const std::string& data, const std::string& command,
                             tezsim::Clock::time_point now) {
    // A non-empty `command` stands for Attn or SysReq, which come as Telnet commands and carry
    // neither header nor screen data.
    const bool attention = !command.empty();
    if (!ready_ || waiting_) return "";  // the terminal is locked while the host answers
    std::string body = data;
    if (tn3270e_ && !attention) {
        if (body.size() < tn3270e::kHeaderSize || body[0] != tn3270e::kData3270) return "";
        body.erase(0, tn3270e::kHeaderSize);
    }
    tezsim::ScriptedSession& s = *session_;
    std::string key;
    std::optional<Inbound> in;
    if (attention) key = command;
    else if ((in = ParseInbound(body, s.Size(), page_)))
        key = in->testRequest ? "@A@H" : AidMnemonic(in->aid);
    // The terminal locked its keyboard when it sent the record, so input that yields no key still
    // gets a write that unlocks it.
    if (key.empty()) return Out(WriteWcc(kWccRestore));
    tezsim::Key reset;
    reset.mnemonic = "@R";
    s.SendKeys({reset}, now);  // a rejected key's lock ends with the next one
    if (in) {
        const auto& cells = s.Cells();
        const int n = s.Size();
        for (const auto& [address, text] : in->fields) {
            const int attr = tezsim::FieldStart(cells, address);
            if (attr < 0) {
                // An unformatted screen: its whole buffer, nulls left out.
                s.PutString(1, text);
                continue;
            }
            // Text for a protected field is ignored; the host's own screen decides what may be
            // changed, not the client.
            if (tezsim::IsProtectedAt(cells, address)) continue;
            // Counts the field positions before the address, across the screen's end if need be:
            // with n = 1920, attribute 1918 and address 2, -1917 % 1920 + 1920 gives 3, for
            // positions 1919, 0 and 1.
            const int used = ((address - attr - 1) % n + n) % n;
            const int room = tezsim::FieldLength(cells, attr) - used;
            if (room <= 0) continue;
            std::string value = text.substr(0, static_cast<size_t>(room));
            // Filling up to the end of the field clears what a longer earlier value left there.
            value.resize(static_cast<size_t>(room), '\0');  // nulls were left out of the read
            // A field that wraps from the last position to the first: both parts.
            const size_t head = static_cast<size_t>(std::min(room, n - address));
            // With n = 1920, address 1915 and room for 10, the head is 5: those go to position
            // 1916, counted from 1, and the other five to position 1.
            s.PutString(address + 1, value.substr(0, head));
            if (head < value.size()) s.PutString(1, value.substr(head));
        }
        // A negative cursor means the record gave none; otherwise it is moved to the session's
        // count from 1.
        if (in->cursor >= 0) s.SetCursor(in->cursor + 1);
    }
    tezsim::Key aid;
    aid.mnemonic = key;
    // A key the session does not accept is answered at once, and waiting_ stays false so that the
    // next record is taken.
    if (s.SendKeys({aid}, now) != HLLAPI_RC_OK) return Out(WriteWcc(kWccRestore | kWccAlarm));
    waiting_ = true;
    // Clear has already emptied the terminal's own screen, so it must be painted again even if the
    // session's version does not change.
    rewrite_ = key == "@C";
    // A session that is not busy is answered in this same reply; otherwise a later Tick sends the
    // answer.
    return Tick(now);
}

std::string Dialogue::Tick(tezsim::Clock::time_point now) {
    if (finished_ || !ready_) return "";
    // The session's time is moved on before its version and keyboard are looked at, so that a
    // change due by `now` is seen in this call.
    session_->Advance(now);
    if (!waiting_) {
        // A screen the host shows on its own ("after"): an unsolicited write.
        return session_->PsVersion() != shownVersion_ ? Begin() : "";
    }
    // Nothing is sent while the session is busy, which leaves the terminal locked and Record
    // dropping input until the answer is ready.
    if (session_->KeyboardState() == tezsim::Keyboard::Busy) return "";
    waiting_ = false;
    return Answer();
}

std::string Dialogue::Answer() {
    tezsim::ScriptedSession& s = *session_;
    // A changed version or a pending Clear needs the full screen; otherwise a control character
    // alone is enough and leaves the terminal's contents in place.
    if (s.PsVersion() != shownVersion_ || rewrite_) {
        rewrite_ = false;
        return Begin();
    }
    // No new screen: the keyboard is restored; a rejected key sounds the alarm.
    const bool rejected = s.KeyboardState() == tezsim::Keyboard::Inhibited;
    return Out(WriteWcc(rejected ? kWccRestore | kWccAlarm : kWccRestore));
}

}  // namespace tezhost

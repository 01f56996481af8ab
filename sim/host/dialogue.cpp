// A client's TN3270 / TN3270E dialogue with tezhost (see dialogue.h).
#include "dialogue.h"

#include "../server/screen_ops.h"
#include "internal/hllapi.h"

#include <algorithm>
#include <cctype>

namespace tezhost {
namespace {

using namespace telnet;

// Screen sizes of the 3278 models: the alternate size of model 3, 4, 5
// (every model's default size is 24x80).
bool modelSize(int model, int& rows, int& columns) {
    switch (model) {
    case 2: rows = 24, columns = 80; return true;
    case 3: rows = 32, columns = 80; return true;
    case 4: rows = 43, columns = 80; return true;
    case 5: rows = 27, columns = 132; return true;
    default: return false;
    }
}

// "IBM-3278-2", "IBM-3279-5-E", ... -> the model number, or 0.
int terminalModel(const std::string& type) {
    std::string t = type;
    std::transform(t.begin(), t.end(), t.begin(), ::toupper);
    if (t.size() < 10 || (t.rfind("IBM-3278-", 0) != 0 && t.rfind("IBM-3279-", 0) != 0)) return 0;
    if (t.size() > 10 && t.substr(10) != "-E") return 0;
    const int model = t[9] - '0';
    int rows = 0, columns = 0;
    return modelSize(model, rows, columns) ? model : 0;
}

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

bool offered(uint8_t option) { return option == OptBinary || option == OptEor; }

}  // namespace

Dialogue::Dialogue(const tezsim::Scenario& scenario, char session, bool offerTn3270e)
    : scenario_(scenario), letter_(session), offerTn3270e_(offerTn3270e) {}

std::string Dialogue::fail(const std::string& why) {
    finished_ = true;
    reason_ = why;
    return "";
}

std::string Dialogue::start() {
    const uint8_t first = offerTn3270e_ ? OptTn3270e : OptTerminalType;
    sentDo_[first] = true;
    return negotiation(DO, first);
}

bool Dialogue::choose(const std::string& terminal, const std::string& lu) {
    model_ = terminalModel(terminal);
    if (model_ == 0) return false;
    const tezsim::SessionDef* chosen = nullptr;
    for (const tezsim::SessionDef& d : scenario_.sessions) {
        if (d.connectionType != 'H' || d.is5250 || !d.host.empty()) continue;
        const bool match =
            !lu.empty() ? (sameName(lu, std::string(1, d.letter)) || sameName(lu, d.longName))
                        : (letter_ == 0 || d.letter == letter_);
        if (match) {
            chosen = &d;
            break;
        }
    }
    if (chosen == nullptr) return false;
    int rows = 0, columns = 0;
    modelSize(model_, rows, columns);
    if (!(chosen->rows == 24 && chosen->columns == 80) &&
        !(chosen->rows == rows && chosen->columns == columns))
        return false;  // the terminal cannot show the session's screen
    session_ = std::make_unique<tezsim::ScriptedSession>(*chosen, scenario_);
    return true;
}

std::string Dialogue::out(const std::string& data) const {
    if (!tn3270e_) return frameRecord(data);
    return frameRecord(std::string(tn3270e::HeaderSize, '\0') + data);
}

std::string Dialogue::begin() {
    ready_ = true;
    shownVersion_ = session_->psVersion();
    const bool alternate = !(session_->rows() == 24 && session_->columns() == 80);
    return out(eraseWrite(session_->cells(), session_->cursor() - 1, alternate));
}

std::string Dialogue::negotiate(const TelnetEvent& e) {
    std::string reply;
    const uint8_t o = e.option;
    if (e.verb == WILL) {
        if (o == OptTn3270e || o == OptTerminalType || offered(o)) {
            if (!sentDo_[o]) reply += negotiation(DO, o);
            sentDo_[o] = true;
            if (o == OptTn3270e)
                reply +=
                    subnegotiation(OptTn3270e, {char(tn3270e::Send), char(tn3270e::DeviceType)});
            if (o == OptTerminalType) reply += subnegotiation(OptTerminalType, {char(1)});  // SEND
            if (o == OptBinary) himBinary_ = true;
            if (o == OptEor) himEor_ = true;
        } else {
            reply += negotiation(DONT, o);
        }
    } else if (e.verb == WONT) {
        if (o == OptTn3270e && !tn3270e_ && !sentDo_[OptTerminalType]) {
            sentDo_[OptTerminalType] = true;  // the client wants plain TN3270
            reply += negotiation(DO, OptTerminalType);
        } else if (o == OptTerminalType && !tn3270e_) {
            return fail("the client sends no terminal type");
        }
    } else if (e.verb == DO) {
        if (offered(o)) {
            if (!sentWill_[o]) reply += negotiation(WILL, o);
            sentWill_[o] = true;
            if (o == OptBinary) usBinary_ = true;
            if (o == OptEor) usEor_ = true;
        } else {
            reply += negotiation(WONT, o);
        }
    }
    if (!ready_ && !tn3270e_ && session_ && himBinary_ && himEor_ && usBinary_ && usEor_)
        reply += begin();
    return reply;
}

std::string Dialogue::deviceType(const std::string& data) {
    // DEVICE-TYPE REQUEST <type> [CONNECT <lu> | ASSOCIATE <name>]
    size_t end = 3;
    while (end < data.size() && data[end] != tn3270e::Connect && data[end] != tn3270e::Associate)
        ++end;
    const std::string type = data.substr(3, end - 3);
    std::string lu;
    if (end < data.size() && data[end] == tn3270e::Connect) lu = data.substr(end + 1);
    if (end < data.size() && data[end] == tn3270e::Associate)
        return subnegotiation(
            OptTn3270e, {char(tn3270e::DeviceType), char(tn3270e::Reject), char(tn3270e::Reason),
                         char(tn3270e::ReasonInvalidName)});
    if (!choose(type, lu)) {
        const char reason = terminalModel(type) == 0 ? tn3270e::ReasonInvalidDeviceType
                                                     : tn3270e::ReasonInvalidName;
        return subnegotiation(OptTn3270e, {char(tn3270e::DeviceType), char(tn3270e::Reject),
                                           char(tn3270e::Reason), reason});
    }
    return subnegotiation(OptTn3270e, std::string{char(tn3270e::DeviceType), char(tn3270e::Is)} +
                                          type + char(tn3270e::Connect) + session_->longName());
}

std::string Dialogue::subnegotiate(const std::string& data) {
    if (data.size() < 2) return "";
    const uint8_t option = static_cast<uint8_t>(data[0]);
    if (option == OptTerminalType && static_cast<uint8_t>(data[1]) == 0 && !tn3270e_ && !session_) {
        // "IBM-3278-2@LUNAME" asks for an LU by name (RFC 1646).
        const std::string name = data.substr(2);
        const size_t at = name.find('@');
        const std::string lu = at == std::string::npos ? "" : name.substr(at + 1);
        if (!choose(name.substr(0, at), lu))
            return fail("terminal type " + name + " cannot show the session");
        std::string reply;
        for (uint8_t o : {OptEor, OptBinary}) {
            if (!sentDo_[o]) reply += negotiation(DO, o);
            if (!sentWill_[o]) reply += negotiation(WILL, o);
            sentDo_[o] = sentWill_[o] = true;
        }
        return reply;
    }
    if (option != OptTn3270e || data.size() < 3 || ready_) return "";
    const uint8_t what = static_cast<uint8_t>(data[1]);
    const uint8_t verb = static_cast<uint8_t>(data[2]);
    if (what == tn3270e::DeviceType && verb == tn3270e::Request) return deviceType(data);
    if (what == tn3270e::Functions && session_) {
        // This host offers none of the optional functions.
        if (verb == tn3270e::Request && data.size() > 3)
            return subnegotiation(OptTn3270e, {char(tn3270e::Functions), char(tn3270e::Request)});
        if (verb == tn3270e::Request || verb == tn3270e::Is) {
            std::string reply;
            if (verb == tn3270e::Request)
                reply = subnegotiation(OptTn3270e, {char(tn3270e::Functions), char(tn3270e::Is)});
            tn3270e_ = true;
            return reply + begin();
        }
    }
    return "";
}

std::string Dialogue::receive(const std::string& bytes, tezsim::Clock::time_point now) {
    if (finished_) return "";
    std::vector<TelnetEvent> events;
    const bool good = decoder_.feed(bytes, events);
    std::string reply;
    for (const TelnetEvent& e : events) {
        if (finished_) break;
        switch (e.type) {
        case TelnetEvent::Type::Negotiation: reply += negotiate(e); break;
        case TelnetEvent::Type::Subnegotiation: reply += subnegotiate(e.data); break;
        case TelnetEvent::Type::Record: reply += record(e.data, false, now); break;
        case TelnetEvent::Type::Command:
            if (e.verb == IP) reply += record({}, true, now);  // Attn (RFC 1576)
            break;
        }
    }
    if (!good) fail("bad Telnet stream");
    return reply;
}

std::string Dialogue::record(const std::string& data, bool attention,
                             tezsim::Clock::time_point now) {
    if (!ready_ || waiting_) return "";  // the terminal is locked while the host answers
    std::string body = data;
    if (tn3270e_ && !attention) {
        if (body.size() < tn3270e::HeaderSize || body[0] != tn3270e::Data3270) return "";
        body.erase(0, tn3270e::HeaderSize);
    }
    tezsim::ScriptedSession& s = *session_;
    std::string key;
    std::optional<Inbound> in;
    if (attention) key = "@A@Q";
    else if ((in = parseInbound(body, s.size()))) key = aidMnemonic(in->aid);
    if (key.empty()) return out(writeWcc(WccRestore));
    tezsim::Key reset;
    reset.mnemonic = "@R";
    s.sendKeys({reset}, now);  // a rejected key's lock ends with the next one
    if (in) {
        const auto& cells = s.cells();
        const int n = s.size();
        for (const auto& [address, text] : in->fields) {
            const int attr = tezsim::fieldStart(cells, address);
            if (attr < 0 || tezsim::isProtectedAt(cells, address)) continue;
            const int used = ((address - attr - 1) % n + n) % n;
            const int room = tezsim::fieldLength(cells, attr) - used;
            if (room <= 0) continue;
            std::string value = text.substr(0, static_cast<size_t>(room));
            value.resize(static_cast<size_t>(room), '\0');  // nulls were left out of the read
            s.putString(address + 1,
                        value.substr(0, static_cast<size_t>(std::min(room, n - address))));
        }
        if (in->cursor >= 0) s.setCursor(in->cursor + 1);
    }
    tezsim::Key aid;
    aid.mnemonic = key;
    if (s.sendKeys({aid}, now) != HLLAPI_RC_OK) return out(writeWcc(WccRestore | WccAlarm));
    waiting_ = true;
    rewrite_ = key == "@C";
    return tick(now);
}

std::string Dialogue::tick(tezsim::Clock::time_point now) {
    if (!waiting_ || finished_) return "";
    session_->advance(now);
    if (session_->keyboard() == tezsim::Keyboard::Busy) return "";
    waiting_ = false;
    return answer();
}

std::string Dialogue::answer() {
    tezsim::ScriptedSession& s = *session_;
    if (s.psVersion() != shownVersion_ || rewrite_) {
        rewrite_ = false;
        return begin();
    }
    // No new screen: the keyboard is restored; a rejected key sounds the alarm.
    const bool rejected = s.keyboard() == tezsim::Keyboard::Inhibited;
    return out(writeWcc(rejected ? WccRestore | WccAlarm : WccRestore));
}

}  // namespace tezhost

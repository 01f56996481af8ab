// A host session backed by a b3270 child process (see b3270_session.h).
#include "b3270_session.h"

#include "internal/hllapi.h"
#include "screen_ops.h"
#include "scripted_session.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace tezsim {
namespace {

constexpr int kWriteLimitMs = 2000;   // b3270 takes its input at once
constexpr int kAnswerLimitMs = 3000;  // a local action or ReadBuffer answers at once
constexpr int kFirstScreenMs = 5000;  // the most a new session waits for its host

std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

int hexValue(const std::string& s, size_t from, size_t count) {
    int v = 0;
    for (size_t i = from; i < from + count; ++i) {
        const char c = i < s.size() ? s[i] : 'x';
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// A ReadBuffer(Ascii) character: the hex digits of its UTF-8 bytes; the
// presentation space holds Latin-1, '?' for anything beyond it.
uint8_t characterOf(const std::string& token) {
    if (token.empty() || token.size() % 2 != 0 || token.size() > 8) return '?';
    unsigned long cp = 0;
    for (size_t i = 0; i < token.size(); i += 2) {
        const int b = hexValue(token, i, 2);
        if (b < 0) return '?';
        if (i == 0) cp = b < 0x80 ? b : b < 0xE0 ? (b & 0x1F) : b < 0xF0 ? (b & 0x0F) : (b & 0x07);
        else cp = (cp << 6) | (static_cast<unsigned long>(b) & 0x3F);
    }
    return cp < 0x100 ? static_cast<uint8_t>(cp) : '?';
}

}  // namespace

std::unique_ptr<HostSession> makeSession(const SessionDef& def, const Scenario& scenario) {
    if (!def.host.empty()) return std::make_unique<B3270Session>(def);
    return std::make_unique<ScriptedSession>(def, scenario);
}

std::string B3270Session::actionFor(const std::string& m) {
    if (m.size() == 2) {
        const char c = m[1];
        if (c >= '1' && c <= '9') return "PF(" + std::to_string(c - '0') + ")";
        if (c >= 'a' && c <= 'o') return "PF(" + std::to_string(c - 'a' + 10) + ")";
        switch (c) {
        case 'E': return "Enter()";
        case 'C': return "Clear()";
        case 'x': return "PA(1)";
        case 'y': return "PA(2)";
        case 'z': return "PA(3)";
        case 'T': return "Tab()";
        case 'B': return "BackTab()";
        case 'N': return "Newline()";
        case '0': return "Home()";
        case 'L': return "Left()";
        case 'Z': return "Right()";
        case 'U': return "Up()";
        case 'V': return "Down()";
        case 'F': return "EraseEOF()";
        case 'D': return "Delete()";
        case 'I': return "ToggleInsert()";
        case 'R': return "Reset()";
        case '<': return "BackSpace()";
        default: return "";
        }
    }
    if (m == "@A@F") return "EraseInput()";
    if (m == "@A@Q") return "Attn()";
    if (m == "@A@H") return "SysReq()";
    if (m == "@A@J") return "CursorSelect()";
    return "";
}

std::string B3270Session::stringAction(const std::string& text) {
    // Inside the quotes a backslash and a quote are escaped; String reads
    // backslash sequences of its own, so a backslash is doubled once more.
    std::string out = "String(\"";
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) continue;  // nothing a 3270 keyboard types
        if (c == '\\') out += "\\\\\\\\";
        else if (c == '"') out += "\\\"";
        else out.push_back(c);
    }
    return out + "\")";
}

B3270Session::B3270Session(SessionDef def) : def_(std::move(def)) {
    cells_.assign(static_cast<size_t>(size()), Cell{});
    start();
}

B3270Session::~B3270Session() { sysio::stop(child_); }

void B3270Session::start() {
    sysio::stop(child_);
    reader_ = std::make_unique<XmlReader>();
    results_.clear();
    aidTag_ = refreshTag_ = 0;
    refreshNeeded_ = false;
    lock_ = connection_ = "not-connected";
    dead_ = false;
    const char* program = std::getenv("TEZSIM_B3270");
    std::vector<std::string> argv{program != nullptr && *program != '\0' ? program : "b3270",
                                  "-model", "3278-" + std::to_string(def_.model), "-codepage",
                                  def_.codepage};
    if (def_.tls && !def_.verifyCertificate) argv.push_back("-noverifycert");
    std::string error;
    child_ = sysio::spawn(argv, error);
    if (child_.pid <= 0) {
        gone(error);
        return;
    }
    std::string host = def_.host;
    if (!def_.lu.empty()) host = def_.lu + "@" + host;
    if (def_.tls) host = "L:" + host;
    if (!sysio::writeAll(child_.in, "<b3270-in>\n", kWriteLimitMs)) gone("it takes no input");
    const int tag = send("Connect(" + host + ")");
    ++oiaVersion_;
    // Gives the host a moment for its first screen, so a session is ready
    // when the emulator says it is; a slow host is served when it comes.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kFirstScreenMs);
    const uint64_t before = psVersion_;
    while (!dead_ && !(connected() && psVersion_ > before && !refreshNeeded_) &&
           Clock::now() < deadline) {
        auto failed = results_.find(tag);
        if (failed != results_.end() && !failed->second.success) break;
        drain(10);
        refresh();
    }
    results_.erase(tag);
}

void B3270Session::gone(const std::string& why) {
    if (!dead_) {
        ++oiaVersion_;
        std::fprintf(stderr, "tezsim: session %c: b3270 lost: %s\n", def_.letter, why.c_str());
    }
    dead_ = true;
    aidTag_ = refreshTag_ = 0;
    sysio::stop(child_, 100);
}

int B3270Session::send(const std::string& actions) {
    if (dead_) return 0;
    const int tag = nextTag_++;
    const std::string line =
        "<run actions=\"" + xmlEscape(actions) + "\" r-tag=\"" + std::to_string(tag) + "\"/>\n";
    if (!sysio::writeAll(child_.in, line, kWriteLimitMs)) {
        gone("it takes no input");
        return 0;
    }
    return tag;
}

bool B3270Session::pump(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!dead_ && !done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        drain(static_cast<int>(left));
    }
    return !dead_;
}

bool B3270Session::waitFor(int tag, Result* result, int timeoutMs) {
    if (!pump([&] { return results_.count(tag) != 0; }, timeoutMs)) {
        gone("no answer to an action");
        return false;
    }
    auto it = results_.find(tag);
    if (result != nullptr) *result = it->second;
    results_.erase(it);
    return true;
}

// A local action (typing, cursor movement): run and wait for its result;
// the screen changes it brings are the terminal's own, not host writes.
bool B3270Session::runLocal(const std::string& actions, Result& result) {
    local_ = true;
    const int tag = send(actions);
    const bool answered = tag != 0 && waitFor(tag, &result, kAnswerLimitMs);
    local_ = false;
    refresh();
    return answered;
}

void B3270Session::drain(int timeoutMs) {
    if (dead_) return;
    std::string bytes;
    sysio::ReadResult r = sysio::readSome(child_.out, bytes, timeoutMs);
    while (r == sysio::ReadResult::Data && bytes.size() < (1u << 20))
        r = sysio::readSome(child_.out, bytes, 0);
    if (!bytes.empty()) {
        reader_->feed(bytes);
        XmlElement e;
        while (reader_->next(e)) apply(e);
        if (reader_->bad()) {
            gone("bad output: " + reader_->error());
            return;
        }
    }
    if (r == sysio::ReadResult::Closed) gone("it ended");
}

void B3270Session::apply(const XmlElement& e) {
    if (e.depth == 3 && !e.end && e.name == "row") screenRows_ = true;
    if (e.depth == 3 && !e.end && e.name == "cursor" && e.attribute("enabled") == "true") {
        const int row = std::atoi(e.attribute("row").c_str());
        const int column = std::atoi(e.attribute("column").c_str());
        if (row >= 1 && row <= rows() && column >= 1 && column <= columns())
            cursor_ = (row - 1) * columns() + column - 1;
    }
    if (e.depth != 2) return;
    if (e.name == "screen" && !e.end) screenRows_ = false;
    if (e.end) {
        if (e.name == "screen" && screenRows_) {
            refreshNeeded_ = true;
            if (!local_) ++psVersion_;  // a host write
        }
        return;
    }
    if (e.name == "erase") {
        refreshNeeded_ = true;
        if (!local_) ++psVersion_;
    } else if (e.name == "oia" && e.attribute("field") == "lock") {
        lock_ = e.attribute("value");
        ++oiaVersion_;
    } else if (e.name == "connection") {
        connection_ = e.attribute("state");
        ++oiaVersion_;
    } else if (e.name == "run-result") {
        const int tag = std::atoi(e.attribute("r-tag").c_str());
        Result result{e.attribute("success") == "true", e.attribute("text")};
        if (tag == aidTag_) {
            aidTag_ = 0;
            ++oiaVersion_;
        } else if (tag == refreshTag_) {
            refreshTag_ = 0;
            if (result.success) readBuffer(result.text);
        } else if (tag != 0) {
            results_[tag] = result;
        }
    }
}

// Reads the buffer again after a change, once b3270 is free to answer at
// once (not while it works on an attention key).
void B3270Session::refresh() {
    if (dead_ || !refreshNeeded_ || aidTag_ != 0) return;
    refreshNeeded_ = false;
    refreshTag_ = send("ReadBuffer(Ascii)");
    if (!pump([&] { return refreshTag_ == 0; }, kAnswerLimitMs)) gone("no answer to ReadBuffer");
}

// ReadBuffer(Ascii): one line per row, one token per position: two hex
// digits for a character, "SF(c0=XX ...)" for a field attribute, "SA(...)"
// (character attributes, no position of their own) left out.
void B3270Session::readBuffer(const std::string& text) {
    std::vector<Cell> cells(static_cast<size_t>(size()), Cell{});
    std::istringstream lines(text);
    std::string line;
    int row = 0;
    while (std::getline(lines, line) && row < rows()) {
        int column = 0;
        size_t i = 0;
        while (i < line.size() && column < columns()) {
            if (line[i] == ' ') {
                ++i;
                continue;
            }
            size_t end = line.find(' ', i);
            if (line.compare(i, 3, "SF(") == 0 || line.compare(i, 3, "SA(") == 0)
                end = line.find(')', i);
            if (end == std::string::npos) end = line.size();
            const std::string token =
                line.substr(i, end - i + (line[i] == 'S' && end < line.size() ? 1 : 0));
            i = end + 1;
            Cell cell;
            if (token.rfind("SA(", 0) == 0) continue;
            if (token.rfind("SF(", 0) == 0) {
                const size_t at = token.find("c0=");
                const int attr = at == std::string::npos ? 0 : hexValue(token, at + 3, 2);
                cell.isAttribute = true;
                cell.ch = 0;
                cell.attribute = static_cast<uint8_t>((attr < 0 ? 0 : attr) | kAttrBase);
            } else {
                cell.ch = characterOf(token);
            }
            cells[static_cast<size_t>(row * columns() + column)] = cell;
            ++column;
        }
        ++row;
    }
    cells_ = std::move(cells);
}

void B3270Session::advance(Clock::time_point) {
    drain(0);
    refresh();
}

// In 3270 mode (plain TN3270, TN3270E, or the SSCP-LU session a host
// shows before its logon): not while Telnet is negotiated or in NVT mode.
bool B3270Session::connected() const {
    const std::string& c = connection_;
    return !dead_ && c.rfind("connected-", 0) == 0 &&
           (c.find("3270") != std::string::npos || c.find("sscp") != std::string::npos);
}

bool B3270Session::busy() const { return aidTag_ != 0 || lock_.find("wait") != std::string::npos; }

Keyboard B3270Session::keyboard() const {
    if (!connected()) return Keyboard::Inhibited;
    if (busy()) return Keyboard::Busy;
    return lock_.empty() ? Keyboard::Free : Keyboard::Inhibited;
}

OiaImage B3270Session::oia() const {
    OiaImage o = readyOia(false, def_.letter);
    if (dead_) {
        o[kOiaCheckByte] |= kOiaMachineCheck;
        showInhibited(o, "MACH");
    } else if (!connected()) {
        o[kOiaCheckByte] |= kOiaCommCheck;
        showInhibited(o, "COMM");
    } else if (busy()) {
        o[kOiaSystemWaitByte] |= kOiaSystemWait;
        showInhibited(o, "SYSTEM");
    } else if (lock_.rfind("minus", 0) == 0) {
        o[kOiaMinusFunctionByte] |= kOiaMinusFunction;
        showInhibited(o, "");
    } else if (!lock_.empty()) {
        o[kOiaWrongPlaceByte] |= kOiaWrongPlace;  // an operator error: protected, numeric, overflow
        showInhibited(o, "");
    }
    return o;
}

void B3270Session::setCursor(int position) {
    if (keyboard() == Keyboard::Busy || position < 1 || position > size()) return;
    cursor_ = position - 1;
    if (!connected()) return;
    Result r;
    runLocal("MoveCursor1(" + std::to_string(cursor_ / columns() + 1) + "," +
                 std::to_string(cursor_ % columns() + 1) + ")",
             r);
}

int B3270Session::sendKeys(const std::vector<Key>& keys, Clock::time_point) {
    std::string actions;
    std::string typed;
    auto flush = [&]() -> int {
        if (!typed.empty()) actions += stringAction(typed) + " ";
        typed.clear();
        if (actions.empty()) return HLLAPI_RC_OK;
        Result r;
        const bool answered = runLocal(actions, r);
        actions.clear();
        if (!answered) return HLLAPI_RC_SYSTEM_ERROR;
        return r.success ? HLLAPI_RC_OK : HLLAPI_RC_INHIBITED;
    };
    for (const Key& k : keys) {
        if (dead_ || connection_ == "not-connected") {
            // Reset on a lost session starts the emulator and the link again.
            if (!k.isChar && k.mnemonic == "@R") {
                start();
                return HLLAPI_RC_OK;
            }
            return HLLAPI_RC_INHIBITED;
        }
        if (busy()) return HLLAPI_RC_BUSY;  // b3270 would hold these keys until the host answers
        if (k.isChar) {
            typed.push_back(static_cast<char>(k.ch));
            continue;
        }
        const std::string action = actionFor(k.mnemonic);
        if (action.empty()) continue;
        if (!typed.empty()) actions += stringAction(typed) + " ";
        typed.clear();
        if (!isAidKey(k) || k.mnemonic == "@R") {
            actions += action + " ";
            continue;
        }
        if (int rc = flush(); rc != HLLAPI_RC_OK) return rc;
        switch (keyboard()) {
        case Keyboard::Busy: return HLLAPI_RC_BUSY;
        case Keyboard::Inhibited: return HLLAPI_RC_INHIBITED;
        case Keyboard::Free: break;
        }
        aidTag_ = send(action);  // b3270 answers when the host has answered
        ++oiaVersion_;
    }
    return flush();
}

int B3270Session::putString(int position, const std::string& text) {
    if (keyboard() != Keyboard::Free) return HLLAPI_RC_INHIBITED;
    const int start = position - 1;
    const int fits = writableRun(cells_, start, static_cast<int>(text.size()));
    if (fits < 0) return HLLAPI_RC_INHIBITED;
    auto move = [&](int p) {
        return "MoveCursor1(" + std::to_string(p / columns() + 1) + "," +
               std::to_string(p % columns() + 1) + ") ";
    };
    // Copy String to PS leaves the cursor where it was.
    Result r;
    const bool answered = runLocal(
        move(start) + stringAction(text.substr(0, static_cast<size_t>(fits))) + " " + move(cursor_),
        r);
    if (!answered) return HLLAPI_RC_SYSTEM_ERROR;
    if (!r.success) return HLLAPI_RC_INHIBITED;
    return fits < static_cast<int>(text.size()) ? HLLAPI_RC_DATA_ERROR : HLLAPI_RC_OK;
}

}  // namespace tezsim

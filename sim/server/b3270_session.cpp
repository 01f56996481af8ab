// A host session backed by a b3270 child process (see b3270_session.h).
#include "b3270_session.h"
#include "recorder.h"

#include "codepage.h"
#include "internal/hllapi.h"
#include "screen_ops.h"
#include "scripted_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <thread>

namespace tezsim {
namespace {

constexpr int kWriteLimitMs = 2000;   // b3270 takes its input at once
constexpr int kAnswerLimitMs = 3000;  // a local action or ReadBuffer answers at once
constexpr int kFirstScreenMs = 5000;  // the most a new session waits for its host

std::string XmlEscape(const std::string& s) {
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

// An action argument as one quoted string: no text of a scenario ends the
// argument or the action (inside the quotes b3270 reads \" and \\).
std::string QuotedArgument(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

int HexValue(std::string_view s, size_t from, size_t count) {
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

// A ReadBuffer(Ascii) character: the hex digits of its UTF-8 bytes, in
// the presentation space's code page; '?' for one it lacks.
uint8_t CharacterOf(std::string_view token) {
    // Nearly every character of a screen is one byte of ASCII.
    if (const int b = token.size() == 2 ? HexValue(token, 0, 2) : -1; b >= 0 && b < 0x80) {
        const int ps = UnicodeToPs(static_cast<uint32_t>(b));
        return ps < 0 ? '?' : static_cast<uint8_t>(ps);
    }
    if (token.empty() || token.size() % 2 != 0 || token.size() > 8) return '?';
    std::string utf8;
    for (size_t i = 0; i < token.size(); i += 2) {
        const int b = HexValue(token, i, 2);
        if (b < 0) return '?';
        utf8.push_back(static_cast<char>(b));
    }
    size_t at = 0;
    const int32_t u = NextUtf8(utf8, at);
    const int ps = u < 0 || at != utf8.size() ? -1 : UnicodeToPs(static_cast<uint32_t>(u));
    return ps < 0 ? '?' : static_cast<uint8_t>(ps);
}

// The text of the mark behind an attention key sent on the script socket.
std::string AidMark(int mark) { return "tezsim aid " + std::to_string(mark); }

bool g_realHosts = true;

}  // namespace

void SetRealHosts(bool on) { g_realHosts = on; }

std::unique_ptr<HostSession> MakeSession(const SessionDef& def, const Scenario& scenario) {
    std::unique_ptr<HostSession> session;
    if (!def.host.empty()) session = std::make_unique<B3270Session>(def);
    else session = std::make_unique<ScriptedSession>(def, scenario);
    return StartRecording(std::move(session), def.recordPath, def.recordByLayout);
}

std::string B3270Session::ActionFor(const std::string& m) {
    const KeyDef* k = FindKey(m);
    return k == nullptr ? std::string() : std::string(k->action);
}

bool B3270Session::StringAction(const std::string& text, const std::string& hostCodePage,
                                std::string& action) {
    // Inside the quotes a backslash and a quote are escaped; String reads
    // backslash sequences of its own, so a backslash is doubled once more.
    // b3270 takes UTF-8 and drops what the host's code page lacks without
    // a word, so such a character is refused here.
    action = "String(\"";
    for (char c : text) {
        const uint8_t ps = static_cast<uint8_t>(c);
        std::string utf8;
        if (ps == 0 || !HostCarries(hostCodePage, ps) || !PsToUtf8(std::string(1, c), utf8))
            return false;
        if (c == '\\') action += "\\\\\\\\";
        else if (c == '"') action += "\\\"";
        else action += utf8;
    }
    action += "\")";
    return true;
}

B3270Session::B3270Session(SessionDef def) : def_(std::move(def)) {
    cells_.assign(static_cast<size_t>(Size()), Cell{});
    Start();
}

B3270Session::~B3270Session() {
    sysio::Stop(child_);
    CloseScript();
}

void B3270Session::Start() {
    sysio::Stop(child_);
    CloseScript();
    reader_ = std::make_unique<XmlReader>();
    results_.clear();
    abandoned_.clear();
    aidTag_ = refreshTag_ = 0;
    scriptAid_ = {};
    refreshNeeded_ = false;
    lock_ = connection_ = "not-connected";
    insert_ = false;
    dead_ = false;
    if (!g_realHosts) {
        dead_ = true;
        ++oiaVersion_;
        return;
    }
    const char* program = std::getenv("TEZSIM_B3270");
    std::vector<std::string> argv{program != nullptr && *program != '\0' ? program : "b3270",
                                  "-model",
                                  "3278-" + std::to_string(def_.model),
                                  "-codepage",
                                  def_.codepage,
                                  "-utf8",
                                  "-socket"};
    if (def_.tls && !def_.verifyCertificate) argv.push_back("-noverifycert");
    std::string error;
    child_ = sysio::Spawn(argv, error);
    if (child_.pid <= 0) {
        Gone(error);
        return;
    }
    scriptPath_ = kB3270ScriptSocketPrefix + std::to_string(child_.pid);
    std::string host = def_.host;
    if (!def_.lu.empty()) host = def_.lu + "@" + host;
    if (def_.tls) host = "L:" + host;
    if (!sysio::WriteAll(child_.in, "<b3270-in>\n", kWriteLimitMs)) Gone("it takes no input");
    const int tag = Send("Connect(" + QuotedArgument(host) + ")");
    ++oiaVersion_;
    // Gives the host a moment for its first screen, so a session is ready
    // when the emulator says it is; a slow host is served when it comes.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kFirstScreenMs);
    const uint64_t before = psVersion_;
    while (!dead_ && !(Connected() && psVersion_ > before && !refreshNeeded_) &&
           Clock::now() < deadline) {
        auto failed = results_.find(tag);
        if (failed != results_.end() && !failed->second.success) {
            // Why b3270 could not connect (a certificate that does not
            // verify, a refused port), on one line.
            std::string why = failed->second.text;
            for (char& c : why)
                if (static_cast<unsigned char>(c) < 0x20) c = ' ';
            std::fprintf(stderr, "tezsim: session %c: connect failed: %s\n", def_.letter,
                         why.c_str());
            break;
        }
        Drain(10);
        Refresh();
    }
    results_.erase(tag);
}

void B3270Session::Gone(const std::string& why) {
    if (!dead_) {
        ++oiaVersion_;
        std::fprintf(stderr, "tezsim: session %c: b3270 lost: %s\n", def_.letter, why.c_str());
    }
    dead_ = true;
    aidTag_ = refreshTag_ = 0;
    scriptAid_ = {};
    sysio::Stop(child_, 100);
    CloseScript();
}

void B3270Session::OpenScript() {
    script_ = sysio::ConnectChildSocket(scriptPath_, child_.pid);
    scriptPath_.clear();
}

// A socket b3270 made and we never took is removed once b3270 has ended.
void B3270Session::CloseScript() {
    sysio::CloseFd(script_);
    script_ = -1;
    scriptIn_.clear();
    if (!scriptPath_.empty() && child_.pid <= 0) {
        sysio::RemoveOwnSocket(scriptPath_);
        scriptPath_.clear();
    }
}

// The script socket is closed for good; the XML channel serves from now.
void B3270Session::ScriptFailed() {
    std::fprintf(stderr, "tezsim: session %c: b3270's script socket failed\n", def_.letter);
    CloseScript();
}

// An answer on the script socket: a "data: " line each (for ReadBuffer a
// row each), b3270's status line, then "ok" or "error".  Takes a whole
// answer out of what was read: its data lines and whether it is "ok";
// false while it is not all there.
bool B3270Session::TakeScriptAnswer(Result& answer) {
    const size_t ok = scriptIn_.find("\nok\n"), error = scriptIn_.find("\nerror\n");
    const size_t end = std::min(ok, error);
    if (end == std::string::npos) return false;
    answer = Result{end == ok, {}};
    for (size_t at = 0; at <= end;) {
        const size_t next = scriptIn_.find('\n', at);
        if (scriptIn_.compare(at, 6, "data: ") == 0)
            answer.text.append(scriptIn_, at + 6, next + 1 - (at + 6));
        at = next + 1;
    }
    scriptIn_.erase(0, scriptIn_.find('\n', end + 1) + 1);
    return true;
}

// Reads the script socket until a whole answer is there, waiting at most
// timeoutMs in all (0: takes only what is there now): the answer, not yet
// (the time is up), or a socket that failed (closed, or writing without
// end).
B3270Session::ScriptRead B3270Session::ReadScriptAnswer(Result& answer, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!TakeScriptAnswer(answer)) {
        if (scriptIn_.size() > (1u << 20)) return ScriptRead::Failed;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        switch (sysio::ReadSome(script_, scriptIn_, static_cast<int>(std::max<int64_t>(left, 0)))) {
        case sysio::ReadResult::Data: break;
        case sysio::ReadResult::Timeout: return ScriptRead::NotYet;
        case sysio::ReadResult::Closed: return ScriptRead::Failed;
        }
    }
    return ScriptRead::Answer;
}

bool B3270Session::ReadByScript(std::string& text) {
    if (!sysio::WriteAll(script_, "ReadBuffer(Ascii)\n", kWriteLimitMs)) return false;
    Result answer;
    if (ReadScriptAnswer(answer, kAnswerLimitMs) != ScriptRead::Answer) return false;
    text = std::move(answer.text);
    return answer.success;
}

// An attention key.  With the script socket the key goes there, followed
// on the same line by the buffer read and a mark on the XML channel: b3270
// runs the read as soon as the host has answered, without waiting to be
// woken for it, and the mark shows which indications the read has seen.
void B3270Session::StartAid(const std::string& action) {
    ++oiaVersion_;
    // One answer at a time on the socket: while a key that Reset abandoned
    // is still answered there, this one goes on the XML channel.
    if (script_ >= 0 && scriptAid_.mark == 0) {
        const int mark = nextTag_++;
        const std::string line = action + " ReadBuffer(Ascii) Info(\"" + AidMark(mark) + "\")\n";
        if (sysio::WriteAll(script_, line, kWriteLimitMs)) {
            scriptAid_ = ScriptAid{mark};
            return;
        }
        ScriptFailed();
    }
    aidTag_ = Send(action);  // b3270 answers when the host has answered
}

// The answer to an attention key sent on the script socket, once it is all
// there: its buffer becomes the screen when the mark came before it and
// Reset did not abandon the key; otherwise the buffer is read again.
void B3270Session::PollScript() {
    if (scriptAid_.mark == 0 || script_ < 0) return;
    Result answer;
    switch (ReadScriptAnswer(answer, 0)) {
    case ScriptRead::Answer: break;
    case ScriptRead::NotYet: return;
    case ScriptRead::Failed:
        ScriptFailed();
        answer = Result{};
        break;
    }
    Drain(0);  // b3270 wrote the mark before the answer
    const ScriptAid aid = scriptAid_;
    scriptAid_ = {};
    ++oiaVersion_;
    if (answer.success && aid.markSeen && !aid.abandoned) {
        hostRefresh_ = true;
        ReadBuffer(answer.text);
    } else {
        HostMayHaveWritten();
    }
}

int B3270Session::Send(const std::string& actions) {
    if (dead_) return 0;
    const int tag = nextTag_++;
    const std::string line =
        "<run actions=\"" + XmlEscape(actions) + "\" r-tag=\"" + std::to_string(tag) + "\"/>\n";
    if (!sysio::WriteAll(child_.in, line, kWriteLimitMs)) {
        Gone("it takes no input");
        return 0;
    }
    return tag;
}

bool B3270Session::Pump(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!dead_ && !done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        // b3270 writes a long answer in pieces as small as a byte; the read
        // looks for the next one a moment without sleeping.
        Drain(static_cast<int>(left));
    }
    return !dead_;
}

bool B3270Session::WaitFor(int tag, Result* result, int timeoutMs) {
    if (!Pump([&] { return results_.count(tag) != 0; }, timeoutMs)) {
        Gone("no answer to an action");
        return false;
    }
    auto it = results_.find(tag);
    if (result != nullptr) *result = it->second;
    results_.erase(it);
    return true;
}

// A local action (typing, cursor movement): run and wait for its result;
// the screen changes it brings are the terminal's own, not host writes.
// b3270 indicates what it displays: a blank typed over a NUL or a
// modified-data tag set shows no change there, so the buffer is read
// after a local action, unless `apply` is given: the model's change when
// the action succeeds is certain, and b3270's success confirms it.
bool B3270Session::RunLocal(const std::string& actions, Result& result,
                            const std::function<void()>& apply) {
    const bool pending = refreshNeeded_;  // a read still owed to the host
    local_ = true;
    const int tag = Send(actions);
    const bool answered = tag != 0 && WaitFor(tag, &result, kAnswerLimitMs);
    local_ = false;
    if (answered && result.success && apply) {
        apply();
        refreshNeeded_ = pending;
    } else {
        refreshNeeded_ = true;
    }
    Refresh();
    return answered;
}

bool B3270Session::Drain(int timeoutMs) {
    if (dead_) return false;
    std::string bytes;
    sysio::ReadResult r = sysio::ReadSome(child_.out, bytes, timeoutMs);
    while (r == sysio::ReadResult::Data && bytes.size() < (1u << 20))
        r = sysio::ReadSome(child_.out, bytes, 0);
    if (!bytes.empty()) {
        reader_->Feed(bytes);
        XmlElement e;
        while (reader_->Next(e)) Apply(e);
        if (reader_->Bad()) {
            Gone("bad output: " + reader_->Error());
            return false;
        }
    }
    if (r == sysio::ReadResult::Closed) Gone("it ended");
    return !bytes.empty();
}

void B3270Session::Apply(const XmlElement& e) {
    if (e.depth == 3 && !e.end && e.name == "row") screenRows_ = true;
    if (e.depth == 3 && !e.end && e.name == "cursor" && e.Attribute("enabled") == "true") {
        const int row = std::atoi(e.Attribute("row").c_str());
        const int column = std::atoi(e.Attribute("column").c_str());
        if (row >= 1 && row <= Rows() && column >= 1 && column <= Columns())
            cursor_ = (row - 1) * Columns() + column - 1;
    }
    if (e.depth != 2) return;
    if (e.name == "screen" && !e.end) screenRows_ = false;
    if (e.end && e.name == "initialize" && !scriptPath_.empty()) OpenScript();
    if (e.end) {
        if (e.name == "screen" && screenRows_) {
            refreshNeeded_ = true;
            if (!local_) {
                ++psVersion_;  // a host write
                counted_ = true;
            }
        }
        return;
    }
    if (e.name == "erase") {
        refreshNeeded_ = true;
        if (!local_) ++psVersion_;
    } else if (e.name == "oia" && e.Attribute("field") == "lock") {
        lock_ = e.Attribute("value");
        ++oiaVersion_;
        if (lock_.empty()) HostMayHaveWritten();  // the keyboard restored by a host write
    } else if (e.name == "oia" && e.Attribute("field") == "insert") {
        insert_ = e.Attribute("value") == "true";
    } else if (e.name == "connection") {
        connection_ = e.Attribute("state");
        ++oiaVersion_;
    } else if (e.name == "popup" && scriptAid_.mark != 0 &&
               e.Attribute("text") == AidMark(scriptAid_.mark)) {
        // The read behind the attention key saw every indication before.
        scriptAid_.markSeen = true;
        if (!scriptAid_.abandoned) refreshNeeded_ = false;
    } else if (e.name == "run-result") {
        const int tag = std::atoi(e.Attribute("r-tag").c_str());
        Result result{e.Attribute("success") == "true", e.Attribute("text")};
        if (tag == aidTag_) {
            aidTag_ = 0;
            ++oiaVersion_;
            HostMayHaveWritten();
        } else if (abandoned_.erase(tag) != 0) {
            // an attention key given up by Reset: its result is dropped
        } else if (tag == refreshTag_) {
            refreshTag_ = 0;
            if (result.success) ReadBuffer(result.text);
        } else if (tag != 0) {
            results_[tag] = result;
        }
    }
}

// The host answered or changed the keyboard lock: its write may have
// changed only what b3270 does not display (blanks for NULs, tags), so the
// buffer is read, and a difference found counts as a host write.
void B3270Session::HostMayHaveWritten() {
    if (local_) return;
    refreshNeeded_ = true;
    hostRefresh_ = true;
}

// Reads the buffer again after a change, once b3270 is free to answer at
// once (not while it works on an attention key).
void B3270Session::Refresh() {
    if (dead_ || !refreshNeeded_ || aidTag_ != 0 || scriptAid_.mark != 0) return;
    refreshNeeded_ = false;
    if (script_ >= 0) {
        std::string text;
        if (ReadByScript(text)) {
            ReadBuffer(text);
            return;
        }
        ScriptFailed();
    }
    refreshTag_ = Send("ReadBuffer(Ascii)");
    if (!Pump([&] { return refreshTag_ == 0; }, kAnswerLimitMs)) Gone("no answer to ReadBuffer");
}

// ReadBuffer(Ascii): one line per row, one token per position: two hex
// digits for a character, "SF(c0=XX ...)" for a field attribute, "SA(...)"
// (character attributes, no position of their own) left out.
void B3270Session::ReadBuffer(const std::string& text) {
    std::vector<Cell> cells(static_cast<size_t>(Size()), Cell{});
    std::string_view rest(text);
    for (int row = 0; row < Rows() && !rest.empty(); ++row) {
        const size_t newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        int column = 0;
        size_t i = 0;
        while (i < line.size() && column < Columns()) {
            if (line[i] == ' ') {
                ++i;
                continue;
            }
            const bool order = line.compare(i, 3, "SF(") == 0 || line.compare(i, 3, "SA(") == 0;
            size_t end = line.find(order ? ')' : ' ', i);
            if (end == std::string_view::npos) end = line.size();
            const std::string_view token =
                line.substr(i, end - i + (order && end < line.size() ? 1 : 0));
            i = end + 1;
            if (token.compare(0, 3, "SA(") == 0) continue;
            Cell cell;
            if (order) {
                const size_t at = token.find("c0=");
                const int attr = at == std::string_view::npos ? 0 : HexValue(token, at + 3, 2);
                cell = AttributeCell(static_cast<uint8_t>(attr < 0 ? 0 : attr));
            } else {
                cell.ch = CharacterOf(token);
            }
            cells[static_cast<size_t>(row * Columns() + column)] = cell;
            ++column;
        }
    }
    const auto same = [](const Cell& a, const Cell& b) {
        return a.ch == b.ch && a.isAttribute == b.isAttribute && a.attribute == b.attribute;
    };
    if (hostRefresh_ && !counted_ && !std::equal(cells.begin(), cells.end(), cells_.begin(), same))
        ++psVersion_;
    hostRefresh_ = counted_ = false;
    cells_ = std::move(cells);
}

void B3270Session::Advance(Clock::time_point) {
    Drain(0);
    PollScript();
    Refresh();
}

void B3270Session::WakeFds(std::vector<int>& fds) const {
    if (dead_) return;
    fds.push_back(child_.out);
    if (scriptAid_.mark != 0 && script_ >= 0) fds.push_back(script_);
}

// In 3270 mode (plain TN3270, TN3270E, or the SSCP-LU session a host
// shows before its logon): not while Telnet is negotiated or in NVT mode.
bool B3270Session::Connected() const {
    const std::string& c = connection_;
    return !dead_ && c.rfind("connected-", 0) == 0 &&
           (c.find("3270") != std::string::npos || c.find("sscp") != std::string::npos);
}

bool B3270Session::Busy() const {
    return aidTag_ != 0 || (scriptAid_.mark != 0 && !scriptAid_.abandoned) ||
           lock_.find("wait") != std::string::npos;
}

Keyboard B3270Session::KeyboardState() const {
    if (!Connected()) return Keyboard::Inhibited;
    if (Busy()) return Keyboard::Busy;
    return lock_.empty() ? Keyboard::Free : Keyboard::Inhibited;
}

OiaImage B3270Session::Oia() const {
    OiaImage o = ReadyOia(false, def_.letter);
    if (dead_) {
        o[kOiaCheckByte] |= kOiaMachineCheck;
        ShowInhibited(o, "MACH");
    } else if (!Connected()) {
        o[kOiaCheckByte] |= kOiaCommCheck;
        ShowInhibited(o, "COMM");
    } else if (Busy()) {
        o[kOiaSystemWaitByte] |= kOiaSystemWait;
        ShowInhibited(o, "SYSTEM");
    } else if (lock_.rfind("minus", 0) == 0) {
        o[kOiaMinusFunctionByte] |= kOiaMinusFunction;
        ShowInhibited(o, "");
    } else if (!lock_.empty()) {
        o[kOiaWrongPlaceByte] |= kOiaWrongPlace;  // an operator error: protected, numeric, overflow
        ShowInhibited(o, "");
    }
    return o;
}

void B3270Session::SetCursor(int position) {
    if (KeyboardState() == Keyboard::Busy || position < 1 || position > Size()) return;
    cursor_ = position - 1;
    if (!Connected()) return;
    Result r;
    RunLocal("MoveCursor1(" + std::to_string(cursor_ / Columns() + 1) + "," +
                 std::to_string(cursor_ % Columns() + 1) + ")",
             r);
}

// What a key string holds that this terminal cannot send: 5 for a key
// without a b3270 action (the published answer for an invalid host
// function key), 2 for a character the host cannot carry; 0 when all of
// it can go.  Nothing of a refused string is sent.
int B3270Session::Check(const std::vector<Key>& keys) const {
    for (const Key& k : keys) {
        if (!k.isChar && ActionFor(k.mnemonic).empty()) return HLLAPI_RC_INHIBITED;
        std::string action;
        if (k.isChar &&
            !StringAction(std::string(1, static_cast<char>(k.ch)), def_.codepage, action))
            return HLLAPI_RC_PARAMETER_ERROR;
    }
    return HLLAPI_RC_OK;
}

// Reset while the host holds the keyboard: b3270 frees it at once, and the
// attention key's late result no longer counts.
void B3270Session::AbandonAid() {
    if (aidTag_ != 0) abandoned_.insert(aidTag_);
    aidTag_ = 0;
    scriptAid_.abandoned = true;
    ++oiaVersion_;
}

int B3270Session::SendKeys(const std::vector<Key>& keys, Clock::time_point) {
    if (int rc = Check(keys); rc != HLLAPI_RC_OK) return rc;
    std::string actions;
    std::string typed;
    auto string = [&] {
        std::string action;
        if (!typed.empty() && StringAction(typed, def_.codepage, action)) actions += action + " ";
        typed.clear();
    };
    auto flush = [&]() -> int {
        string();
        if (actions.empty()) return HLLAPI_RC_OK;
        Result r;
        const bool answered = RunLocal(actions, r);
        actions.clear();
        if (!answered) return HLLAPI_RC_SYSTEM_ERROR;
        return r.success ? HLLAPI_RC_OK : HLLAPI_RC_INHIBITED;
    };
    for (const Key& k : keys) {
        const bool reset = !k.isChar && k.mnemonic == "@R";
        if (dead_ || connection_ == "not-connected") {
            // Reset on a lost session starts the emulator and the link again.
            if (reset) {
                Start();
                return HLLAPI_RC_OK;
            }
            return HLLAPI_RC_INHIBITED;
        }
        if (Busy()) {
            // b3270 would hold other keys until the host answers; Reset is
            // always taken.
            if (!reset) return HLLAPI_RC_BUSY;
            if (int rc = flush(); rc != HLLAPI_RC_OK) return rc;
            AbandonAid();
            actions = "Reset()";
            if (int rc = flush(); rc != HLLAPI_RC_OK) return rc;
            continue;
        }
        if (k.isChar) {
            typed.push_back(static_cast<char>(k.ch));
            continue;
        }
        const std::string action = ActionFor(k.mnemonic);
        string();
        if (!IsAidKey(k)) {
            actions += action + " ";
            continue;
        }
        if (int rc = flush(); rc != HLLAPI_RC_OK) return rc;
        switch (KeyboardState()) {
        case Keyboard::Busy: return HLLAPI_RC_BUSY;
        case Keyboard::Inhibited: return HLLAPI_RC_INHIBITED;
        case Keyboard::Free: break;
        }
        StartAid(action);
    }
    return flush();
}

int B3270Session::PutString(int position, const std::string& text) {
    if (KeyboardState() != Keyboard::Free) return HLLAPI_RC_INHIBITED;
    const int start = position - 1;
    const int fits = WritableRun(cells_, start, static_cast<int>(text.size()));
    if (fits < 0) return HLLAPI_RC_INHIBITED;
    std::string typing;
    if (!StringAction(text.substr(0, static_cast<size_t>(fits)), def_.codepage, typing))
        return HLLAPI_RC_PARAMETER_ERROR;
    auto move = [&](int p) {
        return "MoveCursor1(" + std::to_string(p / Columns() + 1) + "," +
               std::to_string(p % Columns() + 1) + ") ";
    };
    // Copy String to PS leaves the cursor where it was.  Outside insert
    // mode the typed run lies in one input field: its characters and the
    // field's modified-data tag are all it changes.
    std::function<void()> apply;
    if (!insert_)
        apply = [&] {
            for (int k = 0; k < fits; ++k)
                cells_[static_cast<size_t>(start + k)].ch =
                    static_cast<uint8_t>(text[static_cast<size_t>(k)]);
            const int attr = fits > 0 ? FieldStart(cells_, start) : -1;
            if (attr >= 0) cells_[static_cast<size_t>(attr)].attribute |= kAttrModified;
        };
    Result r;
    const bool answered = RunLocal(move(start) + typing + " " + move(cursor_), r, apply);
    if (!answered) return HLLAPI_RC_SYSTEM_ERROR;
    if (!r.success) return HLLAPI_RC_INHIBITED;
    return fits < static_cast<int>(text.size()) ? HLLAPI_RC_DATA_ERROR : HLLAPI_RC_OK;
}

}  // namespace tezsim

// The emulator: the HLLAPI functions answered for each client connection,
// the request log, injected faults and the control commands of tests.
#include "emulator.h"

#include "b3270_session.h"
#include "recorder.h"
#include "screen_ops.h"
#include "scripted_session.h"
#include "sysio.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <string_view>
#include <thread>

namespace tezsim {
namespace {

// The HLLAPI return codes this emulator answers with, under short names.
constexpr uint32_t kOk = HLLAPI_RC_OK;
constexpr uint32_t kNotConnected = HLLAPI_RC_NOT_CONNECTED;  // also: no such presentation space
constexpr uint32_t kParameterError = HLLAPI_RC_PARAMETER_ERROR;
constexpr uint32_t kBusy = HLLAPI_RC_BUSY;
constexpr uint32_t kInhibited = HLLAPI_RC_INHIBITED;
constexpr uint32_t kBadPosition = HLLAPI_RC_BAD_POSITION;
constexpr uint32_t kNotStarted = HLLAPI_RC_NO_PRIOR_START;  // notification, intercept
constexpr uint32_t kNotSupported = HLLAPI_RC_NOT_SUPPORTED;
constexpr uint32_t kOiaUpdated = HLLAPI_RC_OIA_UPDATED;
constexpr uint32_t kPsUpdated = HLLAPI_RC_PS_UPDATED;
constexpr uint32_t kBothUpdated = HLLAPI_RC_BOTH_UPDATED;
constexpr uint32_t kNoKeystroke = HLLAPI_RC_NO_KEYSTROKES;

// Applies to wait mode 'T' alone; in mode 'L' WaitForKeyboard has no deadline.
constexpr auto kTwaitLimit = std::chrono::seconds(60);
// The longest one round of WatchSessions waits on its descriptors before it collects them again,
// and so how late a session added meanwhile can come under watch.
constexpr int kWatchRoundMs = 250;

// The control commands every client may send: what its session windows need.
constexpr std::string_view kClientCommands[] = {"ping", "windows", "keys"};

// Echoes the request's length word and carries no data. Handlers start from this and overwrite
// `length` where the function returns a result there, as the cursor position or the number of
// sessions.
Answer Reply(const Request& r, uint32_t rc) { return Answer{r.length, rc, {}}; }

// Turns the keyboard state into the return code that Connect, Wait and the copy functions share.
// For the copies it is no refusal: they deliver their data along with a busy or inhibited code.
uint32_t KeyboardCode(const HostSession& s) {
    switch (s.KeyboardState()) {
    case Keyboard::Busy: return kBusy;
    case Keyboard::Inhibited: return kInhibited;
    case Keyboard::Free: break;
    }
    return kOk;
}

// Low byte first, whatever the machine's own order: a size of 1920 (0x780) is stored as 80 07.
// Both bytes must already exist in `d`, which is not extended here.
void Put16(std::string& d, size_t at, int v) {
    d[at] = static_cast<char>(v & 0xFF);
    d[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Replaces exactly eight bytes, so the fields behind the name keep their offsets. A longer name is
// cut, a shorter one filled with blanks rather than NULs.
void PutName(std::string& d, size_t at, const std::string& name) {
    std::string padded = name.substr(0, 8);
    padded.resize(8, ' ');
    d.replace(at, 8, padded);
}

std::string Hex(const std::string& bytes) {
    // The mark for no data keeps the number of words in a log line constant; an empty string would
    // leave a column out.
    if (bytes.empty()) return "-";
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A decimal number that fits 32 bits.
bool Number(const std::string& s, uint32_t& v) {
    if (s.empty() ||
        !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;
    // from_chars reports a value out of range instead of wrapping: 4294967295 is taken, 4294967296
    // is refused. The digit test before it has already excluded signs, blanks and the empty
    // string.
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    return error == std::errc{} && end == s.data() + s.size();
}

// Gives 0 for a word that is not exactly one character, so that "AB" is not taken for session A.
char LetterOf(const std::string& s) {
    return s.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(s[0]))) : 0;
}

// An answer to a control command: the code is 0 for success and 1 for refusal, the text travels as
// data and the length word stays 0.
Answer Text(uint32_t rc, std::string body) { return Answer{0, rc, std::move(body)}; }

// The answer to a control command that is refused: the command (its first
// line, control characters as '?', cut) and why.  Nothing has changed.
Answer Refuse(const std::string& command, const std::string& why) {
    std::string quoted;
    for (unsigned char ch : command.substr(0, 80))
        quoted.push_back(ch >= 32 && ch < 127 ? static_cast<char>(ch) : '?');
    if (command.size() > 80) quoted += "...";
    return Text(1, "\"" + quoted + "\": " + why);
}

}  // namespace

// One session object is made per definition, in the order of the scenario. With `waits` off,
// Hllapi skips both the configured latency and the blocking part of Wait, so requests are answered
// at once.
Emulator::Emulator(Scenario scenario, bool waits) : scenario_(std::move(scenario)), waits_(waits) {
    for (const SessionDef& d : scenario_.sessions) sessions_.push_back(MakeSession(d, scenario_));
}

int Emulator::OpenConnection() {
    std::lock_guard lock(mutex_);
    int id = nextConnection_++;
    connections_[id] = Connection{};
    return id;
}

// Drops everything held for the connection, including its reservation and its intercepts, so the
// user's keys reach the host again. A WaitForKeyboard still running for this id finds the entry
// gone in its next round and ends.
void Emulator::CloseConnection(int id) {
    std::lock_guard lock(mutex_);
    connections_.erase(id);
}

// Ignores the case of the letter asked for and passes over sessions that are not listed yet, so to
// a client these do not exist. The caller must hold mutex_ for as long as it uses the pointer,
// because a `record` command can replace the object behind a letter.
HostSession* Emulator::Find(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (auto& s : sessions_)
        if (s->ShortName() == letter && Listed(*s)) return s.get();
    return nullptr;
}

// The session a request names: its short name, or blank / NUL for the
// connected presentation space.
HostSession* Emulator::Target(Connection& c, char letter) {
    // The connection stores a letter and not a pointer, so the session is looked up afresh for
    // each request and a replaced session object does no harm. Without a connected presentation
    // space the result is null, which the handlers answer with kNotConnected.
    if (letter == ' ' || letter == 0) return c.connected != 0 ? Find(c.connected) : nullptr;
    return Find(letter);
}

bool Emulator::Listed(const HostSession& s) const {
    for (const SessionDef& d : scenario_.sessions) {
        if (d.letter != s.ShortName()) continue;
        // A hidden session waits for the `show` command and its appearAfter is not looked at.
        if (d.hidden) return std::find(shown_.begin(), shown_.end(), d.letter) != shown_.end();
        // Hllapi counts a request before it runs the handler, so with appearAfter 3 the third
        // request already finds the session, while the first two do not.
        return served_ >= static_cast<uint64_t>(d.appearAfter);
    }
    return true;
}

// Brings the sessions up to date first and then types the user keys that are due, so the keys meet
// the current screen and keyboard state. The caller must hold mutex_.
void Emulator::Advance() {
    const auto now = Clock::now();
    for (auto& s : sessions_) s->Advance(now);
    // The index moves on only past entries that are not due; after an erase the next entry has
    // slid into the same place. Entries are looked at in the order they were queued, not by due
    // time.
    for (size_t i = 0; i < userKeys_.size();) {
        if (userKeys_[i].at > now) {
            ++i;
            continue;
        }
        // Copied because the erase on the next line destroys the entry. Keys that fall due for a
        // session no longer or not yet listed are dropped.
        PendingKeys p = userKeys_[i];
        userKeys_.erase(userKeys_.begin() + static_cast<long>(i));
        if (HostSession* s = Find(p.session)) DeliverUserKeys(*s, p.keys);
    }
}

// Keystrokes the user types in the session window: those a keystroke
// intercept takes go to its queue, the others to the host.
void Emulator::DeliverUserKeys(HostSession& s, const std::string& keys) {
    // Text that does not parse is dropped whole and without a report, which is why Control checks
    // it first when a test types keys.
    auto parsed = ParseKeys(keys);
    if (!parsed) return;
    for (const auto& [id, c] : connections_)
        if (c.reserved == s.ShortName()) return;  // reserved by an application
    // Keys are routed one at a time, so one string can be split. With option 'D' and the text
    // "AB@E", A and B go to the host and @E into the queue; with 'L' all three are queued.
    for (const Key& k : *parsed) {
        Intercept* taker = nullptr;
        // The loop does not stop at the first match: when several connections intercept the same
        // session, the last one met takes the key and the others do not see it.
        for (auto& [id, c] : connections_) {
            auto it = c.intercepts.find(s.ShortName());
            if (it != c.intercepts.end() && (it->second.option == 'L' || IsAidKey(k)))
                taker = &it->second;
        }
        if (taker != nullptr)
            taker->keys.push_back(k.isChar ? std::string(1, static_cast<char>(k.ch)) : k.mnemonic);
        else s.SendKeys({k}, Clock::now());
    }
}

// The first fault in the list that fits the function decides, also when it only counts down its
// skip; later entries are not consulted for that request. So two faults on one function work one
// after the other, not side by side.
std::optional<uint32_t> Emulator::InjectedCode(uint32_t function) {
    for (size_t i = 0; i < faults_.size(); ++i) {
        Fault& f = faults_[i];
        if (f.function != function && f.function != kAnyFunction) continue;
        if (f.skip > 0) {
            --f.skip;
            return std::nullopt;
        }
        // Saved before the erase, which ends the life of `f`.
        uint32_t code = f.code;
        // A fault set with count 0 matches neither branch and stays in force until clearfaults.
        if (f.count == 1) faults_.erase(faults_.begin() + static_cast<long>(i));
        else if (f.count > 1) --f.count;
        return code;
    }
    return std::nullopt;
}

// The log is a ring: the oldest entries go once it holds more than
// kLogEntries requests or kLogBytes of their data (the newest stays).
void Emulator::Log(int connection, const Request& in, const Answer& out, bool injected) {
    // The sequence number goes on rising when old entries fall out of the ring or the log is
    // cleared, so a test can tell from a gap that entries are gone.
    log_.push_back(LogEntry{++seq_, connection, in.pid, in, out, injected});
    logBytes_ += in.data.size() + out.data.size();
    // logBytes_ has to stay equal to the data sizes of the entries held. Each entry is therefore
    // subtracted before it is popped, and the size test keeps an entry that alone exceeds the byte
    // limit.
    while (log_.size() > 1 && (log_.size() > kLogEntries || logBytes_ > kLogBytes)) {
        logBytes_ -= log_.front().in.data.size() + log_.front().out.data.size();
        log_.pop_front();
    }
}

// An unknown number maps to Unsupported, so the result is never null and Hllapi can call it
// without a test. The handlers run with mutex_ held and must not lock it again.
Emulator::Handler Emulator::HandlerFor(uint32_t function) {
    switch (function) {
    case HLLAPI_CONNECT_PS: return &Emulator::Connect;
    case HLLAPI_DISCONNECT_PS: return &Emulator::Disconnect;
    case HLLAPI_SEND_KEY: return &Emulator::SendKey;
    case HLLAPI_WAIT: return &Emulator::Wait;
    case HLLAPI_COPY_PS: return &Emulator::CopyPs;
    case HLLAPI_QUERY_CURSOR_LOCATION: return &Emulator::QueryCursor;
    case HLLAPI_COPY_PS_TO_STRING: return &Emulator::CopyPsToString;
    case HLLAPI_SET_SESSION_PARAMETERS: return &Emulator::SetSessionParameters;
    case HLLAPI_QUERY_SESSIONS: return &Emulator::QuerySessions;
    case HLLAPI_RESERVE: return &Emulator::Reserve;
    case HLLAPI_RELEASE: return &Emulator::Release;
    case HLLAPI_COPY_OIA: return &Emulator::CopyOia;
    case HLLAPI_COPY_STRING_TO_PS: return &Emulator::CopyStringToPs;
    case HLLAPI_RESET_SYSTEM: return &Emulator::ResetSystem;
    case HLLAPI_QUERY_SESSION_STATUS: return &Emulator::QuerySessionStatus;
    case HLLAPI_START_HOST_NOTIFICATION: return &Emulator::StartHostNotification;
    case HLLAPI_QUERY_HOST_UPDATE: return &Emulator::QueryHostUpdate;
    case HLLAPI_STOP_HOST_NOTIFICATION: return &Emulator::StopHostNotification;
    case HLLAPI_FIND_FIELD_POSITION: return &Emulator::FindFieldPosition;
    case HLLAPI_FIND_FIELD_LENGTH: return &Emulator::FindFieldLength;
    case HLLAPI_SET_CURSOR: return &Emulator::SetCursor;
    case HLLAPI_START_KEYSTROKE_INTERCEPT: return &Emulator::StartKeystrokeIntercept;
    case HLLAPI_GET_KEY: return &Emulator::GetKey;
    case HLLAPI_POST_INTERCEPT_STATUS: return &Emulator::PostInterceptStatus;
    case HLLAPI_STOP_KEYSTROKE_INTERCEPT: return &Emulator::StopKeystrokeIntercept;
    case HLLAPI_CONNECT_WINDOW_SERVICES: return &Emulator::ConnectWindowServices;
    case HLLAPI_DISCONNECT_WINDOW_SERVICES: return &Emulator::DisconnectWindowServices;
    case HLLAPI_WINDOW_STATUS: return &Emulator::WindowStatus;
    case HLLAPI_CHANGE_PS_WINDOW_NAME: return &Emulator::ChangeWindowName;
    case HLLAPI_WINDOW_HANDLE: return &Emulator::WindowHandle;
    case HLLAPI_KIND3_OPEN_SESSION_WINDOW: return &Emulator::OpenSessionWindow;
    case HLLAPI_GET_SESSION_HWND: return &Emulator::SessionWindowHandle;
    default: return &Emulator::Unsupported;
    }
}

// Loops without end and so needs a thread of its own. It lets sessions take in host output while
// no client asks for anything, and due user keys are delivered on the way.
void Emulator::WatchSessions() {
    for (;;) {
        std::vector<int> fds;
        {
            // The lock covers the collecting of descriptors but not the wait on them; held across
            // the wait it would stop client requests for up to a whole round.
            std::lock_guard lock(mutex_);
            for (const auto& s : sessions_) s->WakeFds(fds);
        }
        // New and restarted sessions are watched from the next round.
        if (!sysio::WaitReadable(fds, kWatchRoundMs)) continue;
        std::lock_guard lock(mutex_);
        Advance();
    }
}

// TWAIT and LWAIT: wait (without holding the emulator) until the
// keyboard of the connected session is free, at most a minute for TWAIT.
Answer Emulator::WaitForKeyboard(int connection, const Request& request,
                                 const std::function<void()>& stillWorking) {
    const auto deadline = Clock::now() + kTwaitLimit;
    // The signs of life are timed apart from the deadline, and the callback runs before the lock
    // is taken, so a slow client does not hold up the others.
    auto nextSign = Clock::now() + std::chrono::milliseconds(kStillWorkingMs);
    for (;;) {
        if (stillWorking && Clock::now() >= nextSign) {
            stillWorking();
            nextSign += std::chrono::milliseconds(kStillWorkingMs);
        }
        {
            // The lock lasts for this block only and is free again during the sleep. Advance has
            // to run inside the loop, as it is what moves the sessions on and lets the busy state
            // end.
            std::lock_guard lock(mutex_);
            Advance();
            // Looked up in each round, because the connection may have been closed while the lock
            // was free.
            auto it = connections_.find(connection);
            if (it == connections_.end()) break;
            Connection& c = it->second;
            HostSession* s = Target(c, 0);
            // Only the busy state is waited for: an inhibited keyboard ends the wait at once, as
            // do mode 'N' and the lack of a connected session.
            if (c.wait == 'N' || s == nullptr || s->KeyboardState() != Keyboard::Busy) break;
            if (c.wait == 'T' && Clock::now() >= deadline) break;
        }
        // Short polls: a real host's answer is seen within a millisecond.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Hllapi does not use this answer. The code the client gets is formed afterwards by Wait from
    // the keyboard state, so a wait that ran into its deadline is answered with kBusy.
    return Reply(request, 0);
}

Answer Emulator::Hllapi(int connection, const Request& request,
                        const std::function<void()>& stillWorking) {
    int delay = 0;
    {
        std::lock_guard lock(mutex_);
        // A latency set for the function itself goes before the general one stored under 0, so a
        // function can be exempted by giving it 0 ms of its own.
        auto it = latency_.find(request.function);
        if (it == latency_.end()) it = latency_.find(0);
        if (it != latency_.end()) delay = it->second;
    }
    // The delay is slept in steps without the lock, with a sign of life after each step except the
    // last. A delay of two and a half steps sleeps three times and signals twice; one of exactly
    // one step does not signal.
    for (; delay > 0 && waits_; delay -= kStillWorkingMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(delay, kStillWorkingMs)));
        if (delay > kStillWorkingMs && stillWorking) stillWorking();
    }
    // Must come before the lock below, since WaitForKeyboard takes mutex_ itself in each round and
    // lets other connections work in between.
    if (request.function == HLLAPI_WAIT && waits_)
        WaitForKeyboard(connection, request, stillWorking);

    std::lock_guard lock(mutex_);
    // Advance comes first so that the handler sees the current screens, and the count goes up
    // before the handler because Listed compares against it.
    Advance();
    ++served_;
    Connection& c = connections_[connection];
    c.pid = request.pid;
    Answer answer = Reply(request, 0);
    // An injected code takes the place of the handler: the function has no effect on the
    // connection or the session, and the answer carries the request's length and no data. For Wait
    // the fault shows only after the waiting is done.
    const std::optional<uint32_t> code = InjectedCode(request.function);
    if (code) answer.rc = *code;
    else answer = (this->*HandlerFor(request.function))(c, request);
    // This variant has 16-bit words, so the upper halves are cut off: a length of 0x10005 goes
    // back as 5. It happens before logging, so that the log shows what the client received.
    if (request.variant == Variant::Non) {
        answer.length &= 0xFFFF;
        answer.rc &= 0xFFFF;
    }
    Log(connection, request, answer, code.has_value());
    return answer;
}

// ------------------------------------------------------------ HLLAPI

Answer Emulator::Connect(Connection& c, const Request& r) {
    // The letter has to be given here; blank or NUL does not stand for the connected session as it
    // does in Target.
    HostSession* s = r.data.empty() ? nullptr : Find(r.data[0]);
    if (s == nullptr || s->ConnectionType() != 'H') return Reply(r, kNotConnected);
    // Set before the keyboard is looked at: a busy or inhibited code from this function still
    // means that the connection is made.
    c.connected = s->ShortName();
    return Reply(r, KeyboardCode(*s));
}

// Gives up a reservation together with the presentation space. Notifications and intercepts are
// kept by session letter and go on.
Answer Emulator::Disconnect(Connection& c, const Request& r) {
    if (c.connected == 0) return Reply(r, kNotConnected);
    c.connected = 0;
    c.reserved = 0;
    return Reply(r, kOk);
}

Answer Emulator::SendKey(Connection& c, const Request& r) {
    HostSession* s = Target(c, 0);
    if (s == nullptr) return Reply(r, kNotConnected);
    // The length word decides how much of the data is keystrokes, from 1 to 255 bytes. More data
    // than that is ignored, less is an error.
    if (r.length == 0 || r.length > 255 || r.data.size() < r.length)
        return Reply(r, kParameterError);
    auto keys = ParseKeys(r.data.substr(0, r.length));
    if (!keys) return Reply(r, kParameterError);
    // The session's result is passed on as the return code, so SendKeys has to answer in HLLAPI
    // codes.
    return Reply(r, static_cast<uint32_t>(s->SendKeys(*keys, Clock::now())));
}

// Does not wait itself: Hllapi has done that before taking the lock. What is left is to report the
// state the keyboard is in now.
Answer Emulator::Wait(Connection& c, const Request& r) {
    HostSession* s = Target(c, 0);
    return Reply(r, s == nullptr ? kNotConnected : KeyboardCode(*s));
}

// Gives one byte per cell, so that offsets in the copy match screen positions. An attribute cell
// is shown as its own byte under ATTRB, as NUL under NULLATTRB and otherwise as a blank. The range
// is not checked here; callers must keep `from` + `count` within the screen.
std::string Emulator::CopyCells(const Connection& c, const HostSession& s, int from,
                                int count) const {
    std::string out;
    const auto& cells = s.Cells();
    for (int i = from; i < from + count; ++i) {
        const Cell& cell = cells[static_cast<size_t>(i)];
        if (!cell.isAttribute) out.push_back(static_cast<char>(cell.ch));
        else if (c.attributes == 'A') out.push_back(static_cast<char>(cell.attribute));
        else out.push_back(c.attributes == '0' ? '\0' : ' ');
    }
    return out;
}

Answer Emulator::CopyPs(Connection& c, const Request& r) {
    HostSession* s = Target(c, 0);
    if (s == nullptr) return Reply(r, kNotConnected);
    if (r.length == 0) return Reply(r, kParameterError);
    Answer answer = Reply(r, KeyboardCode(*s));
    // A request longer than the screen is cut to it: 4000 bytes asked of a 24 by 80 screen bring
    // 1920. The length word still repeats what was asked.
    answer.data = CopyCells(c, *s, 0, std::min<int>(static_cast<int>(r.length), s->Size()));
    return answer;
}

Answer Emulator::QueryCursor(Connection& c, const Request& r) {
    HostSession* s = Target(c, 0);
    if (s == nullptr) return Reply(r, kNotConnected);
    Answer answer = Reply(r, kOk);
    // The position counts from 1 and goes back in the length word, with the return code left at
    // kOk even when the keyboard is busy.
    answer.length = static_cast<uint32_t>(s->Cursor());
    return answer;
}

Answer Emulator::CopyPsToString(Connection& c, const Request& r) {
    HostSession* s = Target(c, 0);
    if (s == nullptr) return Reply(r, kNotConnected);
    // The start position arrives in the return-code word of the request and counts from 1, while
    // the cells count from 0.
    const int position = static_cast<int>(r.rc);
    if (position < 1 || position > s->Size()) return Reply(r, kBadPosition);
    // Unlike Copy PS, a length past the end is refused and not cut: from position 1900 of 1920, 21
    // bytes are the most.
    if (r.length == 0 || r.length > static_cast<uint32_t>(s->Size() - position + 1))
        return Reply(r, kParameterError);
    Answer answer = Reply(r, KeyboardCode(*s));
    answer.data = CopyCells(c, *s, position - 1, static_cast<int>(r.length));
    return answer;
}

// Options are applied as they are read, so the valid ones take effect even when another is
// unknown. ATTRB together with one unknown word answers kParameterError with length 1, and
// attributes are shown from then on.
Answer Emulator::SetSessionParameters(Connection& c, const Request& r) {
    if (r.length == 0) return Reply(r, kParameterError);
    std::string options = r.data.substr(0, r.length);
    std::replace(options.begin(), options.end(), ',', ' ');
    uint32_t valid = 0;
    bool invalid = false;
    for (const std::string& word : Words(options)) {
        std::string option = word;
        std::transform(option.begin(), option.end(), option.begin(), ::toupper);
        if (!HllapiSessionOptionKnown(option.data(), option.size())) {
            invalid = true;
            continue;
        }
        // Known options without a branch below are counted as valid and change nothing.
        ++valid;
        if (option == "ATTRB") c.attributes = 'A';
        else if (option == "NOATTRB") c.attributes = 'N';
        else if (option == "NULLATTRB") c.attributes = '0';
        else if (option == "TWAIT" || option == "LWAIT" || option == "NWAIT") c.wait = option[0];
    }
    Answer answer = Reply(r, invalid ? kParameterError : kOk);
    if (invalid) answer.length = valid;
    return answer;
}

Answer Emulator::QuerySessions(Connection&, const Request& r) {
    std::vector<HostSession*> list;
    for (auto& s : sessions_)
        if (Listed(*s)) list.push_back(s.get());
    const uint32_t entry = SessionEntrySize(r.variant);
    Answer answer = Reply(r, kOk);
    // The number of sessions is returned even if the buffer is too small, so the caller can work
    // out the size it needs and ask again.
    answer.length = static_cast<uint32_t>(list.size());
    if (r.length < entry * list.size()) {
        answer.rc = kParameterError;
        return answer;
    }
    const bool pcm = r.variant == Variant::Pcm;
    for (HostSession* s : list) {
        // Each entry starts out as NULs, so bytes that are not set below have a fixed value. The
        // two variants differ in entry size and offsets, not in the content.
        std::string listed(entry, '\0');
        listed[0] = s->ShortName();
        PutName(listed, pcm ? HLLAPI_PCM_QS_LONG_NAME : HLLAPI_NON_QS_LONG_NAME, s->LongName());
        listed[pcm ? HLLAPI_PCM_QS_TYPE : HLLAPI_NON_QS_TYPE] = s->ConnectionType();
        Put16(listed, pcm ? HLLAPI_PCM_QS_PS_SIZE : HLLAPI_NON_QS_PS_SIZE, s->Size());
        answer.data += listed;
    }
    return answer;
}

Answer Emulator::CopyOia(Connection& c, const Request& r) {
    HostSession* s = Target(c, 0);
    if (s == nullptr) return Reply(r, kNotConnected);
    const uint32_t size = OiaSize(r.variant);
    // A larger buffer is accepted, but only the variant's own size is copied from the start of the
    // image.
    if (r.length < size) return Reply(r, kParameterError);
    Answer answer = Reply(r, KeyboardCode(*s));
    OiaImage image = s->Oia();
    answer.data.assign(reinterpret_cast<const char*>(image.data()), size);
    return answer;
}

Answer Emulator::CopyStringToPs(Connection& c, const Request& r) {
    HostSession* s = Target(c, 0);
    if (s == nullptr) return Reply(r, kNotConnected);
    const int position = static_cast<int>(r.rc);
    if (position < 1 || position > s->Size()) return Reply(r, kBadPosition);
    if (r.length == 0 || r.data.size() < r.length) return Reply(r, kParameterError);
    // The position is taken from the return-code word and checked against the screen above;
    // whether the cells there can be written is for the session to decide, and its result becomes
    // the return code.
    return Reply(r, static_cast<uint32_t>(s->PutString(position, r.data.substr(0, r.length))));
}

// Reserve / Release: while a connection holds its presentation space
// reserved, the user's keystrokes in the session window go nowhere.
Answer Emulator::Reserve(Connection& c, const Request& r) {
    HostSession* s = Target(c, 0);
    if (s == nullptr) return Reply(r, kNotConnected);
    // DeliverUserKeys looks at this field in all connections, so one reservation blocks the user's
    // typing whoever holds it. Keys sent by an application through SendKey are not affected.
    c.reserved = s->ShortName();
    return Reply(r, kOk);
}

Answer Emulator::Release(Connection& c, const Request& r) {
    if (Target(c, 0) == nullptr) return Reply(r, kNotConnected);
    c.reserved = 0;
    return Reply(r, kOk);
}

Answer Emulator::ResetSystem(Connection& c, const Request& r) {
    // The whole state of the connection is replaced: connected session, options, reservation,
    // notifications, intercepts and window services. The process id is carried over because it
    // belongs to the client. Sessions, faults and latency are shared and stay as they are.
    const uint32_t pid = c.pid;
    c = Connection{};
    c.pid = pid;
    return Reply(r, kOk);
}

Answer Emulator::QuerySessionStatus(Connection& c, const Request& r) {
    const uint32_t size = SessionStatusSize(r.variant);
    // The length has to match exactly, where the other queries take a larger buffer as well. It is
    // tested before the session, so a wrong length is reported even for an unknown letter.
    if (r.length != size) return Reply(r, kParameterError);
    HostSession* s = Target(c, r.data.empty() ? 0 : r.data[0]);
    if (s == nullptr) return Reply(r, kNotConnected);
    const bool pcm = r.variant == Variant::Pcm;
    std::string status(size, '\0');
    status[0] = s->ShortName();
    PutName(status, pcm ? HLLAPI_PCM_QSS_LONG_NAME : HLLAPI_NON_QSS_LONG_NAME, s->LongName());
    status[pcm ? HLLAPI_PCM_QSS_TYPE : HLLAPI_NON_QSS_TYPE] = s->SessionType();
    Put16(status, pcm ? HLLAPI_PCM_QSS_ROWS : HLLAPI_NON_QSS_ROWS, s->Rows());
    Put16(status, pcm ? HLLAPI_PCM_QSS_COLUMNS : HLLAPI_NON_QSS_COLUMNS, s->Columns());
    Put16(status, pcm ? HLLAPI_PCM_QSS_CODE_PAGE : HLLAPI_NON_QSS_CODE_PAGE, 37);  // host code page
    Answer answer = Reply(r, kOk);
    answer.data = status;
    return answer;
}

Answer Emulator::StartHostNotification(Connection& c, const Request& r) {
    HostSession* s = Target(c, r.data.empty() ? 0 : r.data[0]);
    if (s == nullptr) return Reply(r, kNotConnected);
    const size_t at = OptionOffset(r.variant);
    const char mode = at < r.data.size() ? r.data[at] : 0;
    if (mode != 'P' && mode != 'O' && mode != 'B') return Reply(r, kParameterError);
    // Remembers the version counters as they stand, so that only later changes are reported.
    // Starting again for the same session replaces the mode and takes a new starting point.
    c.notifications[s->ShortName()] = Notification{mode, s->PsVersion(), s->OiaVersion()};
    return Reply(r, kOk);
}

Answer Emulator::QueryHostUpdate(Connection& c, const Request& r) {
    HostSession* s = Target(c, r.data.empty() ? 0 : r.data[0]);
    if (s == nullptr) return Reply(r, kNotConnected);
    auto it = c.notifications.find(s->ShortName());
    if (it == c.notifications.end()) return Reply(r, kNotStarted);
    Notification& n = it->second;
    // A change is a counter that differs from the one remembered. With mode 'P' a changed OIA
    // alone gives kOk, with 'B' it gives kOiaUpdated.
    const bool ps = n.mode != 'O' && n.ps != s->PsVersion();
    const bool oia = n.mode != 'P' && n.oia != s->OiaVersion();
    // Both counters are taken over whatever the mode, so the same change is reported once. Several
    // updates between two queries come out as one. The counters are kept per connection, so one
    // client's query takes nothing from another.
    n.ps = s->PsVersion();
    n.oia = s->OiaVersion();
    return Reply(r, ps && oia ? kBothUpdated : ps ? kPsUpdated : oia ? kOiaUpdated : kOk);
}

Answer Emulator::StopHostNotification(Connection& c, const Request& r) {
    HostSession* s = Target(c, r.data.empty() ? 0 : r.data[0]);
    if (s == nullptr) return Reply(r, kNotConnected);
    // The number of entries erased tells whether a notification was running.
    return Reply(r, c.notifications.erase(s->ShortName()) != 0 ? kOk : kNotStarted);
}

Answer Emulator::FindFieldPosition(Connection& c, const Request& r) {
    HostSession* s = Target(c, 0);
    if (s == nullptr) return Reply(r, kNotConnected);
    int value = 0;
    // The start position comes in the return-code word. FindField hands back a return code and,
    // through `value`, the position found; `value` begins at 0, so the length word is 0 if nothing
    // is filled in.
    Answer answer = Reply(r, static_cast<uint32_t>(FindField(
                                 s->Cells(), r.data, static_cast<int>(r.rc), false, value)));
    answer.length = static_cast<uint32_t>(value);
    return answer;
}

Answer Emulator::FindFieldLength(Connection& c, const Request& r) {
    HostSession* s = Target(c, 0);
    if (s == nullptr) return Reply(r, kNotConnected);
    int value = 0;
    // The same search as FindFieldPosition, with the flag set to ask for the field's length.
    Answer answer = Reply(r, static_cast<uint32_t>(FindField(s->Cells(), r.data,
                                                             static_cast<int>(r.rc), true, value)));
    answer.length = static_cast<uint32_t>(value);
    return answer;
}

Answer Emulator::SetCursor(Connection& c, const Request& r) {
    HostSession* s = Target(c, 0);
    if (s == nullptr) return Reply(r, kNotConnected);
    const int position = static_cast<int>(r.rc);
    if (position < 1 || position > s->Size()) return Reply(r, kBadPosition);
    // Only a busy keyboard stops the move; the cursor can still be set while the keyboard is
    // inhibited.
    if (s->KeyboardState() == Keyboard::Busy) return Reply(r, kBusy);
    s->SetCursor(position);
    return Reply(r, kOk);
}

Answer Emulator::StartKeystrokeIntercept(Connection& c, const Request& r) {
    HostSession* s = Target(c, r.data.empty() ? 0 : r.data[0]);
    if (s == nullptr) return Reply(r, kNotConnected);
    const size_t at = OptionOffset(r.variant);
    const char option = at < r.data.size() ? r.data[at] : 0;
    if (option != 'D' && option != 'L') return Reply(r, kParameterError);
    // A second start replaces the intercept, and keys queued but not yet fetched are lost.
    c.intercepts[s->ShortName()] = Intercept{option, {}};
    // The scenario's user starts typing when an intercept begins, with delays counted from now.
    // The keys are only queued here and are delivered by Advance once due; a second start queues
    // them again.
    for (const SessionDef& d : scenario_.sessions)
        if (d.letter == s->ShortName())
            for (const UserKeys& u : d.user)
                userKeys_.push_back(
                    {d.letter, Clock::now() + std::chrono::milliseconds(u.delayMs), u.keys});
    return Reply(r, kOk);
}

Answer Emulator::GetKey(Connection& c, const Request& r) {
    HostSession* s = Target(c, r.data.empty() ? 0 : r.data[0]);
    if (s == nullptr) return Reply(r, kNotConnected);
    auto it = c.intercepts.find(s->ShortName());
    if (it == c.intercepts.end()) return Reply(r, kNotStarted);
    // An empty queue is answered at once; the function does not wait for a key.
    if (it->second.keys.empty()) return Reply(r, kNoKeystroke);
    const std::string key = it->second.keys.front();
    it->second.keys.pop_front();
    const size_t at = OptionOffset(r.variant);
    std::string keyRecord(
        r.variant == Variant::Pcm ? HLLAPI_PCM_GET_KEY_SIZE : HLLAPI_NON_GET_KEY_SIZE, '\0');
    keyRecord[0] = s->ShortName();
    // The queue holds a character as one byte and a mnemonic as its whole text, so the length
    // tells them apart. The letter A is returned as 'A' followed by A, Enter as 'M' followed by
    // @E.
    keyRecord[at] = key.size() > 1 ? 'M' : 'A';
    // Overwrites as many bytes as the key has, so the record keeps its fixed size and the rest
    // stays NUL.
    keyRecord.replace(at + 1, key.size(), key);
    Answer answer = Reply(r, kOk);
    answer.data = keyRecord;
    return answer;
}

Answer Emulator::PostInterceptStatus(Connection& c, const Request& r) {
    HostSession* s = Target(c, r.data.empty() ? 0 : r.data[0]);
    if (s == nullptr) return Reply(r, kNotConnected);
    if (c.intercepts.count(s->ShortName()) == 0) return Reply(r, kNotStarted);
    const size_t at = OptionOffset(r.variant);
    const char option = at < r.data.size() ? r.data[at] : 0;
    // The status is checked but has no further effect: the key has already left the queue in
    // GetKey.
    return Reply(r, option == 'A' || option == 'R' ? kOk : kParameterError);
}

Answer Emulator::StopKeystrokeIntercept(Connection& c, const Request& r) {
    HostSession* s = Target(c, r.data.empty() ? 0 : r.data[0]);
    if (s == nullptr) return Reply(r, kNotConnected);
    // Keys still in the queue are discarded with the intercept; later ones go to the host, unless
    // another connection takes them.
    return Reply(r, c.intercepts.erase(s->ShortName()) != 0 ? kOk : kNotStarted);
}

// Window services: the emulator checks and logs them; the client library
// applies them to the session windows it shows in the application.
Answer Emulator::ConnectWindowServices(Connection& c, const Request& r) {
    HostSession* s = r.data.empty() ? nullptr : Find(r.data[0]);
    if (s == nullptr || s->ConnectionType() != 'H') return Reply(r, kNotConnected);
    // A letter is entered once, so a single disconnect is enough however often the client
    // connected.
    if (std::find(c.windowServices.begin(), c.windowServices.end(), s->ShortName()) ==
        c.windowServices.end())
        c.windowServices.push_back(s->ShortName());
    return Reply(r, kOk);
}

Answer Emulator::DisconnectWindowServices(Connection& c, const Request& r) {
    HostSession* s = r.data.empty() ? nullptr : Find(r.data[0]);
    if (s == nullptr) return Reply(r, kNotConnected);
    auto it = std::find(c.windowServices.begin(), c.windowServices.end(), s->ShortName());
    // A session that exists but was not connected for window services gets the same code as an
    // unknown one.
    if (it == c.windowServices.end()) return Reply(r, kNotConnected);
    c.windowServices.erase(it);
    return Reply(r, kOk);
}

Answer Emulator::WindowStatus(Connection& c, const Request& r) {
    HostSession* s = r.data.empty() ? nullptr : Find(r.data[0]);
    if (s == nullptr || std::find(c.windowServices.begin(), c.windowServices.end(),
                                  s->ShortName()) == c.windowServices.end())
        return Reply(r, kNotConnected);
    const size_t at = OptionOffset(r.variant);
    const char mode = at < r.data.size() ? r.data[at] : 0;
    // The mode is a binary value from 1 to 3, not a digit. The request's data goes back unchanged.
    if (mode < 1 || mode > 3) return Reply(r, kParameterError);
    Answer answer = Reply(r, kOk);
    answer.data = r.data;
    return answer;
}

Answer Emulator::ChangeWindowName(Connection&, const Request& r) {
    HostSession* s = r.data.empty() ? nullptr : Find(r.data[0]);
    if (s == nullptr) return Reply(r, kNotConnected);
    const char option = r.data.size() > 1 ? r.data[1] : 0;
    // The option is binary as well and stands right behind the letter in both variants. The
    // session need not be connected for window services.
    return Reply(r, option == 1 || option == 2 ? kOk : kParameterError);
}

// The window functions some emulators have besides window services.  The
// answer data names the session; the client library puts that session's
// window handle where the emulator returns it (the return-code word for 16,
// the length word for 1002).
Answer Emulator::WindowHandle(Connection&, const Request& r) {
    HostSession* s = r.data.empty() ? nullptr : Find(r.data[0]);
    if (s == nullptr || s->ConnectionType() != 'H') return Reply(r, kNotConnected);
    if (r.rc != 1 && r.rc != 2) return Reply(r, kParameterError);  // 1 session, 2 main window
    Answer answer = Reply(r, kOk);
    answer.data.assign(1, s->ShortName());
    return answer;
}

// Opens the window of a session named "SESSIONx".
Answer Emulator::OpenSessionWindow(Connection&, const Request& r) {
    // The length test guards the letter read at index 7. For "SESSIONA" that letter is A;
    // "SESSION" alone is a parameter error.
    if (r.data.compare(0, 7, "SESSION") != 0 || r.data.size() < 8) return Reply(r, kParameterError);
    HostSession* s = Find(r.data[7]);
    if (s == nullptr || s->ConnectionType() != 'H') return Reply(r, kNotConnected);
    return Reply(r, kOk);
}

// The window of the connected presentation space.
Answer Emulator::SessionWindowHandle(Connection& c, const Request& r) {
    HostSession* s = Target(c, 0);
    if (s == nullptr) return Reply(r, kNotConnected);
    Answer answer = Reply(r, kOk);
    answer.data.assign(1, s->ShortName());
    return answer;
}

Answer Emulator::Unsupported(Connection&, const Request& r) { return Reply(r, kNotSupported); }

// ------------------------------------------------------------ control

Answer Emulator::Control(const std::string& command, bool& quit, Access access) {
    // Held for the whole command, so a test's change takes effect between two requests and not in
    // the middle of one.
    std::lock_guard lock(mutex_);
    Advance();
    // Only the first line holds the command and its words. What follows is the scenario text of
    // `load`.
    const std::string first = command.substr(0, command.find('\n'));
    const std::vector<std::string> words = Words(first);
    if (words.empty()) return Text(1, "empty command");
    const std::string& verb = words[0];
    // Decided before any command is acted on. With less than full access only the commands in
    // kClientCommands get past this point, and refusals quote the first line alone, not a scenario
    // sent with it.
    if (access != Access::Full && std::find(std::begin(kClientCommands), std::end(kClientCommands),
                                            verb) == std::end(kClientCommands))
        return Refuse(first,
                      "not allowed: this emulator takes control commands only from its "
                      "own user, and only when started with --control");

    if (verb == "ping") return Text(0, "ok");
    if (verb == "quit") {
        // Nothing is stopped here; the caller has to act on the flag after it has the answer.
        quit = true;
        return Text(0, "ok");
    }
    if (verb == "log") {
        // The newest entries that fit in one answer frame, oldest first.
        std::vector<std::string> lines;
        size_t total = 0;
        // Walks from the newest entry back until the frame would overflow, so it is the oldest
        // ones that are left out. The lines are turned round afterwards.
        for (auto e = log_.rbegin(); e != log_.rend(); ++e) {
            std::ostringstream out;
            out << e->seq << ' ' << e->connection << ' ' << e->pid << ' ' << e->in.function << ' '
                << e->in.length << ' ' << e->in.rc << ' ' << e->out.length << ' ' << e->out.rc
                << ' ' << (e->injected ? 1 : 0) << ' ' << Hex(e->in.data) << ' ' << Hex(e->out.data)
                << '\n';
            total += out.str().size();
            if (total > kMaxFrameData) break;
            lines.push_back(out.str());
        }
        std::string body;
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) body += *line;
        return Text(0, body);
    }
    if (verb == "windows") {
        std::string out = scenario_.windowClass + "\n" + scenario_.windowLayout + "\n";
        for (const SessionDef& d : scenario_.sessions) {
            // Find leaves out sessions that are hidden or have not appeared yet, so the client
            // opens no window for them.
            HostSession* s = Find(d.letter);
            if (s == nullptr || s->ConnectionType() != 'H') continue;
            out += std::string(1, d.letter) + " " +
                   (d.title.empty() ? "Session " + std::string(1, d.letter) + " - " + d.longName
                                    : d.title) +
                   "\n";
        }
        return Text(0, out);
    }
    if (verb == "logstat")
        return Text(0, std::to_string(log_.size()) + " " + std::to_string(logBytes_) + " " +
                           std::to_string(seq_));
    // The byte count must be reset together with the entries, or Log would discard new ones too
    // early. The sequence number goes on.
    if (verb == "clearlog") {
        log_.clear();
        logBytes_ = 0;
        return Text(0, "ok");
    }
    if (verb == "fail") {
        uint32_t function = 0, nth = 0, code = 0, count = 1;
        if ((words.size() != 4 && words.size() != 5) || !Number(words[1], function) ||
            !Number(words[2], nth) || nth == 0 || !Number(words[3], code) ||
            (words.size() == 5 && !Number(words[4], count)))
            return Refuse(first,
                          "usage: fail FUNCTION NTH CODE [COUNT] (32-bit numbers, NTH from 1)");
        // NTH counts from 1 and is stored as the number of calls to let through. "fail 3 2 5 2"
        // spares the next call of function 3, answers the two after it with 5 and is then used up.
        faults_.push_back(Fault{function, nth - 1, code, count});
        return Text(0, "ok");
    }
    if (verb == "clearfaults") {
        faults_.clear();
        return Text(0, "ok");
    }
    if (verb == "latency") {
        uint32_t function = 0, ms = 0;
        if (words.size() != 3 || !Number(words[1], function) || !Number(words[2], ms) ||
            ms > kMaxLatencyMs)
            return Refuse(first, "usage: latency FUNCTION MS (MS at most " +
                                     std::to_string(kMaxLatencyMs) + ")");
        // Replaces an earlier value for the same function; function 0 sets the latency for those
        // without one of their own.
        latency_[function] = static_cast<int>(ms);
        return Text(0, "ok");
    }
    if (verb == "load") {
        const size_t nl = command.find('\n');
        // Parsed and checked in a copy, so text that is refused leaves the running scenario as it
        // was.
        Scenario next = scenario_;
        std::string error;
        if (!ParseScenario(nl == std::string::npos ? "" : command.substr(nl + 1), next, error) ||
            !CheckScenario(next, error))
            return Refuse(first, error);
        scenario_.windowClass = next.windowClass;
        scenario_.windowLayout = next.windowLayout;
        scenario_.screens = next.screens;
        for (const SessionDef& d : next.sessions) {
            auto old = std::find_if(scenario_.sessions.begin(), scenario_.sessions.end(),
                                    [&](const SessionDef& s) { return s.letter == d.letter; });
            // A letter already in use is passed over with its whole new definition, so a reload
            // can change screens and add sessions but not alter a running one.
            if (old != scenario_.sessions.end()) continue;  // sessions keep their state
            scenario_.sessions.push_back(d);
            sessions_.push_back(MakeSession(d, scenario_));
        }
        return Text(0, "ok");
    }
    const char letter = words.size() >= 2 ? LetterOf(words[1]) : 0;
    HostSession* s = nullptr;
    // Searches the sessions directly and not with Find, because a hidden session must be reachable
    // for `show` to reveal it.
    for (auto& candidate : sessions_)
        if (candidate->ShortName() == letter) s = candidate.get();
    if (s == nullptr)
        return Refuse(first, words.size() >= 2 ? "no such session" : "unknown command");
    if (verb == "record" && words.size() >= 3) {
        // Recording changes the owner of the session and not the session itself, so the owning
        // slot is needed and not only the pointer.
        auto slot = std::find_if(sessions_.begin(), sessions_.end(),
                                 [&](const auto& c) { return c.get() == s; });
        auto* recording = dynamic_cast<RecordingSession*>(s);
        if (words[2] == "stop" && words.size() == 3) {
            if (recording == nullptr) return Refuse(first, "not recording");
            *slot = recording->Release();
            return Text(0, "ok");
        }
        std::string path;
        bool byLayout = false;
        // The words are checked before the slot is touched; a mistyped command leaves a running
        // recording alone.
        if (!ParseRecordWords(words, 2, path, byLayout))
            return Refuse(first, "usage: record LETTER FILE [by layout] | record LETTER stop");
        // The running recording is unwrapped first, so that recordings do not nest. The assignment
        // destroys the wrapper that `s` and `recording` point to, so neither may be used after it.
        if (recording != nullptr) *slot = recording->Release();
        *slot = StartRecording(std::move(*slot), path, byLayout);
        return Text(0, "ok");
    }
    if (verb == "show") {
        // Entered once however often it is shown; Listed looks for the letter here.
        if (std::find(shown_.begin(), shown_.end(), letter) == shown_.end())
            shown_.push_back(letter);
        return Text(0, "ok");
    }
    if (verb == "screen" && words.size() == 3)
        return s->ShowScreen(words[2]) ? Text(0, "ok") : Refuse(first, "no such screen");
    if ((verb == "type" || verb == "keys") && words.size() >= 3) {
        // Cut from the line itself and not joined from the words, because blanks are keystrokes
        // too: "type A AB  C" types AB, two blanks and C.
        const std::string keys = first.substr(first.find(words[2], first.find(words[1]) + 1));
        // Checked here because DeliverUserKeys drops bad text silently. The "ok" below says that
        // the keys were well formed, not that the host took them: they may be intercepted or
        // blocked by a reservation.
        if (!ParseKeys(keys)) return Refuse(first, "bad keys");
        DeliverUserKeys(*s, keys);
        return Text(0, "ok");
    }
    if (verb == "text") {
        std::string out;
        const auto& cells = s->Cells();
        for (size_t i = 0; i < cells.size(); ++i) {
            const Cell& cell = cells[i];
            // Attribute cells and NULs become blanks, so the columns of the text match the screen.
            out.push_back(cell.isAttribute || cell.ch == 0 ? ' ' : static_cast<char>(cell.ch));
            // Ends a line after each full row: with 80 columns the first break follows cell 79.
            if ((i + 1) % static_cast<size_t>(s->Columns()) == 0) out.push_back('\n');
        }
        return Text(0, out);
    }
    if (verb == "state") {
        // Indexed by the value of Keyboard, so the names must stay in the order of that
        // enumeration.
        static const char* const kKeyboardStateNames[] = {"free", "busy", "inhibited"};
        return Text(0, "screen " + s->ScreenName() + " keyboard " +
                           kKeyboardStateNames[static_cast<int>(s->KeyboardState())] + " cursor " +
                           std::to_string(s->Cursor()));
    }
    if (verb == "oia") {
        // Shows the full image, where CopyOia gives a client only as much as its variant defines.
        OiaImage o = s->Oia();
        return Text(0, Hex(std::string(reinterpret_cast<const char*>(o.data()), o.size())));
    }
    return Refuse(first, "unknown command");
}

}  // namespace tezsim

// The emulator: the HLLAPI functions answered for each client connection,
// the request log, injected faults and the control commands of tests.
#include "emulator.h"

#include "b3270_session.h"
#include "screen_ops.h"
#include "scripted_session.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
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

constexpr auto kTwaitLimit = std::chrono::seconds(60);

Answer reply(const Request& r, uint32_t rc) { return Answer{r.length, rc, {}}; }

uint32_t keyboardCode(const HostSession& s) {
    switch (s.keyboard()) {
    case Keyboard::Busy: return kBusy;
    case Keyboard::Inhibited: return kInhibited;
    case Keyboard::Free: break;
    }
    return kOk;
}

void put16(std::string& d, size_t at, int v) {
    d[at] = static_cast<char>(v & 0xFF);
    d[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void putName(std::string& d, size_t at, const std::string& name) {
    std::string padded = name.substr(0, 8);
    padded.resize(8, ' ');
    d.replace(at, 8, padded);
}

std::string hex(const std::string& bytes) {
    if (bytes.empty()) return "-";
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// A decimal number that fits 32 bits.
bool number(const std::string& s, uint32_t& v) {
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    return error == std::errc{} && end == s.data() + s.size();
}

char letterOf(const std::string& s) {
    return s.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(s[0]))) : 0;
}

Answer text(uint32_t rc, std::string body) { return Answer{0, rc, std::move(body)}; }

// The answer to a control command that is refused: the command (its first
// line, control characters as '?', cut) and why.  Nothing has changed.
Answer refuse(const std::string& command, const std::string& why) {
    std::string quoted;
    for (unsigned char ch : command.substr(0, 80)) quoted.push_back(ch >= 32 && ch < 127 ? static_cast<char>(ch) : '?');
    if (command.size() > 80) quoted += "...";
    return text(1, "\"" + quoted + "\": " + why);
}

}  // namespace

Emulator::Emulator(Scenario scenario, bool waits) : scenario_(std::move(scenario)), waits_(waits) {
    for (const SessionDef& d : scenario_.sessions)
        sessions_.push_back(makeSession(d, scenario_));
}

int Emulator::openConnection() {
    std::lock_guard lock(mutex_);
    int id = nextConnection_++;
    connections_[id] = Connection{};
    return id;
}

void Emulator::closeConnection(int id) {
    std::lock_guard lock(mutex_);
    connections_.erase(id);
}

HostSession* Emulator::find(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (auto& s : sessions_)
        if (s->shortName() == letter && listed(*s)) return s.get();
    return nullptr;
}

// The session a request names: its short name, or blank / NUL for the
// connected presentation space.
HostSession* Emulator::target(Connection& c, char letter) {
    if (letter == ' ' || letter == 0) return c.connected != 0 ? find(c.connected) : nullptr;
    return find(letter);
}

bool Emulator::listed(const HostSession& s) const {
    for (const SessionDef& d : scenario_.sessions) {
        if (d.letter != s.shortName()) continue;
        if (d.hidden) return std::find(shown_.begin(), shown_.end(), d.letter) != shown_.end();
        return served_ >= static_cast<uint64_t>(d.appearAfter);
    }
    return true;
}

void Emulator::advance() {
    const auto now = Clock::now();
    for (auto& s : sessions_) s->advance(now);
    for (size_t i = 0; i < userKeys_.size();) {
        if (userKeys_[i].at > now) {
            ++i;
            continue;
        }
        PendingKeys p = userKeys_[i];
        userKeys_.erase(userKeys_.begin() + static_cast<long>(i));
        if (HostSession* s = find(p.session)) deliverUserKeys(*s, p.keys);
    }
}

// Keystrokes the user types in the session window: those a keystroke
// intercept takes go to its queue, the others to the host.
void Emulator::deliverUserKeys(HostSession& s, const std::string& keys) {
    auto parsed = parseKeys(keys);
    if (!parsed) return;
    for (const auto& [id, c] : connections_)
        if (c.reserved == s.shortName()) return;  // reserved by an application
    for (const Key& k : *parsed) {
        Intercept* taker = nullptr;
        for (auto& [id, c] : connections_) {
            auto it = c.intercepts.find(s.shortName());
            if (it != c.intercepts.end() && (it->second.option == 'L' || isAidKey(k))) taker = &it->second;
        }
        if (taker != nullptr) taker->keys.push_back(k.isChar ? std::string(1, static_cast<char>(k.ch)) : k.mnemonic);
        else s.sendKeys({k}, Clock::now());
    }
}

std::optional<uint32_t> Emulator::injectedCode(uint32_t function) {
    for (size_t i = 0; i < faults_.size(); ++i) {
        Fault& f = faults_[i];
        if (f.function != function && f.function != kAnyFunction) continue;
        if (f.skip > 0) {
            --f.skip;
            return std::nullopt;
        }
        uint32_t code = f.code;
        if (f.count == 1) faults_.erase(faults_.begin() + static_cast<long>(i));
        else if (f.count > 1) --f.count;
        return code;
    }
    return std::nullopt;
}

// The log is a ring: the oldest entries go once it holds more than
// kLogEntries requests or kLogBytes of their data (the newest stays).
void Emulator::log(int connection, const Request& in, const Answer& out, bool injected) {
    log_.push_back(LogEntry{++seq_, connection, in.pid, in, out, injected});
    logBytes_ += in.data.size() + out.data.size();
    while (log_.size() > 1 && (log_.size() > kLogEntries || logBytes_ > kLogBytes)) {
        logBytes_ -= log_.front().in.data.size() + log_.front().out.data.size();
        log_.pop_front();
    }
}

Emulator::Handler Emulator::handlerFor(uint32_t function) {
    switch (function) {
    case HLLAPI_CONNECT_PS: return &Emulator::connect;
    case HLLAPI_DISCONNECT_PS: return &Emulator::disconnect;
    case HLLAPI_SEND_KEY: return &Emulator::sendKey;
    case HLLAPI_WAIT: return &Emulator::wait;
    case HLLAPI_COPY_PS: return &Emulator::copyPs;
    case HLLAPI_QUERY_CURSOR_LOCATION: return &Emulator::queryCursor;
    case HLLAPI_COPY_PS_TO_STRING: return &Emulator::copyPsToString;
    case HLLAPI_SET_SESSION_PARAMETERS: return &Emulator::setSessionParameters;
    case HLLAPI_QUERY_SESSIONS: return &Emulator::querySessions;
    case HLLAPI_RESERVE: return &Emulator::reserve;
    case HLLAPI_RELEASE: return &Emulator::release;
    case HLLAPI_COPY_OIA: return &Emulator::copyOia;
    case HLLAPI_COPY_STRING_TO_PS: return &Emulator::copyStringToPs;
    case HLLAPI_RESET_SYSTEM: return &Emulator::resetSystem;
    case HLLAPI_QUERY_SESSION_STATUS: return &Emulator::querySessionStatus;
    case HLLAPI_START_HOST_NOTIFICATION: return &Emulator::startHostNotification;
    case HLLAPI_QUERY_HOST_UPDATE: return &Emulator::queryHostUpdate;
    case HLLAPI_STOP_HOST_NOTIFICATION: return &Emulator::stopHostNotification;
    case HLLAPI_FIND_FIELD_POSITION: return &Emulator::findFieldPosition;
    case HLLAPI_FIND_FIELD_LENGTH: return &Emulator::findFieldLength;
    case HLLAPI_SET_CURSOR: return &Emulator::setCursor;
    case HLLAPI_START_KEYSTROKE_INTERCEPT: return &Emulator::startKeystrokeIntercept;
    case HLLAPI_GET_KEY: return &Emulator::getKey;
    case HLLAPI_POST_INTERCEPT_STATUS: return &Emulator::postInterceptStatus;
    case HLLAPI_STOP_KEYSTROKE_INTERCEPT: return &Emulator::stopKeystrokeIntercept;
    case HLLAPI_CONNECT_WINDOW_SERVICES: return &Emulator::connectWindowServices;
    case HLLAPI_DISCONNECT_WINDOW_SERVICES: return &Emulator::disconnectWindowServices;
    case HLLAPI_WINDOW_STATUS: return &Emulator::windowStatus;
    case HLLAPI_CHANGE_PS_WINDOW_NAME: return &Emulator::changeWindowName;
    case HLLAPI_WINDOW_HANDLE: return &Emulator::windowHandle;
    case HLLAPI_KIND3_OPEN_SESSION_WINDOW: return &Emulator::openSessionWindow;
    case HLLAPI_GET_SESSION_HWND: return &Emulator::sessionWindowHandle;
    default: return &Emulator::unsupported;
    }
}

// TWAIT and LWAIT: wait (without holding the emulator) until the
// keyboard of the connected session is free, at most a minute for TWAIT.
Answer Emulator::waitForKeyboard(int connection, const Request& request) {
    const auto deadline = Clock::now() + kTwaitLimit;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            advance();
            auto it = connections_.find(connection);
            if (it == connections_.end()) break;
            Connection& c = it->second;
            HostSession* s = target(c, 0);
            if (c.wait == 'N' || s == nullptr || s->keyboard() != Keyboard::Busy) break;
            if (c.wait == 'T' && Clock::now() >= deadline) break;
        }
        // Short polls: a real host's answer is seen within a millisecond.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return reply(request, 0);
}

Answer Emulator::hllapi(int connection, const Request& request) {
    int delay = 0;
    {
        std::lock_guard lock(mutex_);
        auto it = latency_.find(request.function);
        if (it == latency_.end()) it = latency_.find(0);
        if (it != latency_.end()) delay = it->second;
    }
    if (delay > 0 && waits_) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (request.function == HLLAPI_WAIT && waits_) waitForKeyboard(connection, request);

    std::lock_guard lock(mutex_);
    advance();
    ++served_;
    Connection& c = connections_[connection];
    c.pid = request.pid;
    Answer answer = reply(request, 0);
    const std::optional<uint32_t> code = injectedCode(request.function);
    if (code) answer.rc = *code;
    else answer = (this->*handlerFor(request.function))(c, request);
    if (request.variant == Variant::Non) {
        answer.length &= 0xFFFF;
        answer.rc &= 0xFFFF;
    }
    log(connection, request, answer, code.has_value());
    return answer;
}

// ------------------------------------------------------------ HLLAPI

Answer Emulator::connect(Connection& c, const Request& r) {
    HostSession* s = r.data.empty() ? nullptr : find(r.data[0]);
    if (s == nullptr || s->connectionType() != 'H') return reply(r, kNotConnected);
    c.connected = s->shortName();
    return reply(r, keyboardCode(*s));
}

Answer Emulator::disconnect(Connection& c, const Request& r) {
    if (c.connected == 0) return reply(r, kNotConnected);
    c.connected = 0;
    c.reserved = 0;
    return reply(r, kOk);
}

Answer Emulator::sendKey(Connection& c, const Request& r) {
    HostSession* s = target(c, 0);
    if (s == nullptr) return reply(r, kNotConnected);
    if (r.length == 0 || r.length > 255 || r.data.size() < r.length) return reply(r, kParameterError);
    auto keys = parseKeys(r.data.substr(0, r.length));
    if (!keys) return reply(r, kParameterError);
    return reply(r, static_cast<uint32_t>(s->sendKeys(*keys, Clock::now())));
}

Answer Emulator::wait(Connection& c, const Request& r) {
    HostSession* s = target(c, 0);
    return reply(r, s == nullptr ? kNotConnected : keyboardCode(*s));
}

std::string Emulator::copyCells(const Connection& c, const HostSession& s, int from, int count) const {
    std::string out;
    const auto& cells = s.cells();
    for (int i = from; i < from + count; ++i) {
        const Cell& cell = cells[static_cast<size_t>(i)];
        if (!cell.isAttribute) out.push_back(static_cast<char>(cell.ch));
        else if (c.attributes == 'A') out.push_back(static_cast<char>(cell.attribute));
        else out.push_back(c.attributes == '0' ? '\0' : ' ');
    }
    return out;
}

Answer Emulator::copyPs(Connection& c, const Request& r) {
    HostSession* s = target(c, 0);
    if (s == nullptr) return reply(r, kNotConnected);
    if (r.length == 0) return reply(r, kParameterError);
    Answer a = reply(r, keyboardCode(*s));
    a.data = copyCells(c, *s, 0, std::min<int>(static_cast<int>(r.length), s->size()));
    return a;
}

Answer Emulator::queryCursor(Connection& c, const Request& r) {
    HostSession* s = target(c, 0);
    if (s == nullptr) return reply(r, kNotConnected);
    Answer a = reply(r, kOk);
    a.length = static_cast<uint32_t>(s->cursor());
    return a;
}

Answer Emulator::copyPsToString(Connection& c, const Request& r) {
    HostSession* s = target(c, 0);
    if (s == nullptr) return reply(r, kNotConnected);
    const int position = static_cast<int>(r.rc);
    if (position < 1 || position > s->size()) return reply(r, kBadPosition);
    if (r.length == 0 || r.length > static_cast<uint32_t>(s->size() - position + 1))
        return reply(r, kParameterError);
    Answer a = reply(r, keyboardCode(*s));
    a.data = copyCells(c, *s, position - 1, static_cast<int>(r.length));
    return a;
}

Answer Emulator::setSessionParameters(Connection& c, const Request& r) {
    if (r.length == 0) return reply(r, kParameterError);
    std::string options = r.data.substr(0, r.length);
    std::replace(options.begin(), options.end(), ',', ' ');
    static const char* const known[] = {
        "ATTRB", "NOATTRB", "NULLATTRB", "EAB", "NOEAB", "XLATE", "NOXLATE", "AUTORESET",
        "NORESET", "TWAIT", "LWAIT", "NWAIT", "STRLEN", "STREOT", "CFGSIZE", "NOCFGSIZE",
        "NEWRET", "OLDRET", "NEWOIA", "OLDOIA", "SRCHALL", "SRCHFROM", "SRCHFRWD", "SRCHBKWD",
        "FPAUSE", "IPAUSE", "QUIET", "NOQUIET", "CONLOG", "CONPHYS", "BLANK", "NOBLANK",
        "DISPLAY", "NODISPLAY", "WRITE_SUPER", "WRITE_WRITE", "WRITE_READ", "WRITE_NONE",
        "SUPER_WRITE", "READ_WRITE", "NOKEY", "RETRY", "NORETRY", "TIMEOUT"};
    uint32_t valid = 0;
    bool invalid = false;
    for (const std::string& word : words(options)) {
        std::string w = word;
        std::transform(w.begin(), w.end(), w.begin(), ::toupper);
        bool ok = std::find(std::begin(known), std::end(known), w) != std::end(known) ||
                  (w.size() == 5 && (w.rfind("EOT=", 0) == 0 || w.rfind("ESC=", 0) == 0)) ||
                  w.rfind("KEY$", 0) == 0 || w.rfind("TIMEOUT=", 0) == 0;
        if (!ok) {
            invalid = true;
            continue;
        }
        ++valid;
        if (w == "ATTRB") c.attributes = 'A';
        else if (w == "NOATTRB") c.attributes = 'N';
        else if (w == "NULLATTRB") c.attributes = '0';
        else if (w == "TWAIT" || w == "LWAIT" || w == "NWAIT") c.wait = w[0];
    }
    Answer a = reply(r, invalid ? kParameterError : kOk);
    if (invalid) a.length = valid;
    return a;
}

Answer Emulator::querySessions(Connection&, const Request& r) {
    std::vector<HostSession*> list;
    for (auto& s : sessions_)
        if (listed(*s)) list.push_back(s.get());
    const uint32_t entry = sessionEntrySize(r.variant);
    Answer a = reply(r, kOk);
    a.length = static_cast<uint32_t>(list.size());
    if (r.length < entry * list.size()) {
        a.rc = kParameterError;
        return a;
    }
    const bool pcm = r.variant == Variant::Pcm;
    for (HostSession* s : list) {
        std::string e(entry, '\0');
        e[0] = s->shortName();
        putName(e, pcm ? HLLAPI_PCM_QS_LONG_NAME : HLLAPI_NON_QS_LONG_NAME, s->longName());
        e[pcm ? HLLAPI_PCM_QS_TYPE : HLLAPI_NON_QS_TYPE] = s->connectionType();
        put16(e, pcm ? HLLAPI_PCM_QS_PS_SIZE : HLLAPI_NON_QS_PS_SIZE, s->size());
        a.data += e;
    }
    return a;
}

Answer Emulator::copyOia(Connection& c, const Request& r) {
    HostSession* s = target(c, 0);
    if (s == nullptr) return reply(r, kNotConnected);
    const uint32_t size = oiaSize(r.variant);
    if (r.length < size) return reply(r, kParameterError);
    Answer a = reply(r, keyboardCode(*s));
    OiaImage image = s->oia();
    a.data.assign(reinterpret_cast<const char*>(image.data()), size);
    return a;
}

Answer Emulator::copyStringToPs(Connection& c, const Request& r) {
    HostSession* s = target(c, 0);
    if (s == nullptr) return reply(r, kNotConnected);
    const int position = static_cast<int>(r.rc);
    if (position < 1 || position > s->size()) return reply(r, kBadPosition);
    if (r.length == 0 || r.data.size() < r.length) return reply(r, kParameterError);
    return reply(r, static_cast<uint32_t>(s->putString(position, r.data.substr(0, r.length))));
}

// Reserve / Release: while a connection holds its presentation space
// reserved, the user's keystrokes in the session window go nowhere.
Answer Emulator::reserve(Connection& c, const Request& r) {
    HostSession* s = target(c, 0);
    if (s == nullptr) return reply(r, kNotConnected);
    c.reserved = s->shortName();
    return reply(r, kOk);
}

Answer Emulator::release(Connection& c, const Request& r) {
    if (target(c, 0) == nullptr) return reply(r, kNotConnected);
    c.reserved = 0;
    return reply(r, kOk);
}

Answer Emulator::resetSystem(Connection& c, const Request& r) {
    const uint32_t pid = c.pid;
    c = Connection{};
    c.pid = pid;
    return reply(r, kOk);
}

Answer Emulator::querySessionStatus(Connection& c, const Request& r) {
    const uint32_t size = sessionStatusSize(r.variant);
    if (r.length != size) return reply(r, kParameterError);
    HostSession* s = target(c, r.data.empty() ? 0 : r.data[0]);
    if (s == nullptr) return reply(r, kNotConnected);
    const bool pcm = r.variant == Variant::Pcm;
    std::string d(size, '\0');
    d[0] = s->shortName();
    putName(d, pcm ? HLLAPI_PCM_QSS_LONG_NAME : HLLAPI_NON_QSS_LONG_NAME, s->longName());
    d[pcm ? HLLAPI_PCM_QSS_TYPE : HLLAPI_NON_QSS_TYPE] = s->sessionType();
    put16(d, pcm ? HLLAPI_PCM_QSS_ROWS : HLLAPI_NON_QSS_ROWS, s->rows());
    put16(d, pcm ? HLLAPI_PCM_QSS_COLUMNS : HLLAPI_NON_QSS_COLUMNS, s->columns());
    put16(d, pcm ? HLLAPI_PCM_QSS_CODE_PAGE : HLLAPI_NON_QSS_CODE_PAGE, 37);  // host code page
    Answer a = reply(r, kOk);
    a.data = d;
    return a;
}

Answer Emulator::startHostNotification(Connection& c, const Request& r) {
    HostSession* s = target(c, r.data.empty() ? 0 : r.data[0]);
    if (s == nullptr) return reply(r, kNotConnected);
    const size_t at = optionOffset(r.variant);
    const char mode = at < r.data.size() ? r.data[at] : 0;
    if (mode != 'P' && mode != 'O' && mode != 'B') return reply(r, kParameterError);
    c.notifications[s->shortName()] = Notification{mode, s->psVersion(), s->oiaVersion()};
    return reply(r, kOk);
}

Answer Emulator::queryHostUpdate(Connection& c, const Request& r) {
    HostSession* s = target(c, r.data.empty() ? 0 : r.data[0]);
    if (s == nullptr) return reply(r, kNotConnected);
    auto it = c.notifications.find(s->shortName());
    if (it == c.notifications.end()) return reply(r, kNotStarted);
    Notification& n = it->second;
    const bool ps = n.mode != 'O' && n.ps != s->psVersion();
    const bool oia = n.mode != 'P' && n.oia != s->oiaVersion();
    n.ps = s->psVersion();
    n.oia = s->oiaVersion();
    return reply(r, ps && oia ? kBothUpdated : ps ? kPsUpdated : oia ? kOiaUpdated : kOk);
}

Answer Emulator::stopHostNotification(Connection& c, const Request& r) {
    HostSession* s = target(c, r.data.empty() ? 0 : r.data[0]);
    if (s == nullptr) return reply(r, kNotConnected);
    return reply(r, c.notifications.erase(s->shortName()) != 0 ? kOk : kNotStarted);
}

Answer Emulator::findFieldPosition(Connection& c, const Request& r) {
    HostSession* s = target(c, 0);
    if (s == nullptr) return reply(r, kNotConnected);
    int value = 0;
    Answer a = reply(r, static_cast<uint32_t>(findField(s->cells(), r.data, static_cast<int>(r.rc), false, value)));
    a.length = static_cast<uint32_t>(value);
    return a;
}

Answer Emulator::findFieldLength(Connection& c, const Request& r) {
    HostSession* s = target(c, 0);
    if (s == nullptr) return reply(r, kNotConnected);
    int value = 0;
    Answer a = reply(r, static_cast<uint32_t>(findField(s->cells(), r.data, static_cast<int>(r.rc), true, value)));
    a.length = static_cast<uint32_t>(value);
    return a;
}

Answer Emulator::setCursor(Connection& c, const Request& r) {
    HostSession* s = target(c, 0);
    if (s == nullptr) return reply(r, kNotConnected);
    const int position = static_cast<int>(r.rc);
    if (position < 1 || position > s->size()) return reply(r, kBadPosition);
    if (s->keyboard() == Keyboard::Busy) return reply(r, kBusy);
    s->setCursor(position);
    return reply(r, kOk);
}

Answer Emulator::startKeystrokeIntercept(Connection& c, const Request& r) {
    HostSession* s = target(c, r.data.empty() ? 0 : r.data[0]);
    if (s == nullptr) return reply(r, kNotConnected);
    const size_t at = optionOffset(r.variant);
    const char option = at < r.data.size() ? r.data[at] : 0;
    if (option != 'D' && option != 'L') return reply(r, kParameterError);
    c.intercepts[s->shortName()] = Intercept{option, {}};
    for (const SessionDef& d : scenario_.sessions)
        if (d.letter == s->shortName())
            for (const UserKeys& u : d.user)
                userKeys_.push_back({d.letter, Clock::now() + std::chrono::milliseconds(u.delayMs), u.keys});
    return reply(r, kOk);
}

Answer Emulator::getKey(Connection& c, const Request& r) {
    HostSession* s = target(c, r.data.empty() ? 0 : r.data[0]);
    if (s == nullptr) return reply(r, kNotConnected);
    auto it = c.intercepts.find(s->shortName());
    if (it == c.intercepts.end()) return reply(r, kNotStarted);
    if (it->second.keys.empty()) return reply(r, kNoKeystroke);
    const std::string key = it->second.keys.front();
    it->second.keys.pop_front();
    const size_t at = optionOffset(r.variant);
    std::string d(r.variant == Variant::Pcm ? HLLAPI_PCM_GET_KEY_SIZE : HLLAPI_NON_GET_KEY_SIZE, '\0');
    d[0] = s->shortName();
    d[at] = key.size() > 1 ? 'M' : 'A';
    d.replace(at + 1, key.size(), key);
    Answer a = reply(r, kOk);
    a.data = d;
    return a;
}

Answer Emulator::postInterceptStatus(Connection& c, const Request& r) {
    HostSession* s = target(c, r.data.empty() ? 0 : r.data[0]);
    if (s == nullptr) return reply(r, kNotConnected);
    if (c.intercepts.count(s->shortName()) == 0) return reply(r, kNotStarted);
    const size_t at = optionOffset(r.variant);
    const char option = at < r.data.size() ? r.data[at] : 0;
    return reply(r, option == 'A' || option == 'R' ? kOk : kParameterError);
}

Answer Emulator::stopKeystrokeIntercept(Connection& c, const Request& r) {
    HostSession* s = target(c, r.data.empty() ? 0 : r.data[0]);
    if (s == nullptr) return reply(r, kNotConnected);
    return reply(r, c.intercepts.erase(s->shortName()) != 0 ? kOk : kNotStarted);
}

// Window services: the emulator checks and logs them; the client library
// applies them to the session windows it shows in the application.
Answer Emulator::connectWindowServices(Connection& c, const Request& r) {
    HostSession* s = r.data.empty() ? nullptr : find(r.data[0]);
    if (s == nullptr || s->connectionType() != 'H') return reply(r, kNotConnected);
    if (std::find(c.windowServices.begin(), c.windowServices.end(), s->shortName()) == c.windowServices.end())
        c.windowServices.push_back(s->shortName());
    return reply(r, kOk);
}

Answer Emulator::disconnectWindowServices(Connection& c, const Request& r) {
    HostSession* s = r.data.empty() ? nullptr : find(r.data[0]);
    if (s == nullptr) return reply(r, kNotConnected);
    auto it = std::find(c.windowServices.begin(), c.windowServices.end(), s->shortName());
    if (it == c.windowServices.end()) return reply(r, kNotConnected);
    c.windowServices.erase(it);
    return reply(r, kOk);
}

Answer Emulator::windowStatus(Connection& c, const Request& r) {
    HostSession* s = r.data.empty() ? nullptr : find(r.data[0]);
    if (s == nullptr ||
        std::find(c.windowServices.begin(), c.windowServices.end(), s->shortName()) == c.windowServices.end())
        return reply(r, kNotConnected);
    const size_t at = optionOffset(r.variant);
    const char mode = at < r.data.size() ? r.data[at] : 0;
    if (mode < 1 || mode > 3) return reply(r, kParameterError);
    Answer a = reply(r, kOk);
    a.data = r.data;
    return a;
}

Answer Emulator::changeWindowName(Connection&, const Request& r) {
    HostSession* s = r.data.empty() ? nullptr : find(r.data[0]);
    if (s == nullptr) return reply(r, kNotConnected);
    const char option = r.data.size() > 1 ? r.data[1] : 0;
    return reply(r, option == 1 || option == 2 ? kOk : kParameterError);
}

// The window functions some emulators have besides window services.  The
// answer data names the session; the client library puts that session's
// window handle where the emulator returns it (the return-code word for 16,
// the length word for 1002).
Answer Emulator::windowHandle(Connection&, const Request& r) {
    HostSession* s = r.data.empty() ? nullptr : find(r.data[0]);
    if (s == nullptr || s->connectionType() != 'H') return reply(r, kNotConnected);
    if (r.rc != 1 && r.rc != 2) return reply(r, kParameterError);  // 1 session, 2 main window
    Answer a = reply(r, kOk);
    a.data.assign(1, s->shortName());
    return a;
}

// Opens the window of a session named "SESSIONx".
Answer Emulator::openSessionWindow(Connection&, const Request& r) {
    if (r.data.compare(0, 7, "SESSION") != 0 || r.data.size() < 8) return reply(r, kParameterError);
    HostSession* s = find(r.data[7]);
    if (s == nullptr || s->connectionType() != 'H') return reply(r, kNotConnected);
    return reply(r, kOk);
}

// The window of the connected presentation space.
Answer Emulator::sessionWindowHandle(Connection& c, const Request& r) {
    HostSession* s = target(c, 0);
    if (s == nullptr) return reply(r, kNotConnected);
    Answer a = reply(r, kOk);
    a.data.assign(1, s->shortName());
    return a;
}

Answer Emulator::unsupported(Connection&, const Request& r) { return reply(r, kNotSupported); }

// ------------------------------------------------------------ control

Answer Emulator::control(const std::string& command, bool& quit) {
    std::lock_guard lock(mutex_);
    advance();
    const std::string first = command.substr(0, command.find('\n'));
    const std::vector<std::string> w = words(first);
    if (w.empty()) return text(1, "empty command");
    const std::string& verb = w[0];
    uint32_t a = 0, b = 0, code = 0, count = 1;

    if (verb == "ping") return text(0, "ok");
    if (verb == "quit") {
        quit = true;
        return text(0, "ok");
    }
    if (verb == "log") {
        // The newest entries that fit in one answer frame, oldest first.
        std::vector<std::string> lines;
        size_t total = 0;
        for (auto e = log_.rbegin(); e != log_.rend(); ++e) {
            std::ostringstream out;
            out << e->seq << ' ' << e->connection << ' ' << e->pid << ' ' << e->in.function << ' '
                << e->in.length << ' ' << e->in.rc << ' ' << e->out.length << ' ' << e->out.rc << ' '
                << (e->injected ? 1 : 0) << ' ' << hex(e->in.data) << ' ' << hex(e->out.data) << '\n';
            total += out.str().size();
            if (total > kMaxFrameData) break;
            lines.push_back(out.str());
        }
        std::string body;
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) body += *line;
        return text(0, body);
    }
    if (verb == "windows") {
        std::string out = scenario_.windowClass + "\n" + scenario_.windowLayout + "\n";
        for (const SessionDef& d : scenario_.sessions) {
            HostSession* s = find(d.letter);
            if (s == nullptr || s->connectionType() != 'H') continue;
            out += std::string(1, d.letter) + " " +
                   (d.title.empty() ? "Session " + std::string(1, d.letter) + " - " + d.longName : d.title) + "\n";
        }
        return text(0, out);
    }
    if (verb == "logstat")
        return text(0, std::to_string(log_.size()) + " " + std::to_string(logBytes_) + " " + std::to_string(seq_));
    if (verb == "clearlog") {
        log_.clear();
        logBytes_ = 0;
        return text(0, "ok");
    }
    if (verb == "fail") {
        if ((w.size() != 4 && w.size() != 5) || !number(w[1], a) || !number(w[2], b) || b == 0 ||
            !number(w[3], code) || (w.size() == 5 && !number(w[4], count)))
            return refuse(first, "usage: fail FUNCTION NTH CODE [COUNT] (32-bit numbers, NTH from 1)");
        faults_.push_back(Fault{a, b - 1, code, count});
        return text(0, "ok");
    }
    if (verb == "clearfaults") {
        faults_.clear();
        return text(0, "ok");
    }
    if (verb == "latency") {
        if (w.size() != 3 || !number(w[1], a) || !number(w[2], b) || b > kMaxLatencyMs)
            return refuse(first, "usage: latency FUNCTION MS (MS at most " + std::to_string(kMaxLatencyMs) + ")");
        latency_[a] = static_cast<int>(b);
        return text(0, "ok");
    }
    if (verb == "load") {
        const size_t nl = command.find('\n');
        Scenario next = scenario_;
        std::string error;
        if (!parseScenario(nl == std::string::npos ? "" : command.substr(nl + 1), next, error) ||
            !checkScenario(next, error))
            return refuse(first, error);
        scenario_.windowClass = next.windowClass;
        scenario_.windowLayout = next.windowLayout;
        scenario_.screens = next.screens;
        for (const SessionDef& d : next.sessions) {
            auto old = std::find_if(scenario_.sessions.begin(), scenario_.sessions.end(),
                                    [&](const SessionDef& s) { return s.letter == d.letter; });
            if (old != scenario_.sessions.end()) continue;  // sessions keep their state
            scenario_.sessions.push_back(d);
            sessions_.push_back(makeSession(d, scenario_));
        }
        return text(0, "ok");
    }
    const char letter = w.size() >= 2 ? letterOf(w[1]) : 0;
    HostSession* s = nullptr;
    for (auto& candidate : sessions_)
        if (candidate->shortName() == letter) s = candidate.get();
    if (s == nullptr) return refuse(first, w.size() >= 2 ? "no such session" : "unknown command");
    if (verb == "show") {
        if (std::find(shown_.begin(), shown_.end(), letter) == shown_.end()) shown_.push_back(letter);
        return text(0, "ok");
    }
    if (verb == "screen" && w.size() == 3)
        return s->showScreen(w[2]) ? text(0, "ok") : refuse(first, "no such screen");
    if (verb == "type" && w.size() >= 3) {
        const std::string keys = first.substr(first.find(w[2], first.find(w[1]) + 1));
        if (!parseKeys(keys)) return refuse(first, "bad keys");
        deliverUserKeys(*s, keys);
        return text(0, "ok");
    }
    if (verb == "text") {
        std::string out;
        const auto& cells = s->cells();
        for (size_t i = 0; i < cells.size(); ++i) {
            const Cell& cell = cells[i];
            out.push_back(cell.isAttribute || cell.ch == 0 ? ' ' : static_cast<char>(cell.ch));
            if ((i + 1) % static_cast<size_t>(s->columns()) == 0) out.push_back('\n');
        }
        return text(0, out);
    }
    if (verb == "state") {
        static const char* const kb[] = {"free", "busy", "inhibited"};
        return text(0, "screen " + s->screenName() + " keyboard " + kb[static_cast<int>(s->keyboard())] +
                           " cursor " + std::to_string(s->cursor()));
    }
    if (verb == "oia") {
        OiaImage o = s->oia();
        return text(0, hex(std::string(reinterpret_cast<const char*>(o.data()), o.size())));
    }
    return refuse(first, "unknown command");
}

}  // namespace tezsim

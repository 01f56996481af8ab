// A host session played from a scenario: keystrokes, the host's answers
// to attention keys and the keyboard lock while the host works.
#include "scripted_session.h"

#include "screen_ops.h"

#include "internal/hllapi.h"

#include <algorithm>

namespace tezsim {
namespace {

constexpr int kInhibitFirst = kOiaInhibitFirst;
constexpr int kInhibitLast = kOiaInhibitLast;
constexpr int kWrongPlaceByte = kOiaWrongPlaceByte;
constexpr uint8_t kWrongPlace = kOiaWrongPlace;
// The DUP and FIELD MARK characters as b3270 shows them in the buffer.
constexpr uint8_t kDupCharacter = '*';
constexpr uint8_t kFieldMarkCharacter = ';';

}  // namespace

ScriptedSession::ScriptedSession(SessionDef def, const Scenario& scenario)
    : def_(std::move(def)), scenario_(scenario) {
    cells_.assign(static_cast<size_t>(Size()), Cell{});
    if (!def_.screen.empty()) ShowScreen(def_.screen);
}

char ScriptedSession::SessionType() const {
    if (def_.sessionType != 0) return def_.sessionType;
    return def_.is5250 ? 'F' : 'D';
}

const ScreenDef* ScriptedSession::CurrentScreen() const {
    auto it = scenario_.screens.find(screen_);
    return it == scenario_.screens.end() ? nullptr : &it->second;
}

bool ScriptedSession::ScreenInhibits() const {
    const ScreenDef* s = CurrentScreen();
    if (s == nullptr) return false;
    for (auto [byte, mask] : s->oiaBits)
        if (byte >= kInhibitFirst && byte <= kInhibitLast && mask != 0) return true;
    return false;
}

bool ScriptedSession::ShowScreen(const std::string& name) {
    auto it = scenario_.screens.find(name);
    if (it == scenario_.screens.end()) return false;
    std::vector<Cell> cells;
    std::string error;
    if (!RenderScreen(it->second, Rows(), Columns(), cells, error)) return false;
    cells_ = std::move(cells);
    screen_ = name;
    const ScreenDef& s = it->second;
    if (s.cursorRow > 0) {
        cursor_ = ((s.cursorRow - 1) * Columns() + s.cursorColumn - 1) % Size();
    } else {
        int first = NextInputPosition(cells_, Size() - 1);
        cursor_ = first < 0 ? 0 : first;
    }
    insert_ = false;
    shownAt_ = Clock::now();
    ++psVersion_;
    ++oiaVersion_;
    return true;
}

void ScriptedSession::Advance(Clock::time_point now) {
    if (busy_) {
        if (now < busyUntil_) return;
        busy_ = false;
        ++oiaVersion_;
        if (pending_) {
            std::string next = *pending_;
            pending_.reset();
            ShowScreen(next);
        }
        return;
    }
    // A screen that the host replaces on its own after a time.
    const ScreenDef* s = CurrentScreen();
    if (s != nullptr && s->afterMs >= 0 && now >= shownAt_ + std::chrono::milliseconds(s->afterMs))
        ShowScreen(s->afterScreen);
}

Keyboard ScriptedSession::KeyboardState() const {
    if (busy_) return Keyboard::Busy;
    if (!inhibitBits_.empty() || ScreenInhibits()) return Keyboard::Inhibited;
    return Keyboard::Free;
}

OiaImage ScriptedSession::Oia() const {
    OiaImage o = ReadyOia(def_.is5250, def_.letter);
    if (busy_) {
        o[kOiaSystemWaitByte] |= kOiaSystemWait;
        ShowInhibited(o, "SYSTEM");
    }
    for (auto [byte, mask] : inhibitBits_)
        o[static_cast<size_t>(byte)] |= static_cast<uint8_t>(mask);
    if (const ScreenDef* s = CurrentScreen())
        for (auto [byte, mask] : s->oiaBits)
            o[static_cast<size_t>(byte)] |= static_cast<uint8_t>(mask);
    if (!busy_ && KeyboardState() == Keyboard::Inhibited) ShowInhibited(o, "");
    return o;
}

bool ScriptedSession::Holds(const Condition& c) const {
    std::string actual;
    if (c.field > 0) {
        int attr = InputField(cells_, c.field);
        if (attr >= 0) actual = FieldValue(cells_, attr);
    } else {
        // A position outside the screen reads nothing (the parser accepts
        // only positions from 1,1).
        const int start = (c.row - 1) * Columns() + (c.column - 1);
        for (size_t k = 0; start >= 0 && k < c.text.size() && start + static_cast<int>(k) < Size();
             ++k)
            actual.push_back(static_cast<char>(cells_[static_cast<size_t>(start) + k].ch));
    }
    return (actual == c.text) != c.negate;
}

void ScriptedSession::Inhibit(int byte, int mask) {
    inhibitBits_.emplace_back(byte, mask);
    ++oiaVersion_;
}

void ScriptedSession::AnswerAid(const std::string& key, Clock::time_point now) {
    const Rule* rule = nullptr;
    if (const ScreenDef* s = CurrentScreen()) {
        for (const Rule& r : s->rules) {
            if (r.key != key) continue;
            bool all = true;
            for (const Condition& c : r.conditions) all = all && Holds(c);
            if (all) {
                rule = &r;
                break;
            }
        }
    }
    if (rule != nullptr && rule->reject) {
        Inhibit(rule->oiaByte, rule->oiaMask);
        return;
    }
    const int lockMs = rule != nullptr && rule->lockMs >= 0 ? rule->lockMs : def_.lockMs;
    if (rule != nullptr) pending_ = rule->screen;
    busy_ = true;
    busyUntil_ = now + std::chrono::milliseconds(lockMs);
    ++oiaVersion_;
    if (lockMs == 0) Advance(now);
}

void ScriptedSession::MarkModified(int index) {
    int attr = FieldStart(cells_, index);
    if (attr >= 0) cells_[static_cast<size_t>(attr)].attribute |= kAttrModified;
}

bool ScriptedSession::TypeChar(uint8_t ch) {
    if (IsProtectedAt(cells_, cursor_)) return false;
    const int n = Size();
    if (insert_) {
        // Insert shifts the characters from the cursor to the field's last
        // one that is neither blank nor NUL; what follows that is room.
        const int attr = FieldStart(cells_, cursor_);
        const int end = attr < 0 ? n - 1 : (attr + FieldLength(cells_, attr)) % n;
        int last = -1;
        for (int i = cursor_;; i = (i + 1) % n) {
            const uint8_t c = cells_[static_cast<size_t>(i)].ch;
            if (c != ' ' && c != 0) last = i;
            if (i == end) break;
        }
        if (last == end) return false;  // no room: overflow
        if (last >= 0)
            for (int i = (last + 1) % n; i != cursor_; i = (i + n - 1) % n)
                cells_[static_cast<size_t>(i)].ch = cells_[static_cast<size_t>((i + n - 1) % n)].ch;
    }
    cells_[static_cast<size_t>(cursor_)].ch = ch;
    // A 3278 turns the NULs before a typed character in its field into
    // blanks, so the host reads the character where it stands.
    if (const int attr = FieldStart(cells_, cursor_); attr >= 0)
        for (int i = (attr + 1) % n; i != cursor_; i = (i + 1) % n)
            if (cells_[static_cast<size_t>(i)].ch == 0) cells_[static_cast<size_t>(i)].ch = ' ';
    MarkModified(cursor_);
    StepPastAttributes();
    return true;
}

// The cursor after a typed character, as a 3278 moves it: at an autoskip
// attribute to the next input field; over any other attribute bytes to
// the position after them, whatever field that is (typing on into a
// protected one is then an operator error).
void ScriptedSession::StepPastAttributes() {
    const int n = Size();
    cursor_ = (cursor_ + 1) % n;
    const Cell& at = cells_[static_cast<size_t>(cursor_)];
    if (at.isAttribute && IsAutoskip(at.attribute)) {
        const int next = NextInputPosition(cells_, cursor_);
        cursor_ = next < 0 ? 0 : next;
        return;
    }
    for (int k = 0; k < n && cells_[static_cast<size_t>(cursor_)].isAttribute; ++k)
        cursor_ = (cursor_ + 1) % n;
}

// Cursor movement and editing keys; false when the key hits a protected
// position (the keyboard is then inhibited).
bool ScriptedSession::EditKey(const std::string& m) {
    const int n = Size();
    const int cols = Columns();
    auto moveTo = [&](int p) {
        if (p >= 0) cursor_ = p;
    };
    if (m == "@T")
        moveTo(NextInputPosition(
            cells_, (cursor_ + n - 1) % n));  // an input attribute under the cursor counts
    else if (m == "@0") moveTo(NextInputPosition(cells_, n - 1));
    else if (m == "@N") moveTo(NextInputPosition(cells_, (cursor_ / cols + 1) * cols - 1));
    else if (m == "@B") {
        for (int k = 1; k <= n; ++k) {
            int p = (cursor_ - k + n) % n;
            int before = (p + n - 1) % n;
            const Cell& a = cells_[static_cast<size_t>(before)];
            if (!cells_[static_cast<size_t>(p)].isAttribute && a.isAttribute &&
                (a.attribute & kAttrProtected) == 0) {
                cursor_ = p;
                break;
            }
        }
    } else if (m == "@L" || m == "@<") cursor_ = (cursor_ + n - 1) % n;
    else if (m == "@Z") cursor_ = (cursor_ + 1) % n;
    else if (m == "@U") cursor_ = (cursor_ + n - cols) % n;
    else if (m == "@V") cursor_ = (cursor_ + cols) % n;
    else if (m == "@I" || m == "@A@I") insert_ = !insert_;
    else if (m == "@S@x") {
        // Dup: the DUP character typed (shown as '*'), then on to the next field.
        if (!TypeChar(kDupCharacter)) return false;
        moveTo(NextInputPosition(cells_, (cursor_ + n - 1) % n));
    } else if (m == "@S@y") return TypeChar(kFieldMarkCharacter);
    else if (m == "@q") {
        // End: after the field's last character that is not blank or NUL.
        const int attr = FieldStart(cells_, cursor_);
        if (attr < 0 || IsProtectedAt(cells_, cursor_)) return true;
        const int len = FieldLength(cells_, attr);
        int last = 0;
        for (int k = 1; k <= len; ++k) {
            const uint8_t c = cells_[static_cast<size_t>((attr + k) % n)].ch;
            if (c != ' ' && c != 0) last = k;
        }
        cursor_ = (attr + std::min(last + 1, len)) % n;
    } else if (m == "@R") insert_ = false;
    else if (m == "@F" || m == "@D") {
        if (IsProtectedAt(cells_, cursor_)) return false;
        const int attr = FieldStart(cells_, cursor_);
        const int end = attr < 0 ? n - 1 : (attr + FieldLength(cells_, attr)) % n;
        if (m == "@F") {
            for (int i = cursor_;; i = (i + 1) % n) {
                cells_[static_cast<size_t>(i)].ch = 0;
                if (i == end) break;
            }
        } else {
            for (int i = cursor_; i != end; i = (i + 1) % n)
                cells_[static_cast<size_t>(i)].ch = cells_[static_cast<size_t>((i + 1) % n)].ch;
            cells_[static_cast<size_t>(end)].ch = 0;
        }
        MarkModified(cursor_);
    } else if (m == "@A@F") {
        for (int attr : FieldStarts(cells_)) {
            Cell& a = cells_[static_cast<size_t>(attr)];
            if (a.attribute & kAttrProtected) continue;
            a.attribute &= static_cast<uint8_t>(~kAttrModified);
            for (int k = 1, len = FieldLength(cells_, attr); k <= len; ++k)
                cells_[static_cast<size_t>((attr + k) % n)].ch = 0;
        }
        moveTo(NextInputPosition(cells_, n - 1));
    }
    return true;  // other keys (print, dup, field mark, ...) change nothing here
}

int ScriptedSession::SendKeys(const std::vector<Key>& keys, Clock::time_point now) {
    for (const Key& k : keys) {
        switch (KeyboardState()) {
        case Keyboard::Busy: return HLLAPI_RC_BUSY;
        case Keyboard::Inhibited:
            if (k.isChar || k.mnemonic != "@R" || inhibitBits_.empty()) return HLLAPI_RC_INHIBITED;
            inhibitBits_.clear();
            insert_ = false;
            ++oiaVersion_;
            continue;
        case Keyboard::Free: break;
        }
        bool accepted = true;
        if (k.isChar) accepted = TypeChar(k.ch);
        else if (IsAidKey(k)) AnswerAid(k.mnemonic, now);
        else accepted = EditKey(k.mnemonic);
        if (!accepted) {
            Inhibit(kWrongPlaceByte, kWrongPlace);
            return HLLAPI_RC_INHIBITED;
        }
    }
    return HLLAPI_RC_OK;
}

int ScriptedSession::PutString(int position, const std::string& text) {
    if (KeyboardState() != Keyboard::Free) return HLLAPI_RC_INHIBITED;
    const int start = position - 1;
    const int fits = WritableRun(cells_, start, static_cast<int>(text.size()));
    if (fits < 0) return HLLAPI_RC_INHIBITED;
    for (int k = 0; k < fits; ++k)
        cells_[static_cast<size_t>(start + k)].ch =
            static_cast<uint8_t>(text[static_cast<size_t>(k)]);
    if (fits > 0) MarkModified(start);  // the run lies in one field
    return fits < static_cast<int>(text.size()) ? HLLAPI_RC_DATA_ERROR : HLLAPI_RC_OK;
}

}  // namespace tezsim

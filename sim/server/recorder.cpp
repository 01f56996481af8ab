// Recording of host sessions as scenario files (see recorder.h).
#include "recorder.h"

#include <algorithm>
#include <set>

#include "codepage.h"
#include "screen_ops.h"
#include "sysio.h"

namespace tezsim {
namespace {

// Attribute values of the format's field markers.
constexpr uint8_t kMarkInput = 0xC0, kMarkHidden = 0xCC, kMarkProtected = 0xE0,
                  kMarkIntensified = 0xE8;
// Both bits set mean not displayed, so the pair is compared as a whole: 0xCC masked gives 0x0C and
// is hidden, while 0xE8 gives 0x08 and is shown.
constexpr uint8_t kDisplayBits = 0x0C, kNonDisplay = 0x0C;

// The attribute as the host set it, without the modified flag the
// terminal's typing changes.
uint8_t HostAttribute(const Cell& c) { return static_cast<uint8_t>(c.attribute & ~kAttrModified); }

bool IsHiddenField(const Cell& attribute) {
    return (attribute.attribute & kAttrProtected) == 0 &&
           (attribute.attribute & kDisplayBits) == kNonDisplay;
}

// The screen with the contents of fields that are not displayed blanked:
// a password never reaches the file.
std::vector<Cell> WithoutSecrets(const std::vector<Cell>& cells) {
    // Changes go to a copy, so the field starts and lengths are still read from the untouched
    // screen.
    std::vector<Cell> out = cells;
    for (int attr : FieldStarts(cells)) {
        if (!IsHiddenField(cells[static_cast<size_t>(attr)])) continue;
        const int n = static_cast<int>(cells.size());
        // Counting from 1 leaves the attribute itself alone, and the remainder carries a field
        // past the last cell to the top: on 1920 cells an attribute at 1918 with length 3 blanks
        // 1919, 0 and 1.
        for (int k = 1; k <= FieldLength(cells, attr); ++k) {
            Cell& c = out[static_cast<size_t>((attr + k) % n)];
            c.ch = ' ';
        }
    }
    return out;
}

// A screen's identity: every cell, or with `layout` only where the fields
// are (a screen without fields keeps its text, or all would be one).
std::string ScreenKey(const std::vector<Cell>& cells, bool layout) {
    const bool formatted =
        std::any_of(cells.begin(), cells.end(), [](const Cell& c) { return c.isAttribute; });
    std::string key;
    key.reserve(cells.size() * 2);
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        if (c.isAttribute) {
            // The leading 1 marks an attribute. The key takes the value without the modified flag,
            // so typing into a field does not by itself make a new screen.
            key += static_cast<char>(1);
            key += static_cast<char>(HostAttribute(c));
            // With `layout` the characters between the fields are missing from the key, so the
            // position must be in it. Without it each cell adds to the key and the position
            // follows from the order.
            if (layout) key += std::to_string(i) + ",";
        } else if (!layout || !formatted) {
            // A null and a blank look the same on the screen and count as the same here; the block
            // keeps the cells of whichever screen came first.
            key += static_cast<char>(c.ch == 0 ? ' ' : c.ch);
        }
    }
    return key;
}

// Presentation-space text as the format holds it (UTF-8); a control is a
// blank.
std::string Utf8(const std::string& ps) {
    std::string out;
    // Characters are converted one at a time, so one that has no conversion costs only itself and
    // the width of the text stays right.
    for (char c : ps) {
        std::string one;
        out += PsToUtf8(std::string(1, c), one) ? one : " ";
    }
    return out;
}

// One cell as the format writes it: a field marker, an escaped character,
// or the character.
std::string CellSource(const Cell& c) {
    if (c.isAttribute) {
        switch (HostAttribute(c)) {
        case kMarkInput: return "[";
        case kMarkHidden: return "{";
        case kMarkProtected: return "]";
        case kMarkIntensified: return "^";
        default: {
            // Attributes without a marker of their own are written in hex, which RenderRow reads
            // back: 0xF0 becomes \xF0.
            static const char kHex[] = "0123456789ABCDEF";
            const uint8_t v = HostAttribute(c);
            return std::string("\\x") + kHex[v >> 4] + kHex[v & 15];
        }
        }
    }
    // Characters the reader would take for a marker, the margin or an escape get a backslash. A
    // null is written as \0 so that it does not come back as a blank.
    switch (c.ch) {
    case 0: return "\\0";
    case '[':
    case ']':
    case '{':
    case '}':
    case '^':
    case '|':
    case '\\': return std::string("\\") + static_cast<char>(c.ch);
    default: return Utf8(std::string(1, static_cast<char>(c.ch)));
    }
}

// A quoted string of the format.
std::string Quoted(const std::string& ps) {
    std::string out = "\"";
    // Escaping follows the conversion and undoes what Tokenize does inside quotes: the value a"b
    // is written as "a\"b" and read back as a"b.
    for (char c : Utf8(ps)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The values of the displayed input fields, by their number from the top;
// fields that are not displayed are left out (a rule matches them by any
// value).
std::vector<std::pair<int, std::string>> InputValues(const std::vector<Cell>& cells) {
    std::vector<std::pair<int, std::string>> values;
    // A hidden field is skipped but keeps its number, so that "field N" means the same to the
    // reader: with a user name, a password and a command, the result holds fields 1 and 3.
    for (int n = 1;; ++n) {
        const int attr = InputField(cells, n);
        if (attr < 0) break;
        if (IsHiddenField(cells[static_cast<size_t>(attr)])) continue;
        values.emplace_back(n, FieldValue(cells, attr));
    }
    return values;
}

int Millis(Clock::duration d) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

ScenarioRecorder::ScenarioRecorder(RecordOptions options) : options_(std::move(options)) {}

size_t ScenarioRecorder::Identify(const std::vector<Cell>& cells, int cursor) {
    // The cursor is not part of the key. A known screen shown with the cursor elsewhere finds its
    // old block, which keeps the cells and cursor of the first time.
    const std::string key = ScreenKey(cells, options_.byLayout);
    if (auto it = byKey_.find(key); it != byKey_.end()) return it->second;
    Recorded r;
    r.name = "screen" + std::to_string(screens_.size() + 1);
    r.cells = cells;
    r.cursor = cursor;
    // The index is taken before the push, when the size is still the place the new block will get.
    byKey_[key] = screens_.size();
    screens_.push_back(std::move(r));
    return screens_.size() - 1;
}

void ScenarioRecorder::HostScreen(const std::vector<Cell>& shown, int cursor,
                                  Clock::time_point now) {
    // Hidden fields are blanked before the screen is compared or stored, so two screens that
    // differ only in a password are one block.
    const std::vector<Cell> cells = WithoutSecrets(shown);
    const size_t previous = current_;
    current_ = Identify(cells, cursor);
    // The same screen again without a key (the host rewrote it, or only the
    // keyboard came free): nothing new.
    if (previous == current_ && !pending_.active) return;
    if (first_ == kNone) first_ = current_;
    // This reference stays good because Identify has already added any new block and nothing below
    // makes `screens_` grow.
    const std::string& name = screens_[current_].name;
    if (pending_.active) {
        Recorded& from = screens_[pending_.from];
        auto& seen = from.keys[pending_.mnemonic];
        // The list is empty only at the first use of the key on this screen, since that use always
        // adds an observation; so the key enters `keyOrder` once.
        if (seen.empty()) from.keyOrder.push_back(pending_.mnemonic);
        // The same values leading to the same screen again add nothing, and the lock time of the
        // first time stays. The same values leading to another screen are kept as a further
        // observation.
        const bool known = std::any_of(seen.begin(), seen.end(), [&](const Observation& o) {
            return o.values == pending_.values && o.next == name;
        });
        if (!known) seen.push_back(Observation{pending_.values, name, Millis(now - pending_.sent)});
        pending_.active = false;
    } else if (previous != kNone && previous != current_) {
        Recorded& from = screens_[previous];
        // Only the first screen that followed without a key is kept. The time runs from when the
        // earlier screen was recorded: shown for 2500 ms, it gives "after 2500".
        if (from.afterMs < 0) {
            from.afterMs = Millis(now - from.shown);
            from.afterScreen = name;
        }
    }
    screens_[current_].shown = now;
    Changed();
}

void ScenarioRecorder::Key(const std::string& mnemonic, const std::vector<Cell>& cells,
                           Clock::time_point now) {
    if (current_ == kNone) return;  // nothing shown yet to hang the rule on
    // There is room for one unanswered key: a second key sent before the host's screen replaces
    // the first, which then gets no rule.
    pending_ = Pending{true, current_, mnemonic, InputValues(cells), now};
}

void ScenarioRecorder::Changed() {
    std::string error;
    // A failed write does not stop the recording. The next change writes the whole text again, and
    // the message stays in `lastError_`.
    if (!Write(error)) lastError_ = error;
}

std::string ScenarioRecorder::Text() const {
    std::string out = "# Recorded by TEZ: " + std::to_string(screens_.size()) +
                      " screens.  Values of fields that are not displayed are not\n"
                      "# recorded; the rules match them by any value.\n\n";
    out += std::string("session ") + options_.letter + "\n";
    if (!options_.longName.empty()) out += "  name " + options_.longName + "\n";
    out +=
        "  size " + std::to_string(options_.rows) + "x" + std::to_string(options_.columns) + "\n";
    if (first_ != kNone) out += "  screen " + screens_[first_].name + "\n";
    out += "end\n";
    for (const Recorded& r : screens_) {
        out += "\nscreen " + r.name + "\n";
        const int columns = options_.columns;
        // The recorder counts the cursor from 0, the format rows and columns from 1: cursor 85 on
        // 80 columns is written as row 2, column 6.
        out += "  cursor " + std::to_string(r.cursor / columns + 1) + " " +
               std::to_string(r.cursor % columns + 1) + "\n";
        // The map is sorted by mnemonic, so `keyOrder` is what puts the rules in the order the
        // keys were first used.
        for (const std::string& key : r.keyOrder) WriteRules(out, key, r.keys.at(key));
        if (r.afterMs >= 0)
            out += "  after " + std::to_string(r.afterMs) + " -> " + r.afterScreen + "\n";
        for (int row = 0; row < options_.rows; ++row) {
            out += "|";
            for (int col = 0; col < columns; ++col) {
                const size_t i = static_cast<size_t>(row * columns + col);
                // A screen with fewer cells than the session's size gives shorter rows instead of
                // a read past its end.
                if (i < r.cells.size()) out += CellSource(r.cells[i]);
            }
            out += "|\n";
        }
        out += "end\n";
    }
    return out;
}

void ScenarioRecorder::WriteRules(std::string& out, const std::string& key,
                                  const std::vector<Observation>& seen) {
    std::set<std::string> answers;
    for (const auto& o : seen) answers.insert(o.next);
    // With one screen as the only answer the values do not matter, even where they differed; the
    // rule takes the lock time of the first observation.
    if (answers.size() == 1) {
        out += "  on " + key + " -> " + seen.front().next + " lock " +
               std::to_string(seen.front().lockMs) + "\n";
        return;
    }
    // The fields whose values were not always the same.
    std::set<int> varying;
    // Each observation is compared with all others: values 1=A, 3=X and 1=A, 3=Y leave only field
    // 3 in `varying`. A field that one of the two lacks does not count as different.
    for (const auto& o : seen)
        for (const auto& [field, value] : o.values)
            for (const auto& other : seen)
                for (const auto& [f2, v2] : other.values)
                    if (f2 == field && v2 != value) varying.insert(field);
    std::set<std::string> written;
    for (const auto& o : seen) {
        std::string conditions;
        for (const auto& [field, value] : o.values) {
            if (varying.count(field) == 0) continue;
            conditions += std::string(conditions.empty() ? " if " : " and ") + "field " +
                          std::to_string(field) + " = " + Quoted(value);
        }
        const std::string rule = "  on " + key + conditions + " -> " + o.next + " lock " +
                                 std::to_string(o.lockMs) + "\n";
        // Rules are told apart by their conditions alone, so of several answers under the same
        // conditions the first one seen is written.
        if (written.insert(conditions).second) out += rule;
    }
}

bool ScenarioRecorder::Write(std::string& error) const {
    return sysio::WritePrivateFile(options_.path, Text(), error);
}

RecordingSession::RecordingSession(std::unique_ptr<HostSession> inner, RecordOptions options)
    : inner_(std::move(inner)), recorder_([&] {
          // `inner_` is declared before `recorder_` and so is already set when this runs; the
          // parameter `inner` has been moved from and must not be used here.
          options.letter = inner_->ShortName();
          options.longName = inner_->LongName();
          options.rows = inner_->Rows();
          options.columns = inner_->Columns();
          return options;
      }()) {
    // The present version counts as seen; the first screen is recorded because `hostChanged_`
    // starts as true.
    seenVersion_ = inner_->PsVersion();
}

void RecordingSession::Observe(Clock::time_point now) {
    if (inner_->PsVersion() != seenVersion_) {
        seenVersion_ = inner_->PsVersion();
        hostChanged_ = true;
    }
    // A change is remembered until the keyboard is free, so a screen the host draws in several
    // writes is recorded once, in its final state.
    if (!hostChanged_ || inner_->KeyboardState() != Keyboard::Free) return;
    hostChanged_ = false;
    recorder_.HostScreen(inner_->Cells(), inner_->Cursor() - 1, now);
}

void RecordingSession::Advance(Clock::time_point now) {
    inner_->Advance(now);
    Observe(now);
}

int RecordingSession::SendKeys(const std::vector<Key>& keys, Clock::time_point now) {
    // A host screen that came since the last call is recorded before the keys alter it; otherwise
    // the rule would hang on the screen before it.
    Observe(now);
    // Typing before an attention key goes first, so the rule sees what the
    // application typed; the application's own changes are not host screens.
    int rc = 0;
    size_t from = 0;
    // The loop goes one step past the last key to send typing that no attention key follows. For
    // a, b, Enter, c it sends "ab", then Enter, then "c".
    for (size_t i = 0; i <= keys.size(); ++i) {
        if (i < keys.size() && !IsAidKey(keys[i])) continue;
        if (i > from) {
            rc = inner_->SendKeys(std::vector<Key>(keys.begin() + static_cast<long>(from),
                                                   keys.begin() + static_cast<long>(i)),
                                  now);
            // Taking the version as seen keeps the application's typing from being recorded as a
            // screen of the host.
            seenVersion_ = inner_->PsVersion();
            if (rc != 0) return rc;
        }
        if (i == keys.size()) break;
        // The keyboard and the cells must be read before the key is sent, as sending it may change
        // both. A key sent to a locked keyboard makes no rule.
        const bool free = inner_->KeyboardState() == Keyboard::Free;
        const std::vector<Cell> typed = inner_->Cells();
        rc = inner_->SendKeys({keys[i]}, now);
        if (rc != 0) return rc;
        if (free) recorder_.Key(keys[i].mnemonic, typed, now);
        hostChanged_ = true;  // the answer is the host's, however it comes
        from = i + 1;
    }
    return rc;
}

int RecordingSession::PutString(int position, const std::string& text) {
    const int rc = inner_->PutString(position, text);
    // As with typed keys, the text the application wrote is not taken for a host change.
    seenVersion_ = inner_->PsVersion();
    return rc;
}

std::unique_ptr<HostSession> StartRecording(std::unique_ptr<HostSession> session,
                                            const std::string& path, bool byLayout) {
    if (path.empty()) return session;
    RecordOptions options;
    options.path = path;
    options.byLayout = byLayout;
    return std::make_unique<RecordingSession>(std::move(session), std::move(options));
}

}  // namespace tezsim

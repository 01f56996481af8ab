// The reader of scenario files: directives into host sessions, screens and
// the host's answers.
#include "scenario.h"

#include "codepage.h"
#include "screen_ops.h"

#include "session.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tezsim {
namespace {

// Every character the tokenizer takes as a space; a line of only these is
// blank.
constexpr const char* kSpaces = " \t\n\v\f\r";

// A line as an error message quotes it: control characters as \xHH, cut
// at 80 characters.
std::string Printable(const std::string& line) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The characters are taken as unsigned, so a byte such as 0x82 gives the digits 8 and 2 and
    // not a negative index.
    for (unsigned char c : line.substr(0, 80)) {
        if (c >= 32 && c < 127) {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    // The cut counts bytes of the line, not of the quoted result, which is longer where bytes were
    // escaped.
    return line.size() > 80 ? out + "..." : out;
}

// Splits a directive into words; "quoted strings" are one word.
bool Tokenize(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        std::string word;
        // Quotes matter only at the start of a word: ab"c is one plain word, while "" is an empty
        // word that is kept and counts among the words of the directive.
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Inside quotes a backslash takes the next character as it is, so \" does not end
                // the word.
                if (c == '\\' && i < line.size()) c = line[i++];
                word.push_back(c);
            }
            if (!closed) return false;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                word.push_back(line[i++]);
        }
        words.push_back(word);
    }
    return true;
}

bool ToInt(const std::string& s, int& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // Base 0 also takes hex and octal: 0x40 is 64 and 010 is 8. A number too large for long comes
    // back as its limit and fails the range check. `out` is set only on success.
    long v = std::strtol(s.c_str(), &end, 0);
    if (*end != '\0' || v < 0 || v > 100000) return false;
    out = static_cast<int>(v);
    return true;
}

// The product is taken in 64 bits: two sides of up to 100000 would
// overflow an int and could pass the limit as 0.
bool ParseSize(const std::string& s, int& rows, int& columns) {
    // The split is at the first 'x', so the sides cannot be given in hex: "0x18x80" splits into
    // "0" and "18x80" and is refused.
    size_t x = s.find('x');
    int r = 0, c = 0;
    if (x == std::string::npos || !ToInt(s.substr(0, x), r) || !ToInt(s.substr(x + 1), c) ||
        r <= 0 || c <= 0 || static_cast<int64_t>(r) * c > kMaxScreenSize)
        return false;
    // The caller's values change only once both sides have passed, so a bad size leaves the
    // earlier one in place.
    rows = r;
    columns = c;
    return true;
}

// The cast is needed because isalnum is undefined for negative values, which bytes above 127 can
// be in a plain char.
bool Alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// A host name of dot-separated labels (letters, digits, inner '-'), which
// takes in an IPv4 address, or an IPv6 address in brackets.
bool HostName(const std::string& h) {
    // Only the form is checked here: brackets, at least one colon, and the characters an IPv6
    // address may have. An IPv4 address in brackets has no colon and is refused.
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') {
        const std::string inner = h.substr(1, h.size() - 2);
        return inner.find(':') != std::string::npos &&
               inner.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
    }
    if (h.empty() || h.size() > 253) return false;
    size_t start = 0;
    for (;;) {
        // When no dot is left, the minimum turns npos into the end of the name, which also ends
        // the loop. A double or trailing dot gives an empty label and is refused.
        const size_t dot = std::min(h.find('.', start), h.size());
        const std::string label = h.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(), [](char c) { return Alnum(c) || c == '-'; }))
            return false;
        if (dot == h.size()) return true;
        start = dot + 1;
    }
}

// HOST:PORT with a port from 1 to 65535.
bool HostAndPort(const std::string& word) {
    // The last colon is the one before the port, so "[::1]:23" splits into "[::1]" and "23".
    const size_t colon = word.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string port = word.substr(colon + 1);
    // The digits are checked first because strtol would also take blanks and a sign; five digits
    // at most keep the number small.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const long number = std::strtol(port.c_str(), nullptr, 10);
    return number >= 1 && number <= 65535 && HostName(word.substr(0, colon));
}

// An LU name: 1 to 8 letters and digits.
bool LuName(const std::string& lu) {
    return !lu.empty() && lu.size() <= 8 && std::all_of(lu.begin(), lu.end(), Alnum);
}

// A code page name as b3270 knows them ("cp037", "german-euro"): letters,
// digits, '-' and '_', starting with a letter or digit.
bool CodePageName(const std::string& cp) {
    return !cp.empty() && cp.size() <= 32 && Alnum(cp[0]) &&
           std::all_of(cp.begin(), cp.end(),
                       [](char c) { return Alnum(c) || c == '-' || c == '_'; });
}

// "field N = TEXT" or "R,C != TEXT", starting at words[i]; advances i.
bool ParseCondition(const std::vector<std::string>& w, size_t& i, Condition& c) {
    if (i < w.size() && w[i] == "field") {
        // Input fields are counted from 1, so field 0 is refused. Whether the screen has that many
        // is checked in CheckRules, once all its rows are read.
        if (i + 1 >= w.size() || !ToInt(w[i + 1], c.field) || c.field == 0) return false;
        i += 2;
    } else if (i < w.size()) {
        size_t comma = w[i].find(',');
        if (comma == std::string::npos || !ToInt(w[i].substr(0, comma), c.row) ||
            !ToInt(w[i].substr(comma + 1), c.column) || c.row < 1 || c.column < 1)
            return false;
        i += 1;
    }
    // This also refuses a rule that ends right after "if" or "and", since an operator and a text
    // must still follow.
    if (i + 1 >= w.size() || (w[i] != "=" && w[i] != "!=")) return false;
    c.negate = w[i] == "!=";
    c.text = w[i + 1];
    // The index is left on the word after the text, where ParseRule looks for a further "and".
    i += 2;
    return true;
}

// on KEY [if COND [and COND]...] (-> SCREEN [lock MS] | reject BYTE MASK)
bool ParseRule(const std::vector<std::string>& w, Rule& rule) {
    if (w.size() < 3) return false;
    rule.key = w[1];
    size_t i = 2;
    if (w[i] == "if") {
        // The step at the top passes over "if" the first time and over "and" after that.
        do {
            ++i;
            Condition c;
            if (!ParseCondition(w, i, c)) return false;
            rule.conditions.push_back(c);
        } while (i < w.size() && w[i] == "and");
    }
    if (i < w.size() && w[i] == "reject") {
        rule.reject = true;
        // The word count is tested first, so both numbers exist when they are read and nothing may
        // follow them. The byte goes from 0 to 103, the mask from 0 to 255.
        return i + 3 == w.size() && ToInt(w[i + 1], rule.oiaByte) && rule.oiaByte < 104 &&
               ToInt(w[i + 2], rule.oiaMask) && rule.oiaMask < 256;
    }
    if (i + 1 >= w.size() || w[i] != "->") return false;
    rule.screen = w[i + 1];
    i += 2;
    // Without "lock" the rule keeps the lock time it was created with.
    if (i == w.size()) return true;
    return i + 2 == w.size() && w[i] == "lock" && ToInt(w[i + 1], rule.lockMs);
}

bool IsAttentionKey(const std::string& mnemonic) {
    const KeyDef* k = FindKey(mnemonic);
    return k != nullptr && k->attention;
}

// Keys a user types: characters and mnemonics of the keyboard's table.
bool KnownKeys(const std::string& keys) {
    // Text that ParseKeys cannot split fails as a whole. Plain characters pass without a look at
    // the key table.
    auto parsed = ParseKeys(keys);
    if (!parsed) return false;
    for (const Key& k : *parsed)
        if (!k.isChar && FindKey(k.mnemonic) == nullptr) return false;
    return true;
}

// Declared ahead because AttributeCount needs it before its definition further down.
bool RenderRow(const std::string& src, std::vector<Cell>& out);

// Field attributes of a screen as written, all or the input ones (any
// size shows the same fields).
int AttributeCount(const ScreenDef& screen, bool inputOnly = false) {
    int count = 0;
    for (const std::string& row : screen.rows) {
        std::vector<Cell> cells;
        // A row with a bad escape adds no attributes to the count; RenderScreen is what reports
        // such a row.
        if (!RenderRow(row, cells)) continue;
        for (const Cell& c : cells)
            count += c.isAttribute && (!inputOnly || (c.attribute & kAttrProtected) == 0);
    }
    return count;
}

// Every rule of every screen: the screen it names exists, its field
// conditions name fields the screen has.
bool CheckRules(const Scenario& scenario, std::string& error) {
    for (const auto& [name, screen] : scenario.screens) {
        // Conditions count only the input fields, styles all attributes: in a row "]Name[" the
        // input field is field 1 for a condition but attribute 2 for a style.
        const int fields = AttributeCount(screen, true);
        for (const Rule& r : screen.rules) {
            const std::string at = "line " + std::to_string(r.line) + ": screen " + name + ": ";
            // A rule that rejects the key leads to no screen, so it has no name to look up.
            if (!r.reject && scenario.screens.count(r.screen) == 0) {
                error = at + "rule on " + r.key + " names no screen \"" + r.screen + "\"";
                return false;
            }
            for (const Condition& c : r.conditions) {
                if (c.field > fields) {
                    error = at + "rule on " + r.key + " names field " + std::to_string(c.field) +
                            ", the screen has " + std::to_string(fields) + " input fields";
                    return false;
                }
            }
        }
        for (const FieldStyle& f : screen.styles) {
            if (f.attribute > AttributeCount(screen)) {
                error = "line " + std::to_string(f.line) + ": screen " + name + ": no attribute " +
                        std::to_string(f.attribute);
                return false;
            }
        }
        if (screen.afterMs >= 0 && scenario.screens.count(screen.afterScreen) == 0) {
            // The "after" directive keeps no line of its own, so the message gives the line where
            // the screen block starts.
            error = "line " + std::to_string(screen.line) + ": screen " + name +
                    ": \"after\" names no screen \"" + screen.afterScreen + "\"";
            return false;
        }
    }
    return true;
}

class Parser {
public:
    Parser(Scenario& s, std::string& error) : s_(s), error_(error) {}

    bool Run(const std::string& text) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            ++lineNo_;
            // A file with CRLF line ends leaves a '\r' on each line, which would otherwise end up
            // in the screen rows.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The line is converted before it is split, so rows and typed keys are stored in the
            // screen's code page. The first bad line ends the reading; blocks closed before it are
            // already in the scenario.
            if (!ToPresentationSpace(line) || !Handle(line)) {
                if (error_.empty()) error_ = "bad directive";
                error_ = "line " + std::to_string(lineNo_) + ": " + error_ + ": \"" +
                         Printable(line) + "\"";
                return false;
            }
        }
        if (block_ != Block::None) {
            error_ = "missing end of the last block";
            return false;
        }
        return true;
    }

private:
    enum class Block { None, Emulator, Session, Screen };

    // Screen text and typed keys are UTF-8 in the file and code page 850
    // on the screen; a byte that starts no UTF-8 character is taken as it
    // stands.  False for a character the screen cannot show.
    bool ToPresentationSpace(std::string& line) {
        // A blank line gives npos; testing for that before the compare matters, as compare throws
        // for a start beyond the end.
        const size_t first = line.find_first_not_of(kSpaces);
        const bool text =
            block_ == Block::Screen || (block_ == Block::Session && first != std::string::npos &&
                                        line.compare(first, 5, "user ") == 0);
        std::string converted;
        size_t bad = 0;
        if (!text) return true;
        if (!Utf8ToPs(line, converted, bad, true)) {
            error_ = "character at byte " + std::to_string(bad + 1) +
                     " is not in the screen's code page 850";
            return false;
        }
        line = std::move(converted);
        return true;
    }

    bool Handle(const std::string& line) {
        size_t first = line.find_first_not_of(kSpaces);
        // Screen rows are taken before the tokenizer and the comment check, so quotes, '#' and
        // blanks after the bar are screen text.
        if (block_ == Block::Screen && first != std::string::npos && line[first] == '|') {
            std::string row = line.substr(first + 1);
            // A closing '|' marks the right margin; "\|" is a character.
            if (!row.empty() && row.back() == '|' &&
                !(row.size() >= 2 && row[row.size() - 2] == '\\'))
                row.pop_back();
            screen_.rows.push_back(row);
            return true;
        }
        if (first == std::string::npos || line[first] == '#') return true;
        std::vector<std::string> w;
        if (!Tokenize(line, w)) {
            error_ = "unclosed quote";
            return false;
        }
        if (w.empty()) return true;
        // "end" is handled before the block is looked at, so it closes any kind of block; with
        // none open, EndBlock refuses it.
        if (w[0] == "end" && w.size() == 1) return EndBlock();
        // The open block decides what a word means: "screen" starts a block at the top level but
        // names the first screen inside a session.
        switch (block_) {
        case Block::None: return BeginBlock(w);
        case Block::Emulator: return EmulatorLine(w);
        case Block::Session: return SessionLine(w);
        case Block::Screen: return ScreenLine(w);
        }
        return false;
    }

    bool BeginBlock(const std::vector<std::string>& w) {
        if (w[0] == "emulator" && w.size() == 1) {
            block_ = Block::Emulator;
            return true;
        }
        if (w[0] == "session" && w.size() == 2 && w[1].size() == 1 &&
            std::isupper(static_cast<unsigned char>(w[1][0]))) {
            // Starting from a fresh definition keeps settings of the block before from leaking
            // into this one. The long name is the letter until a "name" line changes it.
            session_ = SessionDef{};
            session_.letter = w[1][0];
            session_.longName = w[1];
            block_ = Block::Session;
            return true;
        }
        if (w[0] == "screen" && w.size() == 2) {
            screen_ = ScreenDef{};
            screen_.line = lineNo_;
            screen_.name = w[1];
            block_ = Block::Screen;
            return true;
        }
        return false;
    }

    bool EndBlock() {
        if (block_ == Block::Session) {
            // A session whose letter is already known takes the place of the earlier one and keeps
            // its position in the list; a screen of a known name likewise replaces the earlier
            // one.
            bool replaced = false;
            for (auto& existing : s_.sessions) {
                if (existing.letter == session_.letter) {
                    existing = session_;
                    replaced = true;
                }
            }
            if (!replaced) s_.sessions.push_back(session_);
        } else if (block_ == Block::Screen) {
            s_.screens[screen_.name] = screen_;
        } else if (block_ == Block::None) {
            return false;
        }
        // An emulator block has nothing to store here, since its lines write to the scenario at
        // once.
        block_ = Block::None;
        return true;
    }

    bool EmulatorLine(const std::vector<std::string>& w) {
        if (w[0] == "class" && w.size() == 2) {
            s_.windowClass = w[1];
            return true;
        }
        if (w[0] == "layout" && w.size() == 2 && (w[1] == "plain" || w[1] == "mdi")) {
            s_.windowLayout = w[1];
            return true;
        }
        return false;
    }

    // Returns false so that a directive can set its message and fail in one statement.
    bool Bad(const char* why) {
        error_ = why;
        return false;
    }

    bool SessionLine(const std::vector<std::string>& w) {
        SessionDef& d = session_;
        // A directive with the wrong number of words or a value out of range matches no branch,
        // falls to the last else and is reported as "bad directive".
        const std::string& k = w[0];
        if (k == "name" && w.size() == 2 && !w[1].empty() && w[1].size() <= 8) d.longName = w[1];
        else if (k == "type" && w.size() == 2 && w[1].size() == 1) d.connectionType = w[1][0];
        else if (k == "status" && w.size() == 2 && w[1].size() == 1) d.sessionType = w[1][0];
        else if (k == "model" && w.size() == 2 && (w[1] == "3270" || w[1] == "5250"))
            d.is5250 = w[1] == "5250";
        else if (k == "model" && w.size() == 2 && w[1].size() == 1 && w[1][0] >= '2' &&
                 w[1][0] <= '5') {
            d.model = w[1][0] - '0';
            d.is5250 = false;
            // The model sets rows and columns too, so a "size" line holds only when it comes after
            // the "model" line.
            ModelSize(d.model, d.rows, d.columns);
        } else if (k == "host" && w.size() == 3 && w[1] == "tn3270") {
            // These words reach b3270's command line and actions.
            if (!HostAndPort(w[2]))
                return Bad("bad host (a host name or address, ':' and a port from 1 to 65535)");
            d.host = w[2];
        } else if (k == "codepage" && w.size() == 2) {
            if (!CodePageName(w[1])) return Bad("bad code page (letters, digits, '-' and '_')");
            d.codepage = w[1];
        } else if (k == "lu" && w.size() == 2) {
            if (!LuName(w[1])) return Bad("bad LU name (1 to 8 letters and digits)");
            d.lu = w[1];
        } else if (k == "tls" && (w.size() == 1 || (w.size() == 2 && w[1] == "noverify"))) {
            d.tls = true;
            // Plain "tls" checks the host's certificate; only the added word "noverify" turns the
            // check off.
            d.verifyCertificate = w.size() == 1;
        } else if (k == "size" && w.size() == 2) {
            if (ParseSize(w[1], d.rows, d.columns)) return true;
            error_ = "bad size (rows x columns, at most " + std::to_string(kMaxScreenSize) +
                     " positions)";
            return false;
        } else if (k == "screen" && w.size() == 2) d.screen = w[1];
        else if (k == "lock" && w.size() == 2) return ToInt(w[1], d.lockMs);
        else if (k == "appear" && w.size() == 3 && w[1] == "after")
            return ToInt(w[2], d.appearAfter);
        else if (k == "appear" && w.size() == 2 && w[1] == "hidden") d.hidden = true;
        else if (k == "title" && w.size() == 2) d.title = w[1];
        else if (k == "record") return ParseRecordWords(w, 1, d.recordPath, d.recordByLayout);
        else if (k == "user" && w.size() == 3) {
            UserKeys u;
            u.keys = w[2];
            // The line is "user DELAY KEYS" with the delay in milliseconds. Several such lines add
            // up in file order, and one with unknown keys is not added.
            if (!ToInt(w[1], u.delayMs)) return false;
            if (!KnownKeys(u.keys)) {
                error_ = "unknown keys";
                return false;
            }
            d.user.push_back(u);
        } else return false;
        return true;
    }

    bool ScreenLine(const std::vector<std::string>& w) {
        // Cursor positions are checked only for being at least 1, because the size comes from the
        // session and one screen can serve sessions of different sizes.
        ScreenDef& d = screen_;
        if (w[0] == "cursor" && w.size() == 3)
            return ToInt(w[1], d.cursorRow) && ToInt(w[2], d.cursorColumn) && d.cursorRow > 0 &&
                   d.cursorColumn > 0;
        if (w[0] == "oia" && w.size() == 3) {
            int byte = 0, mask = 0;
            if (!ToInt(w[1], byte) || !ToInt(w[2], mask) || byte >= 104 || mask > 255) return false;
            d.oiaBits.emplace_back(byte, mask);
            return true;
        }
        if (w[0] == "attr" && (w.size() == 3 || w.size() == 4)) {
            // The order of the names matters, as a colour's code is 0xF1 plus its index: red at
            // index 1 is 0xF2, white at index 6 is 0xF7.
            static const char* const kColors[] = {"blue",      "red",    "pink", "green",
                                                  "turquoise", "yellow", "white"};
            static const std::pair<const char*, uint8_t> kHighlights[] = {
                {"blink", 0xF1}, {"reverse", 0xF2}, {"underscore", 0xF4}};
            FieldStyle f;
            f.line = lineNo_;
            if (!ToInt(w[1], f.attribute) || f.attribute < 1) return false;
            for (size_t k = 0; k < std::size(kColors); ++k)
                if (w[2] == kColors[k]) f.color = static_cast<uint8_t>(0xF1 + k);
            for (const auto& [name, code] : kHighlights)
                if (w.size() == 4 && w[3] == name) f.highlight = code;
            // A name that matched nothing leaves its code at 0, which no valid colour or
            // highlighting has; this relies on both fields starting at 0.
            if (f.color == 0 || (w.size() == 4 && f.highlight == 0)) {
                error_ = "bad colour or highlighting";
                return false;
            }
            d.styles.push_back(f);
            return true;
        }
        // The target is assigned inside the condition and then tested, so an empty quoted name is
        // refused. A second "after" line replaces the first.
        if (w[0] == "after" && w.size() == 4 && w[2] == "->")
            return ToInt(w[1], d.afterMs) && d.afterMs >= 0 && !(d.afterScreen = w[3]).empty();
        if (w[0] == "on") {
            Rule r;
            r.line = lineNo_;
            if (!ParseRule(w, r)) {
                error_ = "bad rule";
                return false;
            }
            if (!IsAttentionKey(r.key)) {
                error_ = "no attention key " + r.key;
                return false;
            }
            d.rules.push_back(r);
            return true;
        }
        return false;
    }

    Scenario& s_;
    // The caller's message. While it is empty the line has given no reason, and Run puts in "bad
    // directive".
    std::string& error_;
    int lineNo_ = 0;
    Block block_ = Block::None;
    // The block being read is collected here and reaches the scenario only at its "end".
    SessionDef session_;
    ScreenDef screen_;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One row source into cells; false on a bad escape.
bool RenderRow(const std::string& src, std::vector<Cell>& out) {
    for (size_t i = 0; i < src.size(); ++i) {
        char c = src[i];
        // Each case but the backslash ends with continue and goes on to the next character; only
        // an escape leaves the switch and reaches the code below it.
        switch (c) {
        case '[': out.push_back(AttributeCell(0xC0)); continue;
        case '{': out.push_back(AttributeCell(0xCC)); continue;
        case ']':
        case '}': out.push_back(AttributeCell(0xE0)); continue;
        case '^': out.push_back(AttributeCell(0xE8)); continue;
        case '\\': break;
        default: {
            Cell cell;
            cell.ch = static_cast<uint8_t>(c);
            out.push_back(cell);
            continue;
        }
        }
        // A backslash at the end of the row has nothing to escape and fails.
        if (++i >= src.size()) return false;
        char e = src[i];
        if (e == 'x') {
            // Both digits are bounds-checked before they are read. For \xC8 they are 12 and 8,
            // which gives 200, or 0xC8; the index is then left on the second digit for the loop to
            // step past.
            int hi = i + 1 < src.size() ? HexDigit(src[i + 1]) : -1;
            int lo = i + 2 < src.size() ? HexDigit(src[i + 2]) : -1;
            if (hi < 0 || lo < 0) return false;
            out.push_back(AttributeCell(static_cast<uint8_t>(hi * 16 + lo)));
            i += 2;
        } else {
            Cell cell;
            // \0 is a null cell; any other escaped character stands for itself, so \[ is a bracket
            // and not a field.
            cell.ch = e == '0' ? 0 : static_cast<uint8_t>(e);
            out.push_back(cell);
        }
    }
    return true;
}

}  // namespace

bool ParseScenario(const std::string& text, Scenario& scenario, std::string& error) {
    // The parser takes an empty message to mean that no reason was given, so an old one must go
    // first. The scenario is not cleared: new blocks are added to what it holds.
    error.clear();
    return Parser(scenario, error).Run(text);
}

bool RenderScreen(const ScreenDef& screen, int rows, int columns, std::vector<Cell>& cells,
                  std::string& error) {
    // The whole screen starts as default cells, which is what short rows and missing rows at the
    // bottom keep.
    cells.assign(static_cast<size_t>(rows * columns), Cell{});
    if (static_cast<int>(screen.rows.size()) > rows) {
        error = "screen " + screen.name + " has more than " + std::to_string(rows) + " rows";
        return false;
    }
    for (size_t r = 0; r < screen.rows.size(); ++r) {
        std::vector<Cell> row;
        if (!RenderRow(screen.rows[r], row)) {
            error = "screen " + screen.name + " row " + std::to_string(r + 1) + ": bad escape";
            return false;
        }
        // The limit applies to cells, not to characters of the source: \xC0 takes four characters
        // in the file but one column.
        if (static_cast<int>(row.size()) > columns) {
            error = "screen " + screen.name + " row " + std::to_string(r + 1) + " is longer than " +
                    std::to_string(columns) + " columns";
            return false;
        }
        for (size_t c = 0; c < row.size(); ++c)
            cells[r * static_cast<size_t>(columns) + c] = row[c];
    }
    for (const FieldStyle& f : screen.styles) {
        int seen = 0;
        for (Cell& c : cells) {
            // Attributes are counted from 1 over the whole screen in reading order; other cells
            // end the test before the count goes up.
            if (!c.isAttribute || ++seen != f.attribute) continue;
            c.color = f.color;
            c.highlight = f.highlight;
            break;
        }
    }
    return true;
}

bool CheckScenario(const Scenario& scenario, std::string& error) {
    // The rules come first, so every screen that a rule or "after" names is known to exist. The
    // lookup below can then fail only for the session's own first screen.
    if (!CheckRules(scenario, error)) return false;
    for (const SessionDef& s : scenario.sessions) {
        if (s.connectionType != 'H' || !s.host.empty())
            continue;  // real hosts draw their own screens
        std::vector<std::string> names{s.screen};
        // The list grows while it is walked, so the loop uses an index. From A with rules to B and
        // C, and B leading back to A, it visits A, B and C and ends.
        for (size_t i = 0; i < names.size(); ++i) {
            auto it = scenario.screens.find(names[i]);
            if (it == scenario.screens.end()) {
                error = std::string("session ") + s.letter + ": no screen \"" + names[i] + "\"";
                return false;
            }
            std::vector<Cell> cells;
            // The cells are thrown away; what counts is that the screen fits this session's size,
            // since the same screen may fit one session and not another.
            if (!RenderScreen(it->second, s.rows, s.columns, cells, error)) return false;
            std::vector<std::string> next;
            for (const Rule& r : it->second.rules)
                if (!r.reject) next.push_back(r.screen);
            if (it->second.afterMs >= 0) next.push_back(it->second.afterScreen);
            for (const std::string& n : next) {
                // Adding each name only once is what ends the walk when screens lead back to each
                // other.
                bool seen = false;
                for (const auto& known : names) seen = seen || known == n;
                if (!seen) names.push_back(n);
            }
        }
    }
    return true;
}

bool LoadScenario(const std::string& path, Scenario& scenario, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    // The check needs the whole file, because a rule may name a screen that is defined further
    // down.
    if (ParseScenario(text.str(), scenario, error) && CheckScenario(scenario, error)) return true;
    error = path + ": " + error;
    return false;
}

bool ParseRecordWords(const std::vector<std::string>& words, size_t from, std::string& path,
                      bool& byLayout) {
    // `from` is the index of the path, just after the word "record". With it at 1, "record FILE by
    // layout" has four words, which is `from` + 3.
    if (from >= words.size() || words[from].empty()) return false;
    path = words[from];
    // Reset here, so a later "record" line without "by layout" turns off what an earlier one set.
    byLayout = false;
    if (words.size() == from + 1) return true;
    if (words.size() == from + 3 && words[from + 1] == "by" && words[from + 2] == "layout") {
        byLayout = true;
        return true;
    }
    return false;
}

}  // namespace tezsim

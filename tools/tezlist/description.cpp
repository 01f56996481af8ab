// Reading the text description of a match list (see docs/tezlist.md).
#include "description.h"

#include <cctype>
#include <cstring>
#include <sstream>

#include "listfile.h"

namespace tezlist {
namespace {

using tezlists::kFormFieldCount;
using tezlists::kFormFields;

// The width is kept with the marker because AddText needs it to turn a row and column into a
// screen index.
struct Model {
    const char* marker;
    uint16_t columns;
};
constexpr Model kModels[] = {{"MOD2", 80}, {"MOD3", 80}, {"MOD4", 80}, {"MOD5", 132}};

// Splits a line into words; "..." keeps blanks (\" and \\ inside); # starts
// a comment.  False on an unclosed quote.
bool Split(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    size_t k = 0;
    while (k < line.size()) {
        // The cast matters: isspace is undefined for negative values, which a plain char can hold
        // for bytes above 127.
        if (std::isspace(static_cast<unsigned char>(line[k]))) {
            ++k;
            continue;
        }
        // Tested just at the start of a word, so a#b stays one word while a #b ends after a.
        if (line[k] == '#') break;
        std::string word;
        if (line[k] == '"') {
            for (++k; k < line.size() && line[k] != '"'; ++k) {
                // The character after a backslash is taken as it is, so an escaped quote does not
                // end the word.
                if (line[k] == '\\' && k + 1 < line.size()) ++k;
                word += line[k];
            }
            if (k >= line.size()) return false;
            // Steps over the closing quote. Text directly after it starts a new word, so "a"b
            // gives two words, and "" gives an empty word, which later checks have to expect.
            ++k;
        } else {
            while (k < line.size() && !std::isspace(static_cast<unsigned char>(line[k])))
                word += line[k++];
        }
        words.push_back(word);
    }
    return true;
}

// Accepts the whole word or nothing, and leaves *value alone on failure. Base 0 lets the prefix
// choose the base: 0x10 is 16 and 010 is 8. A number too large for strtoul comes back as its
// maximum and fails the range test.
bool Number(const std::string& word, uint32_t max, uint32_t* value) {
    if (word.empty()) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(word.c_str(), &end, 0);
    if (*end != '\0' || v > max) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// Keeps the state between lines: screen_ points to the screen being filled and is null outside
// one. Methods that can fail return the message, and an empty string means success.
class Parser {
public:
    explicit Parser(Description& out) : out_(out) {}

    std::string Line(int number, const std::vector<std::string>& w) {
        line_ = number;
        // The caller must pass at least one word; ParseDescription skips lines without words.
        const std::string& verb = w[0];
        if (verb == "screen") return StartScreen(w);
        if (verb == "procedure") return AddProcedure(w);
        // The two verbs above are allowed outside a screen and check the state themselves. The
        // ones below, apart from the unknown-word error, use screen_, so this test has to come
        // before them.
        if (screen_ == nullptr) return Error("'" + verb + "' outside a screen");
        if (verb == "end") {
            // Nothing needs storing here, as the screen has been in the list since its first line.
            screen_ = nullptr;
            return {};
        }
        if (verb == "text") return AddText(w);
        if (verb == "columns") return SetColumns(w);
        if (verb == "field") return AddField(w);
        if (verb == "parm") return SetParm(w);
        return Error("unknown word '" + verb + "'");
    }

    std::string Finish() const {
        return screen_ != nullptr ? "end of file: screen without 'end'" : "";
    }

private:
    std::string Error(const std::string& text) const {
        return "line " + std::to_string(line_) + ": " + text;
    }

    std::string StartScreen(const std::vector<std::string>& w) {
        if (screen_ != nullptr) return Error("'screen' before the last one's 'end'");
        if (w.size() < 2 || w[1].empty() || w[1].size() > tezlists::kNameSize)
            return Error("screen needs a name of 1 to 8 characters");
        if (out_.screens.size() >= 999) return Error("more than 999 screens");
        // Built locally and added to the list once the whole line has passed, so a faulty screen
        // line leaves no partial entry.
        Screen screen;
        screen.line = line_;
        screen.name = w[1];
        std::memset(&screen.parms, 0, sizeof screen.parms);
        // The fields from kFormValueSize on are filled with blanks over their width; the rest of
        // the record stays zero from the memset above.
        for (int k = tezlists::kFormValueSize; k < kFormFieldCount; ++k)
            std::memset(reinterpret_cast<char*>(&screen.parms) + kFormFields[k].offset, ' ',
                        kFormFields[k].width);
        // The default form file is the name in lower case plus ".frm", so LOGON gives logon.frm. A
        // form option below replaces it.
        for (char c : w[1])
            screen.form += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        screen.form += ".frm";
        // Options are read in pairs. A last word without a value is not visited here and is caught
        // by the remainder test after the loop: with 5 words, (5 - 2) % 2 is 1.
        for (size_t k = 2; k + 1 < w.size(); k += 2) {
            if (w[k] == "form") {
                screen.form = w[k + 1];
            } else if (w[k] == "model") {
                const Model* model = nullptr;
                for (const Model& m : kModels)
                    if (w[k + 1] == m.marker) model = &m;
                if (model == nullptr) return Error("model is MOD2, MOD3, MOD4 or MOD5");
                screen.model = model->marker;
                screen.columns = model->columns;
            } else {
                return Error("unknown screen option '" + w[k] + "'");
            }
        }
        if ((w.size() - 2) % 2 != 0) return Error("screen option without a value");
        if (screen.form.empty() || screen.form.size() > 99)
            return Error("form-file name of 1 to 99 characters");
        out_.screens.push_back(screen);
        screen_ = &out_.screens.back();
        return {};
    }

    std::string AddText(const std::vector<std::string>& w) {
        if (screen_->texts.size() >= static_cast<size_t>(tezlists::kItemSlots))
            return Error("more than 8 texts");
        uint32_t index = 0, row = 0, col = 0;
        std::string text;
        // Three words with @ give the index directly; four words give row and column. The size
        // test asks for at least one character after the @.
        if (w.size() == 3 && w[1].size() > 1 && w[1][0] == '@') {
            if (!Number(w[1].substr(1), 99999, &index) || index == 0)
                return Error("index 1 to 99999");
            text = w[2];
        } else if (w.size() == 4) {
            if (!Number(w[1], 99, &row) || !Number(w[2], 999, &col) || row == 0 || col == 0)
                return Error("text needs a row and a column");
            // Positions count from 1 along the rows: row 2, column 5 is 85 on 80 columns and 137
            // on 132. The width in force at this line is used, so a columns line has to come
            // before the texts it should affect.
            index = (row - 1) * screen_->columns + col;
            if (index > 99999) return Error("index beyond 99999");
            text = w[3];
        } else {
            return Error("text ROW COL TEXT or text @INDEX TEXT");
        }
        if (text.empty() || text.size() > static_cast<size_t>(tezlists::kMaxItemText))
            return Error("text of 1 to 99 characters");
        screen_->texts.push_back(ScreenText{index, text});
        return {};
    }

    std::string SetColumns(const std::vector<std::string>& w) {
        uint32_t columns = 0;
        if (w.size() != 2 || !Number(w[1], 999, &columns) || columns == 0)
            return Error("columns needs a count");
        screen_->columns = static_cast<uint16_t>(columns);
        return {};
    }

    std::string AddField(const std::vector<std::string>& w) {
        uint32_t row = 0, col = 0, length = 0;
        if (w.size() < 4 || !Number(w[1], 999, &row) || !Number(w[2], 999, &col) ||
            !Number(w[3], 65535, &length))
            return Error("field ROW COL LENGTH [in] [out] [data] [FLAGS]");
        MapField field{static_cast<uint16_t>(row), static_cast<uint16_t>(col),
                       static_cast<uint16_t>(length), 0, false};
        // Flags are combined with OR, so their order and repetition do not matter. A number adds
        // its bits directly, while data sets a member of its own.
        for (size_t k = 4; k < w.size(); ++k) {
            uint32_t flags = 0;
            if (w[k] == "in") field.flags |= TEZ_MAP_IN;
            else if (w[k] == "out") field.flags |= TEZ_MAP_OUT;
            else if (w[k] == "data") field.dataArea = true;
            else if (Number(w[k], 255, &flags)) field.flags |= static_cast<uint8_t>(flags);
            else return Error("unknown field flag '" + w[k] + "'");
        }
        if (screen_->fields.size() >= 65535) return Error("too many fields");
        screen_->fields.push_back(field);
        return {};
    }

    std::string SetParm(const std::vector<std::string>& w) {
        if (w.size() != 3) return Error("parm NAME VALUE");
        for (const auto& f : kFormFields) {
            if (w[1] != f.name) continue;
            // The table's offset locates the parameter inside the record, so a new parameter in
            // kFormFields needs no code here.
            auto* bytes = reinterpret_cast<uint8_t*>(&screen_->parms) + f.offset;
            // Width 0 marks a numeric parameter, which is limited to 255 but stored as 16 bits;
            // other widths are text.
            if (f.width == 0) {
                uint32_t value = 0;
                if (!Number(w[2], 255, &value)) return Error(w[1] + " takes 0 to 255");
                tezlists::Put16(bytes, static_cast<uint16_t>(value));
            } else {
                if (w[2].size() > f.width)
                    return Error(w[1] + " takes at most " + std::to_string(f.width) +
                                 " characters");
                // Blanking first pads short values and wipes an earlier, longer one: AB in a field
                // of width 4 is stored as AB and two blanks.
                std::memset(bytes, ' ', f.width);
                std::memcpy(bytes, w[2].data(), w[2].size());
            }
            return {};
        }
        return Error("unknown form parameter '" + w[1] + "'");
    }

    std::string AddProcedure(const std::vector<std::string>& w) {
        uint32_t number = 0;
        if (screen_ != nullptr) return Error("'procedure' inside a screen");
        if (w.size() != 3 || w[1].empty() || w[1].size() > 255 || !Number(w[2], 32767, &number))
            return Error("procedure NAME NUMBER (1 to 255 characters, 0 to 32767)");
        // The sizes are compared first because SameText gets one length for both names.
        for (const Procedure& p : out_.procedures)
            if (p.name.size() == w[1].size() &&
                tezlists::SameText(p.name.c_str(), w[1].c_str(), w[1].size()))
                return Error("procedure '" + w[1] + "' named twice");
        out_.procedures.push_back(Procedure{w[1], static_cast<uint16_t>(number)});
        return {};
    }

    Description& out_;
    Screen* screen_ = nullptr;
    // Set by Line before a verb is handled; Error puts it into messages and StartScreen stores it
    // with the screen.
    int line_ = 0;
};

}  // namespace

std::string ParseDescription(std::istream& in, Description& out) {
    // Whatever out held is dropped. After an error it contains what was read before the failing
    // line, so callers should use it only when the result is empty.
    out = Description{};
    // Matches the limit in StartScreen, so adding a screen does not move the earlier ones. It has
    // to follow the assignment above, which replaces the list.
    out.screens.reserve(999);
    Parser parser(out);
    std::string line;
    std::vector<std::string> words;
    for (int number = 1; std::getline(in, line); ++number) {
        // getline removes just the line feed, so a file with CR LF line ends would otherwise keep
        // the CR.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!Split(line, words)) return "line " + std::to_string(number) + ": unclosed quote";
        if (words.empty()) continue;
        // Reading stops at the first error; the line number is already in the text.
        if (std::string error = parser.Line(number, words); !error.empty()) return error;
    }
    return parser.Finish();
}

}  // namespace tezlist

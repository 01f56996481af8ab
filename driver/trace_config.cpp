// The trace filter file TEZTRACE.CFG: which HLLAPI functions are traced
// and how many data bytes their records carry.
//
// The file is read in blocks of 1024 bytes and cut into lines of at most
// 80 characters; a carriage return or a line feed ends a line (so files
// written with either line end read alike), other control characters are
// dropped, Ctrl-Z ends the file.  A line starting
// with '{' is a comment; otherwise its first token is a keyword.
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <strings.h>

#include "tez/platform.h"
#include "trace.h"

namespace tezcom {

void ResetTraceSettings(TraceSettings& settings) {
    TraceFileHeader& h = settings.header;
    h = TraceFileHeader{};
    h.Version = TRACE_VERSION;
    h.SubVersion = TRACE_SUBVERSION;
    for (auto& word : h.FuncOptions) word = TRACE_OPT_DEFAULT;
    h.DataLimit = TRACE_DATA_LIMIT_DEFAULT;
    settings.unknownOptions = TRACE_OPT_DEFAULT;
}

uint16_t OptionsFor(const TraceSettings& settings, uint16_t function) {
    const TraceFileHeader& h = settings.header;
    if (function < TRACE_FUNC_OPTION_COUNT) return h.FuncOptions[function];
    for (int i = 0; i < h.SpecialCount; ++i) {
        if (h.Special[i].FuncNo == function) return h.Special[i].Options;
    }
    return settings.unknownOptions;
}

namespace {

constexpr uint32_t kBlockSize = 1024;
constexpr size_t kLineLimit = 80;
constexpr char kEndOfFile = 26;

// Lines of the filter file, as the rules above cut them.
class LineReader {
public:
    explicit LineReader(uint32_t file) : file_(file) {}

    // The next line; false when the reading has ended.
    bool Next(std::string& line) {
        line.clear();
        int c;
        while ((c = NextByte()) >= 0) {
            if (c == kEndOfFile) {
                ended_ = true;
                return false;
            }
            if (c == '\r' || c == '\n') return true;
            if (c == '\t' || (c >= 32 && c <= 127)) {
                line.push_back(static_cast<char>(c));
                if (line.size() == kLineLimit) return true;
            }
        }
        return !line.empty();
    }

private:
    // The next byte of the file, or -1 at its end.
    int NextByte() {
        if (ended_) return -1;
        if (pos_ == got_) {
            pos_ = got_ = 0;
            if (PlatFileRead(file_, block_, kBlockSize, &got_) != 0 || got_ == 0) {
                ended_ = true;
                return -1;
            }
        }
        return static_cast<unsigned char>(block_[pos_++]);
    }

    uint32_t file_;
    char block_[kBlockSize];
    uint32_t pos_ = 0, got_ = 0;
    bool ended_ = false;
};

// The tokens of one line.  Blanks, commas, tabs and line feeds separate
// them; the carriage return never reaches a line, so a token at the end of
// a line ends with it.
class Tokens {
public:
    explicit Tokens(std::string_view line) : rest_(line) {}

    // The next token; empty when the line has no more.
    std::string_view Next() {
        size_t start = 0;
        while (start < rest_.size() && IsSeparator(rest_[start])) ++start;
        size_t end = start;
        while (end < rest_.size() && !IsSeparator(rest_[end])) ++end;
        const std::string_view token = rest_.substr(start, end - start);
        rest_.remove_prefix(end);
        return token;
    }

private:
    static bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }
    std::string_view rest_;
};

bool Equals(std::string_view token, const char* word) {
    const size_t n = std::char_traits<char>::length(word);
    return token.size() == n && strncasecmp(token.data(), word, n) == 0;
}

// A decimal number from the start of a token (an optional sign, then
// digits); a token that does not begin so counts as 0.  Large values are
// held at a bound far beyond every accepted range.
long Decimal(std::string_view token) {
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) negative = token[i++] == '-';
    long value = 0;
    for (; i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])); ++i) {
        if (value < 1000000) value = value * 10 + (token[i] - '0');
    }
    return negative ? -value : value;
}

struct OptionWord {
    const char* name;
    uint16_t bit;
};

constexpr OptionWord kOptionWords[] = {
    {"DCDl", TRACE_OPT_DCDL},   {"DRDl", TRACE_OPT_DRDL},     {"DPsPos", TRACE_OPT_DPSPOS},
    {"CD", TRACE_OPT_CD},       {"RD", TRACE_OPT_RD},         {"CDlI1", TRACE_OPT_CDLI1},
    {"CDlI2", TRACE_OPT_CDLI2}, {"CDlI6", TRACE_OPT_CDLI6},   {"RDlI1920", TRACE_OPT_RDLI1920},
    {"RDlI8", TRACE_OPT_RDLI8}, {"RDlI80", TRACE_OPT_RDLI80}, {"RDlx12", TRACE_OPT_RDLX12},
    {"Ign", TRACE_OPT_IGN},
};

struct TimeStampWord {
    const char* name;
    uint8_t value;
};

constexpr TimeStampWord kTimeStampWords[] = {
    {"Call", TRACE_TIME_CALL},
    {"Return", TRACE_TIME_RETURN},
    {"None", TRACE_TIME_NONE},
    {"Both", TRACE_TIME_BOTH},
};

// One line's keyword rule; records the first error in error_.
class LineParser {
public:
    LineParser(TraceSettings& settings, char (&error)[kConfigErrorSize])
        : s_(settings), h_(settings.header), error_(error) {}

    // False when the line holds a configuration error.
    bool Parse(std::string_view line) {
        if (!line.empty() && line.front() == '{') return true;
        Tokens tokens(line);
        const std::string_view keyword = tokens.Next();
        if (keyword.empty()) return true;  // a blank line
        if (Equals(keyword, "Function")) return Function(tokens);
        if (Equals(keyword, "TimeStamp")) return TimeStamp(tokens.Next());
        if (Equals(keyword, "DataLimit")) return DataLimit(tokens.Next());
        if (Equals(keyword, "IgnoreUnknown")) return IgnoreUnknown();
        if (Equals(keyword, "Buffer")) return true;
        return Fail("Invalid keyword");
    }

private:
    bool Fail(const char* text) {
        std::snprintf(error_, sizeof error_, "%s", text);
        return false;
    }

    bool Function(Tokens& tokens) {
        const std::string_view number = tokens.Next();
        const long n = Decimal(number);
        if (number.empty() || n < 0 || n > 65535) return Fail("Function # < 0 or > 65535");
        uint16_t* target;
        if (n < static_cast<long>(TRACE_FUNC_OPTION_COUNT)) {
            target = &h_.FuncOptions[n];
        } else {
            if (h_.SpecialCount >= static_cast<int16_t>(TRACE_SPECIAL_MAX))
                return Fail("Too many special functions");
            TraceSpecialEntry& entry = h_.Special[h_.SpecialCount++];
            entry.FuncNo = static_cast<uint16_t>(n);
            target = &entry.Options;
        }
        *target = 0;
        for (std::string_view word = tokens.Next(); !word.empty() && word.front() != '{';
             word = tokens.Next()) {
            const uint16_t bit = OptionBit(word);
            if (bit == 0) {
                std::snprintf(error_, sizeof error_, "Invalid Option: %.10s",
                              std::string(word).c_str());
                return false;
            }
            *target = static_cast<uint16_t>(*target | bit);
        }
        return true;
    }

    static uint16_t OptionBit(std::string_view word) {
        for (const OptionWord& option : kOptionWords) {
            if (Equals(word, option.name)) return option.bit;
        }
        return 0;
    }

    bool TimeStamp(std::string_view parameter) {
        if (parameter.empty()) return Fail("Required parameter missing");
        for (const TimeStampWord& word : kTimeStampWords) {
            if (Equals(parameter, word.name)) {
                h_.TimeStamp = word.value;
                return true;
            }
        }
        return Fail("Invalid parm");
    }

    bool DataLimit(std::string_view parameter) {
        const long n = Decimal(parameter);
        if (parameter.empty() || n < static_cast<long>(TRACE_DATA_LIMIT_MIN) ||
            n > static_cast<long>(TRACE_DATA_LIMIT_MAX))
            return Fail("DataLimit < 80 or > 3440");
        h_.DataLimit = static_cast<uint16_t>(n);
        return true;
    }

    bool IgnoreUnknown() {
        h_.IgnoreUnknown = 1;
        for (auto& word : h_.FuncOptions) word = TRACE_OPT_IGN;
        s_.unknownOptions = TRACE_OPT_IGN;
        return true;
    }

    TraceSettings& s_;
    TraceFileHeader& h_;
    char (&error_)[kConfigErrorSize];
};

}  // namespace

ConfigResult ReadTraceConfig(const char* path, TraceSettings& settings,
                             char (&error)[kConfigErrorSize]) {
    const uint32_t file =
        PlatFileOpen(path, PLAT_GENERIC_READ, PLAT_FILE_SHARE_READ, PLAT_OPEN_EXISTING, 0);
    if (file == PLAT_INVALID_FILE) return ConfigResult::Missing;
    LineReader reader(file);
    LineParser parser(settings, error);
    ConfigResult result = ConfigResult::Read;
    std::string line;
    while (reader.Next(line)) {
        if (!parser.Parse(line)) {
            result = ConfigResult::Error;
            break;
        }
    }
    PlatFileClose(file);
    return result;
}

}  // namespace tezcom

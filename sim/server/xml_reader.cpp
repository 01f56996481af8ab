// Incremental reader of b3270's XML indications (see xml_reader.h).
#include "xml_reader.h"

#include <cctype>
#include <cstdlib>

namespace tezsim {
namespace {

// Turns bytes that arrive in arbitrary pieces into start and end events. Next skips a byte-order
// mark, white space, comments and declarations, then cuts out the text between '<' and '>' and
// gives it to ParseTag. ParseTag splits it into name and attributes, has DecodeEntities resolve
// the values, and checks nesting against the stack of names in open_. An incomplete construct
// stays in the buffer, so the same call can be repeated after more input. The first failure is
// kept in error_ and ends the stream for good.
bool NameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
           c == ':';
}

// Picks the length by code point: 0x20AC takes the three-byte branch and becomes E2 82 AC, the
// lead byte holding the top 4 bits and the others 6 bits each. The caller bounds cp to 0x10FFFF,
// so four bytes suffice.
void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) out.push_back(static_cast<char>(cp));
    else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// Makes one pass and never rescans its output, so "&amp;lt;" yields the text "&lt;" and not '<'.
// On false, out holds what was decoded so far.
bool DecodeEntities(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '&') {
            out.push_back(in[i]);
            continue;
        }
        const size_t semi = in.find(';', i);
        // Allows at most nine characters between '&' and ';', enough for "#x10FFFF", so a stray
        // '&' does not pair with a distant semicolon.
        if (semi == std::string::npos || semi - i > 10) return false;
        const std::string ref = in.substr(i + 1, semi - i - 1);
        if (ref == "lt") out.push_back('<');
        else if (ref == "gt") out.push_back('>');
        else if (ref == "amp") out.push_back('&');
        else if (ref == "quot") out.push_back('"');
        else if (ref == "apos") out.push_back('\'');
        else if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const std::string digits = ref.substr(hex ? 2 : 1);
            if (digits.empty()) return false;
            char* end = nullptr;
            const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // The whole string must be digits of the base, since strtoul stops quietly at the
            // first foreign character: "12z" leaves end at 'z'.
            if (*end != '\0' || cp == 0 || cp > 0x10FFFF) return false;
            AppendUtf8(out, cp);
        } else {
            return false;
        }
        // Lands on the semicolon; the loop's own increment then steps past it.
        i = semi;
    }
    return true;
}

// Keeps the first reason only, and returns false so that callers can fail and return in one
// statement.
bool XmlReader::Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
}

// Needs a non-empty tag, which Next has checked, because tag[0] is read at once.
bool XmlReader::ParseTag(const std::string& tag, XmlElement& e) {
    // tag is the text between '<' and '>'.
    e = XmlElement{};
    size_t i = 0;
    if (tag[0] == '/') {
        e.end = true;
        ++i;
    }
    const size_t nameStart = i;
    while (i < tag.size() && NameChar(tag[i])) ++i;
    e.name = tag.substr(nameStart, i - nameStart);
    if (e.name.empty()) return Fail("a tag without a name");
    if (e.end) {
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        if (i != tag.size()) return Fail("junk in the end tag of " + e.name);
        if (open_.empty() || open_.back() != e.name)
            return Fail("end tag " + e.name + " does not match");
        // Taken before the pop, so an end event has the same depth as its start event.
        e.depth = static_cast<int>(open_.size());
        open_.pop_back();
        return true;
    }
    bool empty = false;
    for (;;) {
        const size_t before = i;
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        if (i == tag.size()) break;
        if (tag[i] == '/' && i + 1 == tag.size()) {
            empty = true;
            break;
        }
        // No white space was skipped since the name or the last value, as in a="1"b="2".
        if (i == before) return Fail("attributes of " + e.name + " run together");
        const size_t keyStart = i;
        while (i < tag.size() && NameChar(tag[i])) ++i;
        const std::string key = tag.substr(keyStart, i - keyStart);
        // The length test comes before the reads of tag[i] and tag[i + 1]. White space around '='
        // is not accepted.
        if (key.empty() || i + 1 >= tag.size() || tag[i] != '=' ||
            (tag[i + 1] != '"' && tag[i + 1] != '\''))
            return Fail("a bad attribute in " + e.name);
        const char quote = tag[i + 1];
        const size_t close = tag.find(quote, i + 2);
        if (close == std::string::npos) return Fail("an unclosed attribute value in " + e.name);
        const std::string raw = tag.substr(i + 2, close - i - 2);
        if (raw.find('<') != std::string::npos) return Fail("'<' in an attribute value");
        std::string value;
        if (!DecodeEntities(raw, value)) return Fail("a bad entity in " + e.name);
        // emplace leaves an existing key alone and reports it, which is how a repeated attribute
        // is found.
        if (!e.attributes.emplace(key, value).second) return Fail("attribute " + key + " twice");
        i = close + 1;
    }
    open_.push_back(e.name);
    e.depth = static_cast<int>(open_.size());
    // For "br/" the start event goes out now and its end event is stored for the next call. The
    // name leaves open_ immediately, so the stored end never passes through the matching check.
    if (empty) {
        pendingEnd_ = true;
        emptyEnd_ = XmlElement{};
        emptyEnd_.name = e.name;
        emptyEnd_.depth = e.depth;
        emptyEnd_.end = true;
        open_.pop_back();
    }
    return true;
}

bool XmlReader::Next(XmlElement& element) {
    if (Bad()) return false;
    // Must come before any reading of the buffer, or the following tag would overtake the end of
    // the empty element.
    if (pendingEnd_) {
        pendingEnd_ = false;
        element = emptyEnd_;
        return true;
    }
    for (;;) {
        if (!started_) {  // a byte-order mark may open the document
            // Waits for three bytes, since a shorter prefix cannot be told from a partial mark.
            if (buffer_.size() - pos_ < 3) return false;
            if (buffer_.compare(pos_, 3, "\xEF\xBB\xBF") == 0) pos_ += 3;
            started_ = true;
        }
        while (pos_ < buffer_.size() && std::isspace(static_cast<unsigned char>(buffer_[pos_])))
            ++pos_;
        // Drops consumed bytes only once more than 64 KiB have gathered, which saves moving the
        // rest of the buffer after each tag.
        if (pos_ > 65536) {
            buffer_.erase(0, pos_);
            pos_ = 0;
        }
        if (pos_ >= buffer_.size()) return false;
        if (buffer_[pos_] != '<') return Fail("text outside a tag");
        if (buffer_.compare(pos_, 4, "<!--") == 0) {
            const size_t end = buffer_.find("-->", pos_ + 4);
            // Running out of input is no error: pos_ still points at the comment's start, and only
            // an unfinished one longer than limit_ fails.
            if (end == std::string::npos)
                return buffer_.size() - pos_ > limit_ ? Fail("an overlong comment") : false;
            pos_ = end + 3;
            continue;
        }
        const size_t end = buffer_.find('>', pos_);
        if (end == std::string::npos)
            return buffer_.size() - pos_ > limit_ ? Fail("an overlong tag") : false;
        const std::string tag = buffer_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        if (tag.empty()) return Fail("an empty tag");
        if (tag[0] == '?') {
            // The size test keeps a lone "?" from serving as both the opening and the closing
            // mark. A declaration is taken only while no element is open.
            if (tag.size() < 2 || tag.back() != '?' || open_.size() > 0)
                return Fail("a bad declaration");
            continue;
        }
        if (tag[0] == '!') return Fail("markup this reader does not take");
        if (!open_.empty() || !tag.empty()) {
            if (!ParseTag(tag, element)) return false;
            return true;
        }
    }
}

}  // namespace tezsim

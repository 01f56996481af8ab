// A small, strict, incremental reader for the XML that b3270 writes on its
// standard output: start tags with attributes, empty-element tags, end
// tags, the XML declaration, comments and white space between elements.
// Anything else (text content, a DOCTYPE, CDATA, an unknown entity, a
// mismatched end tag, an overlong tag) makes the stream bad.
#ifndef TEZSIM_XML_READER_H
#define TEZSIM_XML_READER_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace tezsim {

struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    int depth = 0;     // 1 for the document element
    bool end = false;  // an end tag (or the end of an empty element)
    std::string Attribute(const std::string& key) const {
        auto it = attributes.find(key);
        return it == attributes.end() ? std::string() : it->second;
    }
    bool Has(const std::string& key) const { return attributes.count(key) != 0; }
};

class XmlReader {
public:
    explicit XmlReader(size_t tagLimit = 1u << 20) : limit_(tagLimit) {}
    // Appends bytes; then call next() until it returns false.
    void Feed(const std::string& bytes) { buffer_ += bytes; }
    // The next start or end event; an empty element gives a start event
    // and then an end event.  False when more input is needed or the
    // stream is bad (see bad()).
    bool Next(XmlElement& element);
    bool Bad() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }

private:
    bool ParseTag(const std::string& tag, XmlElement& element);
    bool Fail(const std::string& why);

    std::string buffer_;
    size_t pos_ = 0;
    size_t limit_;
    std::vector<std::string> open_;
    bool pendingEnd_ = false;
    XmlElement emptyEnd_;
    bool started_ = false;
    std::string error_;
};

// Replaces the five predefined entities and character references; false
// for anything else after '&'.
bool DecodeEntities(const std::string& in, std::string& out);

}  // namespace tezsim

#endif

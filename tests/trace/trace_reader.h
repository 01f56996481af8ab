// A small reader of trace files for the tests: the header block and every
// record with its data, read byte for byte.
#ifndef TEZ_TEST_TRACE_READER_H
#define TEZ_TEST_TRACE_READER_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "internal/trace_format.h"

namespace teztest {

struct TraceRecord {
    TraceRecordHeader h{};
    std::string data;

    bool IsApi() const { return h.RecType == TRACE_REC_API; }
    bool IsApi(uint16_t number) const { return IsApi() && h.FuncNo == number; }
    bool IsCall() const { return h.RecType == TRACE_REC_HLLAPI && h.Tag == TRACE_TAG_CALL; }
    bool IsReturn() const { return h.RecType == TRACE_REC_HLLAPI && h.Tag == TRACE_TAG_RETURN; }
};

struct TraceFile {
    bool opened = false;
    std::string bytes;         // the whole file
    TraceFileHeader header{};  // valid when bytes holds at least 160
    std::vector<TraceRecord> records;
    bool wellFormed = false;  // the records end exactly at the end of the file
    size_t room = 0;          // zero bytes after the records: room a live or dead writer took ahead

    static TraceFile Read(const std::string& path) {
        TraceFile f;
        std::ifstream in(path, std::ios::binary);
        if (!in) return f;
        f.opened = true;
        f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (f.bytes.size() < sizeof(TraceFileHeader)) return f;
        std::memcpy(&f.header, f.bytes.data(), sizeof f.header);
        size_t at = sizeof(TraceFileHeader);
        while (at + sizeof(TraceRecordHeader) <= f.bytes.size()) {
            if (f.bytes.find_first_not_of('\0', at) == std::string::npos) {
                f.room = f.bytes.size() - at;
                break;
            }
            TraceRecord r;
            std::memcpy(&r.h, f.bytes.data() + at, sizeof r.h);
            at += sizeof r.h;
            if (r.h.DataLen < 0 || at + static_cast<size_t>(r.h.DataLen) > f.bytes.size()) return f;
            r.data = f.bytes.substr(at, static_cast<size_t>(r.h.DataLen));
            at += r.data.size();
            f.records.push_back(std::move(r));
        }
        f.wellFormed = at + f.room == f.bytes.size();
        return f;
    }

    std::vector<TraceRecord> Hllapi() const {
        std::vector<TraceRecord> out;
        for (const auto& r : records)
            if (!r.IsApi()) out.push_back(r);
        return out;
    }
    std::vector<TraceRecord> Api() const {
        std::vector<TraceRecord> out;
        for (const auto& r : records)
            if (r.IsApi()) out.push_back(r);
        return out;
    }
};

// The 160 bytes of the default header block, spelled out.
inline std::string DefaultHeaderBytes() {
    std::string b(160, '\0');
    b[0] = 2;                                       // Version
    for (int n = 0; n < 54; ++n) b[4 + 2 * n] = 7;  // FuncOptions
    b[112] = static_cast<char>(1920 & 0xFF);        // DataLimit
    b[113] = static_cast<char>(1920 >> 8);
    return b;
}

}  // namespace teztest

#endif

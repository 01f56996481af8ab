// Test support for the report generator: a trace writer that builds files
// record by record, a private temporary directory, file helpers and a
// message box capture.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform_hooks.h"
#include "tez/platform.h"
#include "internal/trace_format.h"

namespace teztest {

// The text every report starts with after its dated first line.
inline const std::string kPreamble =
    "Remember, Nulls are printed as '\xFA' \n*FLC=From Last TEZ Call\n\n";
inline const std::string kStars(60, '*');

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A trace file built record by record under a header with the writer's
// defaults (version 2.0, option word 7 for every function, no time stamps).
class TraceWriter {
public:
    TraceWriter() {
        header_.Version = TRACE_VERSION;
        header_.SubVersion = TRACE_SUBVERSION;
        for (auto& word : header_.FuncOptions) word = TRACE_OPT_DEFAULT;
        header_.DataLimit = TRACE_DATA_LIMIT_DEFAULT;
    }

    TraceFileHeader& Header() { return header_; }

    TraceWriter& Api(uint16_t n, uint32_t ticks, char tag = ' ', std::string_view data = {}) {
        return Record({TRACE_REC_API, n, 0, 0, Len(data), ticks, tag}, data);
    }
    TraceWriter& Call(uint16_t n, uint16_t length, int16_t pos, std::string_view data = {},
                      uint32_t ticks = 0) {
        return Record({TRACE_REC_HLLAPI, n, length, pos, Len(data), ticks, 'C'}, data);
    }
    TraceWriter& Return(uint16_t n, uint16_t length, int16_t rc, std::string_view data = {},
                        uint32_t ticks = 0) {
        return Record({TRACE_REC_HLLAPI, n, length, rc, Len(data), ticks, 'R'}, data);
    }
    // Any record header, followed by the bytes given (DataLen is not checked).
    TraceWriter& Record(const TraceRecordHeader& record, std::string_view data) {
        body_.append(reinterpret_cast<const char*>(&record), sizeof record);
        body_ += data;
        return *this;
    }
    TraceWriter& Raw(std::string_view bytes) {
        body_ += bytes;
        return *this;
    }

    std::string Bytes() const {
        return std::string(reinterpret_cast<const char*>(&header_), sizeof header_) + body_;
    }
    void Save(const std::string& path) const { WriteAll(path, Bytes()); }

private:
    static int16_t Len(std::string_view data) { return static_cast<int16_t>(data.size()); }

    TraceFileHeader header_{};
    std::string body_;
};

// A directory of the test's own, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "teztrc-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct Box {
    std::string text;
    std::string caption;
    uint32_t style;
};

// Collects the message boxes shown while it lives.
class BoxCapture {
public:
    BoxCapture() { PlatSetMsgBoxCapture(&BoxCapture::Take, this); }
    ~BoxCapture() { PlatSetMsgBoxCapture(nullptr, nullptr); }
    const std::vector<Box>& Boxes() const { return boxes_; }

private:
    static void Take(void* self, const char* text, const char* caption, uint32_t style) {
        static_cast<BoxCapture*>(self)->boxes_.push_back({text, caption, style});
    }
    std::vector<Box> boxes_;
};

// A report without its dated first line.
inline std::string Body(const std::string& report) {
    const auto end = report.find('\n');
    return end == std::string::npos ? std::string() : report.substr(end + 1);
}

// The system's text for an error code, as the open error boxes show it.
inline std::string ErrorText(uint32_t code) {
    char text[512];
    PlatErrorText(code, text, sizeof text);
    return text;
}

}  // namespace teztest

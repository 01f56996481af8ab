// The report being written.  Text goes through a buffer; the write position
// can be moved back, and the file is cut at the write position when it is
// closed, so nothing of an earlier, longer file or of text written over
// remains behind the last byte written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tez::trc {

class ReportFile {
public:
    explicit ReportFile(uint32_t file) : file_(file) {}
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;
    ~ReportFile() { Close(); }

    void Write(std::string_view text);
    uint32_t Position() const { return base_ + static_cast<uint32_t>(pending_.size()); }
    // Moves the write position back to an earlier Position().
    void MoveBack(uint32_t position);
    void Close();

private:
    void Flush();

    uint32_t file_;
    uint32_t base_ = 0;     // file position of the first pending byte
    std::string pending_;
};

}  // namespace tez::trc

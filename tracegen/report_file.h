// The report being written.  Text goes through a buffer; the write position
// can be moved back, and the file is cut at the write position when it is
// closed, so nothing of an earlier, longer file or of text written over
// remains behind the last byte written.  Text that may still be taken back
// can be held in memory, so taking it back needs no seek: the report can
// go to a pipe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace teztrc {

class ReportFile {
public:
    // file: an open handle that the report closes.  cut: false for a stream
    // that cannot be cut at the end (standard output).
    explicit ReportFile(uint32_t file, bool cut = true) : file_(file), cut_(cut) {}
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;
    ~ReportFile() { Close(); }

    void Write(std::string_view text);
    uint32_t Position() const { return base_ + static_cast<uint32_t>(pending_.size()); }
    // Keeps the text from an earlier-or-current Position() on in memory
    // until the next Hold or Close.
    void Hold(uint32_t position) { hold_ = position; }
    // Moves the write position back to an earlier Position().
    void MoveBack(uint32_t position);
    void Close();

private:
    void Flush();

    uint32_t file_;
    bool cut_;
    uint32_t base_ = 0;           // file position of the first pending byte
    uint32_t hold_ = UINT32_MAX;  // text from here on stays pending
    std::string pending_;
};

}  // namespace teztrc

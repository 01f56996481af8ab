// The report file being written: buffered text, a movable write position,
// and the cut at the last byte written when it is closed.
#include "report_file.h"

#include <algorithm>

#include "tez/platform.h"

namespace teztrc {
namespace {
constexpr std::size_t kFlushSize = 256 * 1024;
}

void ReportFile::Write(std::string_view text) {
    pending_ += text;
    if (pending_.size() >= kFlushSize) Flush();
}

void ReportFile::MoveBack(uint32_t position) {
    if (position >= base_) {
        pending_.resize(position - base_);
        return;
    }
    hold_ = UINT32_MAX;
    Flush();
    PlatFileSeek(file_, static_cast<int32_t>(position), PLAT_FILE_BEGIN);
    base_ = position;
}

// Writes the pending text that is not held.
void ReportFile::Flush() {
    const uint32_t upto = std::min(hold_, Position());
    if (upto <= base_) return;
    const uint32_t n = upto - base_;
    uint32_t done = 0;
    PlatFileWrite(file_, pending_.data(), n, &done);
    pending_.erase(0, n);
    base_ = upto;
}

void ReportFile::Close() {
    if (file_ == PLAT_INVALID_FILE) return;
    hold_ = UINT32_MAX;
    Flush();
    if (cut_) PlatFileSetEnd(file_);
    PlatFileClose(file_);
    file_ = PLAT_INVALID_FILE;
}

}  // namespace teztrc

// The report file being written: buffered text, a movable write position,
// and the cut at the last byte written when it is closed.
#include "report_file.h"

#include "tez/platform.h"

namespace tez::trc {
namespace {
constexpr std::size_t kFlushSize = 64 * 1024;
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
    Flush();
    PlatFileSeek(file_, static_cast<int32_t>(position), PLAT_FILE_BEGIN);
    base_ = position;
}

void ReportFile::Flush() {
    uint32_t done = 0;
    if (!pending_.empty()) {
        PlatFileWrite(file_, pending_.data(), static_cast<uint32_t>(pending_.size()), &done);
    }
    base_ += static_cast<uint32_t>(pending_.size());
    pending_.clear();
}

void ReportFile::Close() {
    if (file_ == PLAT_INVALID_FILE) return;
    Flush();
    PlatFileSetEnd(file_);
    PlatFileClose(file_);
    file_ = PLAT_INVALID_FILE;
}

}  // namespace tez::trc

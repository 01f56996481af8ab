// Buffered reading of a trace file for the translator.
#include "trace_input.h"

#include <algorithm>
#include <cstring>

#include "tez/platform.h"

namespace teztrc {
namespace {
constexpr uint32_t kInputBuffer = 256 * 1024;
}

TraceInput::TraceInput(uint32_t file) : file_(file), buffer_(kInputBuffer) {}

// Refills the buffer from the file; false on a read error.  At the end of
// the file the buffer stays empty.
bool TraceInput::Fill() {
    next_ = end_ = 0;
    uint32_t done = 0;
    if (PlatFileRead(file_, buffer_.data(), kInputBuffer, &done) != 0) return false;
    end_ = done;
    return true;
}

std::optional<uint32_t> TraceInput::Read(void* buffer, uint32_t size) {
    auto* out = static_cast<char*>(buffer);
    uint32_t got = 0;
    while (got < size) {
        if (next_ == end_) {
            if (!Fill()) return std::nullopt;
            if (end_ == 0) break;
        }
        const uint32_t n = std::min(size - got, end_ - next_);
        std::memcpy(out + got, buffer_.data() + next_, n);
        next_ += n;
        got += n;
    }
    return got;
}

bool TraceInput::Skip(uint32_t count) {
    const uint32_t held = end_ - next_;
    if (count <= held) {
        next_ += count;
        return true;
    }
    // The file pointer stands at the end of the buffered bytes.
    next_ = end_ = 0;
    const uint32_t at = PlatFileSeek(file_, static_cast<int32_t>(count - held), PLAT_FILE_CURRENT);
    return at != UINT32_MAX && at <= PlatFileSize(file_);
}

uint32_t TraceInput::Position() {
    // The file pointer stands just after the buffered bytes.
    return PlatFileSeek(file_, 0, PLAT_FILE_CURRENT) - (end_ - next_);
}

bool TraceInput::SeekTo(uint32_t offset) {
    next_ = end_ = 0;
    return PlatFileSeek(file_, static_cast<int32_t>(offset), PLAT_FILE_BEGIN) == offset;
}

std::optional<uint32_t> TraceInput::SkipZeros() {
    for (;;) {
        if (next_ == end_) {
            if (!Fill() || end_ == 0) return std::nullopt;
        }
        const char* first = buffer_.data() + next_;
        const char* last = buffer_.data() + end_;
        const char* found = std::find_if(first, last, [](char c) { return c != 0; });
        next_ = static_cast<uint32_t>(found - buffer_.data());
        if (found != last) return Position();
    }
}

}  // namespace teztrc

// The trace file as the translator reads it: through one large buffer, so a
// report costs one read system call per buffer rather than two per record.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace teztrc {

class TraceInput {
public:
    explicit TraceInput(uint32_t file);

    // As many bytes as the file still holds, up to size; nothing on a read
    // error.
    std::optional<uint32_t> Read(void* buffer, uint32_t size);
    // Passes over count bytes; false when the file ends before them or the
    // file cannot be positioned.
    bool Skip(uint32_t count);
    // The offset in the file of the next unread byte.
    uint32_t Position();
    // Reads on from offset; false when the file cannot be positioned.
    bool SeekTo(uint32_t offset);
    // Passes over zero bytes: the offset of the first byte that is not
    // zero, left unread, or nothing when only zeros are left (the room a
    // writer that died had taken ahead and not filled).
    std::optional<uint32_t> SkipZeros();

private:
    bool Fill();

    uint32_t file_;
    std::vector<char> buffer_;
    uint32_t next_ = 0;  // first unread byte in buffer_
    uint32_t end_ = 0;   // end of the bytes read into buffer_
};

}  // namespace teztrc

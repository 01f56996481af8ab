// Reading the parts of match-list and form files: the buffered reader and
// its line reader, header and trailer, entry lines, the table tail, form
// records and the procedure index.  Every count, size and offset a file
// gives is checked against the file or the block it describes before it is
// used.
#include "listfile.h"

#include <algorithm>

#include "tez/platform.h"

namespace tezlists {

// Returns the number of bytes read, 0 when the seek fails. A short read is not reported otherwise,
// so callers compare the result with n.
uint32_t ReadAt(uint32_t file, uint32_t offset, void* out, uint32_t n) {
    if (PlatFileSeek(file, static_cast<int32_t>(offset), PLAT_FILE_BEGIN) != offset) return 0;
    uint32_t done = 0;
    PlatFileRead(file, out, n, &done);
    return done;
}

namespace {

// A write that stores only part of the bytes counts as failed.
bool WriteHere(uint32_t file, const void* bytes, uint32_t n) {
    uint32_t done = 0;
    return PlatFileWrite(file, bytes, n, &done) == 0 && done == n;
}

}  // namespace

bool Append(uint32_t file, const void* bytes, uint32_t n) {
    return PlatFileSeek(file, 0, PLAT_FILE_END) != UINT32_MAX && WriteHere(file, bytes, n);
}

bool WriteAt(uint32_t file, uint32_t offset, const void* bytes, uint32_t n) {
    return PlatFileSeek(file, static_cast<int32_t>(offset), PLAT_FILE_BEGIN) == offset &&
           WriteHere(file, bytes, n);
}

// Finds where a form file's map starts: the screen image before it has a size that depends on the
// model named by the marker.
uint32_t FormMapOffset(const uint8_t marker[4]) {
    struct Model {
        const char* marker;
        uint32_t mapOffset;  // 8 + rows * (columns + 2)
    };
    // By the formula above, 32 rows of 80 columns give 8 + 32 * 82 = 2632, 43 of 80 give 3534, and
    // 27 of 132 give 3626.
    static constexpr Model kModels[] = {{"MOD3", 2632}, {"MOD4", 3534}, {"MOD5", 3626}};
    for (const Model& model : kModels)
        if (std::memcmp(marker, model.marker, 4) == 0) return model.mapOffset;
    // Any other marker means 24 rows of 80 columns: 8 + 24 * 82 = 1976.
    return 1976;
}

// ----------------------------------------------------- buffered reader

bool BufferedFile::Fill() {
    if (next_ >= end_) return false;
    bufferStart_ = next_;
    // Emptied before the seek and the read, so that after a failure no old bytes pass for those at
    // the new place.
    bufferLength_ = 0;
    if (PlatFileSeek(file_, static_cast<int32_t>(next_), PLAT_FILE_BEGIN) != next_) return false;
    uint32_t done = 0;
    PlatFileRead(file_, buffer_, std::min(kReadBufferSize, end_ - next_), &done);
    bufferLength_ = done;
    return done > 0;
}

int BufferedFile::Next() {
    if (next_ >= end_) return -1;
    // Tested on both sides because Seek can move the position to either side of the buffered
    // block.
    if (next_ < bufferStart_ || next_ >= bufferStart_ + bufferLength_) {
        if (!Fill()) return -1;
    }
    return buffer_[next_++ - bufferStart_];
}

// Copies across as many buffer refills as needed. The result is below n at the end of the file or
// when a read fails.
uint32_t BufferedFile::Read(void* out, uint32_t n) {
    auto* bytes = static_cast<uint8_t*>(out);
    uint32_t copied = 0;
    while (copied < n && next_ < end_) {
        if (next_ < bufferStart_ || next_ >= bufferStart_ + bufferLength_) {
            if (!Fill()) break;
        }
        const uint32_t from = next_ - bufferStart_;
        const uint32_t chunk = std::min(n - copied, bufferLength_ - from);
        std::memcpy(bytes + copied, buffer_ + from, chunk);
        copied += chunk;
        next_ += chunk;
    }
    return copied;
}

// Reads up to a CR, with or without an LF after it; the line gets no closing zero. An overlong
// line is still read to its end, so the next call starts on the next line. TEZ_NOT_FOUND means
// that no character was left, while an empty line gives TEZ_OK and length 0.
int16_t ReadLine(BufferedFile& in, char* line, uint32_t limit, uint32_t* lengthOut) {
    constexpr int kEndOfFile = 0x1A;
    uint32_t length = 0;
    bool cut = false;
    bool any = false;
    for (;;) {
        const int c = in.Next();
        if (c == kEndOfFile) {
            // Steps back onto the end mark before ending the file there, so later calls find the
            // end too.
            in.Seek(in.Position() - 1);
            in.EndHere();
        }
        if (c < 0 || c == kEndOfFile) break;
        any = true;
        if (c == '\r') {
            const uint32_t after = in.Position();
            // A character other than LF belongs to the next line and is put back.
            if (in.Next() != '\n') in.Seek(after);
            break;
        }
        // Drops control characters, a lone LF among them, so an LF without a CR does not end a
        // line.
        if (c < 0x20 || c == 0x7F) continue;
        if (length < limit) line[length++] = static_cast<char>(c);
        else cut = true;
    }
    *lengthOut = length;
    if (!any) return TEZ_NOT_FOUND;
    return cut ? TEZ_ERR_LINE_LENGTH : TEZ_OK;
}

// ------------------------------------------------- header and trailer

bool ParseNumber(const char* text, int n, uint32_t* value) {
    // The value is stored only on success. Blanks are skipped wherever they stand: "1 2" gives 12,
    // and all blanks give 0.
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) {
        const char c = text[k];
        if (c == ' ') continue;
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    *value = v;
    return true;
}

// Fills the layout as far as the file allows. Each early return leaves hasTrailer false, and
// InTail then refuses every range.
void ReadLayout(uint32_t file, ListLayout& layout) {
    layout = ListLayout{};
    const uint32_t size = PlatFileSize(file);
    if (size == UINT32_MAX) return;
    layout.fileSize = size;
    char header[kHeaderSize];
    if (ReadAt(file, 0, header, kHeaderSize) < kHeaderSize) return;
    uint32_t n = 0;
    if (ParseNumber(header, 3, &n)) layout.entries = static_cast<uint16_t>(n);
    uint32_t version = 0;
    if (header[4] == 'V' && ParseNumber(header + 5, 2, &version))
        layout.version = static_cast<int>(version);

    // A missing or unreadable version counts as the old format, with the shorter trailer.
    const uint32_t trailerSize = layout.version >= 1 ? kTrailerSize : kTrailerSizeV0;
    // Keeps the subtraction below from wrapping and the trailer from overlapping the header.
    if (size < kHeaderSize + trailerSize) return;
    layout.textEnd = size - trailerSize;
    if (layout.version >= 1) {
        if (ReadAt(file, layout.textEnd, &layout.trailer, kTrailerSize) < kTrailerSize) return;
    } else {
        uint8_t words[kTrailerSizeV0];
        if (ReadAt(file, layout.textEnd, words, kTrailerSizeV0) < kTrailerSizeV0) return;
        layout.trailer.Table1Offset = Get32(words);
        layout.trailer.TextSize = Get32(words + 4);
        const uint32_t offset = layout.trailer.Table1Offset;
        // The old trailer states no table size, so the table is taken to run up to the trailer:
        // textEnd 5000 and offset 4200 give 800. An offset past textEnd gives 0.
        layout.trailer.Table1Size = offset <= layout.textEnd ? layout.textEnd - offset : 0;
    }
    layout.hasTrailer = true;
}

// The sum is made in 64 bits, so an offset near the 32-bit limit can't wrap round and pass.
bool InTail(const ListLayout& layout, uint32_t offset, uint64_t size) {
    return layout.hasTrailer && offset >= kHeaderSize && offset + size <= layout.textEnd;
}

// ------------------------------------------------------- entry lines

namespace {

// Reads n characters of a number; false (with the place) when they are
// short or not a number.
bool ReadNumber(BufferedFile& in, int n, uint32_t* value, uint32_t* damageAt) {
    // Bounds n: callers may ask for 8 digits at most, and those here ask for 2, 3 or 5.
    char digits[8];
    const uint32_t at = in.Position();
    if (in.Read(digits, static_cast<uint32_t>(n)) < static_cast<uint32_t>(n) ||
        !ParseNumber(digits, n, value)) {
        *damageAt = at;
        return false;
    }
    return true;
}

bool ReadBytes(BufferedFile& in, char* out, uint32_t n, uint32_t* damageAt) {
    const uint32_t at = in.Position();
    if (in.Read(out, n) == n) return true;
    *damageAt = at;
    return false;
}

// The screen index of a slot: 5 digits of index in version 2 and above,
// else 2 digits of row and 3 of column on an 80-column screen.  Positions
// below 1 make an empty slot; those beyond 16 bits never match.
bool ReadPosition(BufferedFile& in, int version, uint16_t* position, uint32_t* damageAt) {
    int64_t p = 0;
    if (version >= 2) {
        uint32_t index = 0;
        if (!ReadNumber(in, 5, &index, damageAt)) return false;
        p = index;
    } else {
        uint32_t row = 0, col = 0;
        if (!ReadNumber(in, 2, &row, damageAt) || !ReadNumber(in, 3, &col, damageAt)) return false;
        // Signed arithmetic lets row 0 fall below 1 instead of wrapping: row 0, column 5 gives -75
        // and so an empty slot. Row 2, column 10 gives 90.
        p = (static_cast<int64_t>(row) - 1) * TEZ_PS_COLUMNS + col;
    }
    *position = p < 1 ? 0 : static_cast<uint16_t>(std::min<int64_t>(p, UINT16_MAX));
    return true;
}

}  // namespace

// Reads one entry in file order: form name with its length, fixed-size entry name, then position,
// length and text for each item. Damaged means the line can't be used, and damageAt tells where
// the failing part began.
LineResult ReadEntryLine(BufferedFile& in, int version, EntryLine& line, uint32_t* damageAt) {
    line = EntryLine{};
    line.fileOffset = in.Position();
    if (in.Position() >= in.End()) return LineResult::End;
    uint32_t n = 0;
    if (!ReadNumber(in, 2, &n, damageAt)) return LineResult::Damaged;
    // Two digits allow up to 99, so the form name and item text buffers must hold that many bytes.
    line.formNameLength = static_cast<uint8_t>(n);
    if (!ReadBytes(in, line.formName, n, damageAt) ||
        !ReadBytes(in, line.name, kNameSize, damageAt))
        return LineResult::Damaged;
    for (EntryItem& item : line.items) {
        uint32_t length = 0;
        if (!ReadPosition(in, version, &item.position, damageAt) ||
            !ReadNumber(in, 2, &length, damageAt))
            return LineResult::Damaged;
        item.length = static_cast<uint16_t>(length);
        item.fileOffset = in.Position();
        if (!ReadBytes(in, item.text, length, damageAt)) return LineResult::Damaged;
    }
    char end[2] = {};
    const uint32_t at = in.Position();
    if (in.Read(end, 2) < 2 || end[0] != '\r' || end[1] != '\n') {
        *damageAt = at;
        // The entry itself is complete, so the caller can keep it, but without CR LF there is no
        // sure start for another line.
        return LineResult::LastEntry;
    }
    return LineResult::Entry;
}

// ---------------------------------------------------------- table tail

uint16_t CheckedMaps(const uint8_t* table, uint32_t size, uint16_t count, uint32_t* damageAt) {
    // The table starts with count 4-byte offsets, each counted from the first byte after them.
    const uint64_t offsets = uint64_t{count} * 4;
    if (offsets > size) {
        *damageAt = 0;
        return 0;
    }
    const uint8_t* data = table + offsets;
    const uint64_t dataLength = size - offsets;
    for (uint16_t k = 0; k < count; ++k) {
        const uint32_t offset = Get32(table + 4 * k);
        // The first test must come first, since the second reads the map's 2-byte entry count.
        // With dataLength 20, offset 19 fails at 21 > 20 before that read.
        if (offset + uint64_t{2} > dataLength ||
            offset + uint64_t{2} + uint64_t{Get16(data + offset)} * sizeof(MapEntry) > dataLength) {
            *damageAt = 4u * k;
            // The maps before entry k have passed, so k is also the number of usable maps.
            return k;
        }
    }
    return count;
}

// Gives the whole record's length, 0 when the first word does not mark a form record, or kOutside
// when it would run past the data.
uint32_t FormRecordLength(const uint8_t* data, uint32_t dataLength, uint32_t offset) {
    if (offset + uint64_t{kFormHeaderSize} > dataLength) return kOutside;
    const uint8_t* record = data + offset;
    if (Get16(record) != kFormValueSize) return 0;
    const uint64_t length = uint64_t{kFormHeaderSize} + kFormValueSize + Get16(record + 2);
    return offset + length <= dataLength ? static_cast<uint32_t>(length) : kOutside;
}

// ------------------------------------------------------ form records

#define TEZ_VALUE_FIELD(n) \
    { "Value" #n, offsetof(FormParms, Value##n), 0 }
#define TEZ_TEXT_FIELD(n) \
    { "Text" #n, offsetof(FormParms, Text##n), sizeof FormParms::Text##n }
// The order is part of the file format: packing and unpacking walk this table by index, values
// first and then texts. A value has width 0, and a text has the size of its member.
const FormField kFormFields[kFormFieldCount] = {
    TEZ_VALUE_FIELD(1),  TEZ_VALUE_FIELD(2),  TEZ_VALUE_FIELD(3),  TEZ_VALUE_FIELD(4),
    TEZ_VALUE_FIELD(5),  TEZ_VALUE_FIELD(6),  TEZ_VALUE_FIELD(7),  TEZ_VALUE_FIELD(8),
    TEZ_VALUE_FIELD(9),  TEZ_VALUE_FIELD(10), TEZ_VALUE_FIELD(11), TEZ_VALUE_FIELD(12),
    TEZ_VALUE_FIELD(13), TEZ_VALUE_FIELD(14), TEZ_VALUE_FIELD(15), TEZ_VALUE_FIELD(16),
    TEZ_TEXT_FIELD(1),   TEZ_TEXT_FIELD(2),   TEZ_TEXT_FIELD(3),   TEZ_TEXT_FIELD(4),
    TEZ_TEXT_FIELD(5),   TEZ_TEXT_FIELD(6),   TEZ_TEXT_FIELD(7),
};
#undef TEZ_VALUE_FIELD_
#undef TEZ_TEXT_FIELD_

namespace {
const FormField* const kTextSlots = kFormFields + kFormValueSize;
}  // namespace

void UnpackFormRecord(const uint8_t* body, uint32_t available, uint16_t blockLength,
                      FormParms* parms) {
    auto* out = reinterpret_cast<uint8_t*>(parms);
    // Whatever the record does not supply stays blank.
    std::memset(out, ' ', sizeof(FormParms));
    for (uint32_t k = 0; k < kFormValueSize && k < available; ++k)
        Put16(out + kFormFields[k].offset, body[k]);
    if (available <= kFormValueSize) return;
    const uint8_t* block = body + kFormValueSize;
    const uint32_t blockBytes = std::min<uint32_t>(blockLength, available - kFormValueSize);
    if (blockBytes < 2) return;
    const uint32_t texts = std::min<uint32_t>(Get16(block), kFormTextCount);
    // Makes sure that the offset word itself lies in the block: with 6 bytes, k = 0 and 1 pass and
    // k = 2 needs 8.
    for (uint32_t k = 0; k < texts && 2 + 2 * k + 2 <= blockBytes; ++k) {
        const uint32_t offset = Get16(block + 2 + 2 * k);
        const FormField& slot = kTextSlots[k];
        // A text ends at its member's width, the block's end or a zero byte. The zero is not
        // copied, so the member stays padded with blanks.
        for (size_t j = 0; j < slot.width && offset + j < blockBytes && block[offset + j] != 0; ++j)
            out[slot.offset + j] = block[offset + j];
    }
}

// Writes header, value bytes and text block to out, which must hold kFormRecordMax bytes, and
// returns the length used.
uint32_t PackFormRecord(const FormParms* parms, uint8_t* out) {
    const auto* in = reinterpret_cast<const uint8_t*>(parms);
    std::memset(out, 0, kFormRecordMax);
    Put16(out, kFormValueSize);
    uint8_t* values = out + kFormHeaderSize;
    // One byte is stored for each value, so only 0 to 255 come back unchanged.
    for (uint32_t k = 0; k < kFormValueSize; ++k) values[k] = in[kFormFields[k].offset];
    uint8_t* block = values + kFormValueSize;
    Put16(block, kFormTextCount);
    uint32_t at = 2 + 2 * kFormTextCount;
    for (uint32_t k = 0; k < kFormTextCount; ++k) {
        const FormField& slot = kTextSlots[k];
        // Trailing blanks are not stored, as unpacking puts them back.
        size_t length = slot.width;
        while (length > 0 && in[slot.offset + length - 1] == ' ') --length;
        Put16(block + 2 + 2 * k, static_cast<uint16_t>(at));
        std::memcpy(block + at, in + slot.offset, length);
        // The extra byte is the closing zero left by the memset: "ABC" placed at 16 puts the next
        // text at 20.
        at += static_cast<uint32_t>(length) + 1;
    }
    Put16(out + 2, static_cast<uint16_t>(at));
    return kFormHeaderSize + kFormValueSize + at;
}

// ------------------------------------------------------- procedures

uint16_t ProcedureBucket(const char* name, size_t length, uint16_t buckets) {
    // Bucket 0 means that there is nothing to search; real buckets start at 1.
    if (buckets == 0) return 0;
    // Runs in 16 bits and ignores case. "AB" gives 65 + 2 * 1 = 67, then 66 + 2 * 67 = 200; with 7
    // buckets that is 200 % 7 + 1 = 5.
    uint16_t h = 1;
    for (size_t k = 0; k < length; ++k)
        h = static_cast<uint16_t>(static_cast<uint8_t>(Upper(name[k])) + 2u * h);
    const auto value = static_cast<int16_t>(h);
    // This value has no positive counterpart in 16 bits, so it gets bucket 0 and the look-up finds
    // nothing.
    if (value == INT16_MIN) return 0;
    const int magnitude = value < 0 ? -value : value;
    return static_cast<uint16_t>(magnitude % buckets + 1);
}

// Follows the chain of slots from the name's bucket and returns the number stored in the matching
// record, 0 when there is none. Each slot holds a record offset and the next slot's number.
int16_t LookUpProcedure(const uint8_t* index, uint32_t indexSize, const uint8_t* data,
                        uint32_t dataSize, const char* name, uint16_t* bucketsOut) {
    constexpr uint32_t kSlot = 4;
    constexpr uint32_t kRecordHead = 3;  // number and name length
    *bucketsOut = 0;
    if (index == nullptr || indexSize < kSlot) return 0;
    // Slot 0 holds the bucket count, which is why buckets are numbered from 1.
    const uint16_t buckets = Get16(index);
    *bucketsOut = buckets;
    const size_t length = std::strlen(name);
    const uint32_t slots = indexSize / kSlot;
    int32_t s = ProcedureBucket(name, length, buckets);
    // The step limit ends the search even when the links in a damaged index form a loop.
    for (uint32_t steps = 0; s > 0 && steps < slots; ++steps) {
        if (static_cast<uint32_t>(s) >= slots) return 0;
        const auto offset = static_cast<int16_t>(Get16(index + kSlot * s));
        const auto next = static_cast<int16_t>(Get16(index + kSlot * s + 2));
        if (offset <= 0 || data == nullptr) return 0;
        const auto at = static_cast<uint32_t>(offset);
        // The record's head must lie in the data before its name length is read, and the name
        // before it is compared.
        if (at + kRecordHead > dataSize) return 0;
        const uint32_t n = data[at + 2];
        if (at + kRecordHead + n > dataSize) return 0;
        // Equal lengths are required first, so a name that merely begins like another does not
        // match.
        if (n == length &&
            SameText(reinterpret_cast<const char*>(data + at + kRecordHead), name, n))
            return static_cast<int16_t>(Get16(data + at));
        s = next;
    }
    return 0;
}

}  // namespace tezlists

// Private to TEZ32 and its list tool (not installed): the layouts of match-list,
// form and procedure files, and the checked readers of their parts that the
// loader, the updater and `tezlist` share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tez/tez.h"

namespace tezlists {

// ------------------------------------------------------- file layout

inline constexpr uint32_t kHeaderSize = 13;        // "NNN V02    " and CR LF
inline constexpr uint32_t kTrailerSize = 32;       // versions 1 and above
inline constexpr uint32_t kTrailerSizeV0 = 8;      // version 0
inline constexpr uint32_t kReadBufferSize = 1000;  // the buffered reader's block
inline constexpr int kItemSlots = 8;
inline constexpr int kNameSize = 8;
inline constexpr int kMaxItemText = 99;  // two digits of length
inline constexpr uint16_t kFormValueSize = 16;
inline constexpr uint16_t kFormTextCount = 7;
inline constexpr uint32_t kFormHeaderSize = 4;  // value size and text-block length

// The 32-byte trailer of versions 1 and above, as stored.
#pragma pack(push, 1)
struct Trailer {
    uint32_t ProcIndexOffset;
    uint16_t ProcIndexSize;
    uint32_t ProcDataOffset;
    uint16_t ProcDataSize;
    uint32_t Table2Offset;
    uint32_t Table2Size;
    uint32_t Table1Offset;
    uint32_t Table1Size;
    uint32_t TextSize;
};
#pragma pack(pop)
static_assert(sizeof(Trailer) == kTrailerSize, "trailer size");

// Little-endian words at any address.
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether an entry's 8-byte name equals the first 8 bytes of name, letter
// case ignored; a zero in name ends it, the rest counting as blanks.
inline bool SameName(const char* entryName, const char* name) {
    bool ended = false;
    for (size_t k = 0; k < 8; ++k) {
        ended = ended || name[k] == '\0';
        if (Upper(entryName[k]) != (ended ? ' ' : Upper(name[k]))) return false;
    }
    return true;
}

// Whether n bytes are equal, letter case ignored.
inline bool SameText(const char* a, const char* b, size_t n) {
    for (size_t k = 0; k < n; ++k)
        if (Upper(a[k]) != Upper(b[k])) return false;
    return true;
}

// Reads up to n bytes at a file offset; returns the count read.
uint32_t ReadAt(uint32_t file, uint32_t offset, void* out, uint32_t n);
// Writes n bytes at the end of a file; false when that fails.
bool Append(uint32_t file, const void* bytes, uint32_t n);
// Writes n bytes at a file offset; false when that fails.
bool WriteAt(uint32_t file, uint32_t offset, const void* bytes, uint32_t n);

// Where a form file's map starts, by its 4-byte model marker.
uint32_t FormMapOffset(const uint8_t marker[4]);

// ----------------------------------------------------- buffered reader

// Reads a platform file through a 1000-byte buffer that keeps its own file
// position, so the same handle can be written elsewhere between reads.  The
// data ends at `end` (or at the end of the file).
class BufferedFile {
public:
    BufferedFile(uint32_t file, uint8_t* buffer, uint32_t start, uint32_t end)
        : file_(file), buffer_(buffer), next_(start), end_(end) {}

    // The next byte, or -1 at the end of the data.
    int Next();
    // Up to n bytes into out; returns the count.
    uint32_t Read(void* out, uint32_t n);
    // File offset of the next byte.
    uint32_t Position() const { return next_; }
    // Goes back or on to a file offset.
    void Seek(uint32_t offset) { next_ = offset; }
    // The data ends before the next byte.
    void EndHere() { end_ = next_; }
    uint32_t End() const { return end_; }

private:
    bool Fill();

    uint32_t file_;
    uint8_t* buffer_;
    uint32_t next_;  // file offset of the next byte
    uint32_t end_;
    uint32_t bufferStart_ = 0;  // file offset of buffer_[0]
    uint32_t bufferLength_ = 0;
};

// Reads one line of a list file: it ends at CR (an LF right after it is
// consumed); 0x1A and the end of the data end the file; other control
// characters are dropped, as are characters beyond `limit`.  Returns
// TEZ_OK, TEZ_ERR_LINE_LENGTH (the line was cut) or TEZ_NOT_FOUND at the end
// of the file (no line).
int16_t ReadLine(BufferedFile& in, char* line, uint32_t limit, uint32_t* lengthOut);

// ------------------------------------------------- header and trailer

// A decimal number in n characters, blanks passed over; false when another
// character stands there.
bool ParseNumber(const char* text, int n, uint32_t* value);

struct ListLayout {
    uint32_t fileSize = 0;
    uint16_t entries = 0;  // N of the header
    int version = 0;
    bool hasTrailer = false;  // the file holds a header and a trailer
    uint32_t textEnd = 0;     // where the trailer starts
    Trailer trailer{};        // version 0: table 1 offset and text size only
};

// The header's entry count and version, and the trailer.  A file shorter
// than the header gives 0 entries; a file too short for its trailer has
// none.  Version 0's table 1 runs from its offset to the trailer.
void ReadLayout(uint32_t file, ListLayout& layout);

// Whether size bytes from offset lie between the header and the trailer.
bool InTail(const ListLayout& layout, uint32_t offset, uint64_t size);

// ------------------------------------------------------- entry lines

struct EntryItem {
    uint16_t position;  // screen index; 0 = empty slot
    uint16_t length;
    uint32_t fileOffset;  // of the text
    char text[kMaxItemText];
};

struct EntryLine {
    uint32_t fileOffset = 0;  // of the line
    char formName[kMaxItemText + 1] = {};
    uint8_t formNameLength = 0;
    char name[kNameSize + 1] = {};
    EntryItem items[kItemSlots] = {};
};

enum class LineResult { Entry, LastEntry, End, Damaged };

// Reads the entry line at the reader's position (stopping at the layout's
// text end).  Entry: a complete line; LastEntry: a complete entry whose line
// end is not CR LF, after which nothing can be read; End: the data ended
// before the line began; Damaged: a short line or a field that is not a
// number, at *damageAt.
LineResult ReadEntryLine(BufferedFile& in, int version, EntryLine& line, uint32_t* damageAt);

// ---------------------------------------------------------- table tail

// Table 1 as read from a file: N 32-bit offsets, then the entries' data.
// Returns how many of the first `count` offsets name a whole map inside the
// data (the first that does not ends the table); *damageAt receives the
// table offset of the bad offset word.
uint16_t CheckedMaps(const uint8_t* table, uint32_t size, uint16_t count, uint32_t* damageAt);

// The length of the form-parameter record at data[offset] (value size 16,
// then the values and the text block); 0 when the bytes there are no such
// record, kOutside when the record would run past the data.
inline constexpr uint32_t kOutside = UINT32_MAX;
uint32_t FormRecordLength(const uint8_t* data, uint32_t dataLength, uint32_t offset);

// The fields of FormParms in the order of the file: Value1 to Value16
// (width 0: a u16 kept as one byte), then Text1 to Text7 (blank-padded).
struct FormField {
    const char* name;
    size_t offset;
    size_t width;
};
inline constexpr int kFormFieldCount = kFormValueSize + kFormTextCount;
extern const FormField kFormFields[kFormFieldCount];

// Unpacks a form-parameter record's values and text block (the bytes after
// its 4 size words; `available` may be short of 16 + blockLength) into
// parms: blanks, the values widened, each text cut to its slot.
void UnpackFormRecord(const uint8_t* body, uint32_t available, uint16_t blockLength,
                      FormParms* parms);

// Packs parms into a form-parameter record (size words, values, text block)
// in out, which holds kFormRecordMax bytes; returns its length.
inline constexpr uint32_t kFormRecordMax = 348;
uint32_t PackFormRecord(const FormParms* parms, uint8_t* out);

// ------------------------------------------------------- procedures

// The bucket (1 to buckets) of a name, or 0 for none (a hash of -32768 or
// no buckets).
uint16_t ProcedureBucket(const char* name, size_t length, uint16_t buckets);

// Looks a name up in a procedure index and data block of the given sizes:
// the procedure's number, or 0 when not found.  Every slot and record is
// checked against its block; a chain is followed at most as many steps as
// the index has slots.  *bucketsOut receives the bucket count.
int16_t LookUpProcedure(const uint8_t* index, uint32_t indexSize, const uint8_t* data,
                        uint32_t dataSize, const char* name, uint16_t* bucketsOut);

}  // namespace tezlists

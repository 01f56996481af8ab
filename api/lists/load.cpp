// Loading and unloading match lists: the text part into the list block's
// entries, texts and items, the table tail into blocks of their own, and
// the procedure blocks.
#include <algorithm>

#include "lists.h"
#include "tez/platform.h"
#include "tez/tez.h"

namespace tezlists {
namespace {

// A platform block used for one call and released at its end.
class WorkBlock {
public:
    explicit WorkBlock(uint32_t size) : handle_(AllocateLocked(size)) {}
    ~WorkBlock() { ReleaseLocked(handle_); }
    WorkBlock(const WorkBlock&) = delete;
    WorkBlock& operator=(const WorkBlock&) = delete;
    uint8_t* Bytes() const { return static_cast<uint8_t*>(BlockAddress(handle_)); }
    explicit operator bool() const { return handle_ != 0; }

private:
    uint32_t handle_;
};

// Fills the list block's entries from the text part.  Each name and item
// text must fit in the text area the trailer asked for; the first entry that
// does not, or a line that is short or not well formed, ends the reading.
// Returns the number of entries read.
uint16_t ReadEntries(BufferedFile& in, const ListLayout& layout, ListHeader* list, char* text,
                     uint32_t textSize, ScanItem* items) {
    ScanList* entries = ListEntries(list);
    uint32_t textUsed = 0;
    uint16_t read = 0;
    EntryLine line;
    while (read < layout.entries) {
        uint32_t damageAt = 0;
        const LineResult result = ReadEntryLine(in, layout.version, line, &damageAt);
        if (result == LineResult::End || result == LineResult::Damaged) break;
        uint32_t need = kNameSize + 1;
        for (const EntryItem& item : line.items)
            if (item.position != 0) need += item.length + 1u;
        if (need > textSize - textUsed) break;

        ScanList& entry = entries[read];
        char* name = text + textUsed;
        std::memcpy(name, line.name, kNameSize + 1);
        textUsed += kNameSize + 1;
        entry.ListName = name;
        entry.Items = items + read * kItemSlots;
        for (const EntryItem& item : line.items) {
            if (item.position == 0) continue;
            char* itemText = text + textUsed;
            std::memcpy(itemText, item.text, item.length);
            textUsed += item.length + 1u;
            entry.Items[entry.ItemCount++] = ScanItem{itemText, item.length, item.position, 0};
        }
        ++read;
        if (result == LineResult::LastEntry) break;
    }
    return read;
}

// Reads table 1 into a block: N entry addresses (null from the first offset
// that names no whole map on), then the entries' data.  0 when the table is
// not in the file; *failed is set when memory ran out.
uint32_t LoadTable1(BufferedFile& in, const ListLayout& layout, bool* failed) {
    const Trailer& t = layout.trailer;
    const uint32_t n = layout.entries;
    if (!InTail(layout, t.Table1Offset, t.Table1Size) || t.Table1Size < n * 4) return 0;
    WorkBlock raw(t.Table1Size);
    const uint32_t dataSize = t.Table1Size - n * 4;
    const uint32_t block = AllocateLocked(n * static_cast<uint32_t>(sizeof(uint8_t*)) + dataSize);
    if (!raw || block == 0) {
        *failed = true;
        ReleaseLocked(block);
        return 0;
    }
    in.Seek(t.Table1Offset);
    if (in.Read(raw.Bytes(), t.Table1Size) < t.Table1Size) {
        ReleaseLocked(block);
        return 0;
    }
    uint32_t damageAt = 0;
    const uint16_t good =
        CheckedMaps(raw.Bytes(), t.Table1Size, static_cast<uint16_t>(n), &damageAt);
    uint8_t** addresses = TableAddresses(block);
    uint8_t* data = reinterpret_cast<uint8_t*>(addresses + n);
    std::memcpy(data, raw.Bytes() + n * 4, dataSize);
    for (uint16_t k = 0; k < good; ++k) addresses[k] = data + Get32(raw.Bytes() + 4 * k);
    return block;
}

// Reads table 2's offsets and turns them into addresses of form-parameter
// records in table 1's data; an offset that points outside it ends the
// table, one whose bytes are no record gives its entry none.
uint32_t LoadTable2(BufferedFile& in, const ListLayout& layout, uint32_t table1, bool* failed) {
    const Trailer& t = layout.trailer;
    const uint32_t n = layout.entries;
    if (table1 == 0 || t.Table2Offset == 0 || !InTail(layout, t.Table2Offset, t.Table2Size) ||
        t.Table2Size < n * 4)
        return 0;
    WorkBlock raw(n * 4 + 1);
    const uint32_t block = AllocateLocked(n * static_cast<uint32_t>(sizeof(uint8_t*)) + 1);
    if (!raw || block == 0) {
        *failed = true;
        ReleaseLocked(block);
        return 0;
    }
    in.Seek(t.Table2Offset);
    if (in.Read(raw.Bytes(), n * 4) < n * 4) {
        ReleaseLocked(block);
        return 0;
    }
    uint8_t* data = reinterpret_cast<uint8_t*>(TableAddresses(table1) + n);
    const uint32_t dataSize = t.Table1Size - n * 4;
    uint8_t** addresses = TableAddresses(block);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t offset = Get32(raw.Bytes() + 4 * k);
        const uint32_t length = FormRecordLength(data, dataSize, offset);
        if (length == kOutside) break;
        if (length != 0) addresses[k] = data + offset;
    }
    return block;
}

// Reads one procedure block of the file into a block of its own.
uint32_t LoadProcedureBlock(BufferedFile& in, uint32_t offset, uint16_t size) {
    const uint32_t block = AllocateLocked(size);
    if (block == 0) return 0;
    in.Seek(offset);
    in.Read(BlockAddress(block), size);
    return block;
}

// Reads the procedure index and data blocks when both lie in the file.
// Returns TEZ_OK or TEZ_ERR_NO_MEMORY.
int16_t LoadProcedures(BufferedFile& in, const ListLayout& layout, ListHeader* list) {
    const Trailer& t = layout.trailer;
    if (layout.version < 1 || t.ProcIndexOffset == 0 ||
        !InTail(layout, t.ProcIndexOffset, t.ProcIndexSize) ||
        !InTail(layout, t.ProcDataOffset, t.ProcDataSize))
        return TEZ_OK;
    const uint32_t index = LoadProcedureBlock(in, t.ProcIndexOffset, t.ProcIndexSize);
    if (index == 0) return TEZ_ERR_NO_MEMORY;
    const uint32_t data = LoadProcedureBlock(in, t.ProcDataOffset, t.ProcDataSize);
    if (data == 0) {
        ReleaseLocked(index);
        return TEZ_ERR_NO_MEMORY;
    }
    list->ProcIndex = index;
    list->ProcData = data;
    MakeProceduresCurrent(index, data);
    return TEZ_OK;
}

constexpr uint16_t kLoadTable1 = 0x01;
constexpr uint16_t kLoadTable2 = 0x02;
constexpr uint16_t kLoadProcedures = kLoadTable1 | kLoadTable2;

// Steps 5 to 8 of a load on an open file; the read buffer is given.
int16_t LoadOpenList(uint32_t file, uint8_t* buffer, uint32_t* listHandleOut, uint16_t options) {
    ListLayout layout;
    ReadLayout(file, layout);
    // The text area never needs more than the file holds.
    const uint32_t textSize = std::min(layout.trailer.TextSize, layout.fileSize);
    const uint32_t n = layout.entries;
    const uint64_t size = uint64_t{sizeof(ListHeader)} + textSize + n * sizeof(ScanList) +
                          uint64_t{n} * kItemSlots * sizeof(ScanItem);
    const uint32_t handle = AllocateLocked(static_cast<uint32_t>(size));
    if (handle == 0) return TEZ_ERR_NO_MEMORY;
    *listHandleOut = handle;
    AddList(handle);

    auto* list = static_cast<ListHeader*>(BlockAddress(handle));
    auto* bytes = reinterpret_cast<uint8_t*>(list);
    char* text = reinterpret_cast<char*>(bytes + sizeof(ListHeader) + n * sizeof(ScanList));
    auto* items = reinterpret_cast<ScanItem*>(text + textSize);
    BufferedFile in(file, buffer, kHeaderSize, layout.textEnd);
    if (layout.hasTrailer) list->EntryCount = ReadEntries(in, layout, list, text, textSize, items);

    if (options & (kLoadTable1 | kLoadTable2)) {
        bool failed = false;
        list->Table1 = LoadTable1(in, layout, &failed);
        if (failed) return TEZ_ERR_NO_MEMORY;
        if (options & kLoadTable2) {
            list->Table2 = LoadTable2(in, layout, list->Table1, &failed);
            if (failed) return TEZ_ERR_NO_MEMORY;
        }
    }
    if ((options & kLoadProcedures) == kLoadProcedures) {
        if (const int16_t r = LoadProcedures(in, layout, list); r != TEZ_OK) return r;
    }
    return static_cast<int16_t>(list->EntryCount);
}

}  // namespace

}  // namespace tezlists

using namespace tez;
using namespace tezlists;

extern "C" TEZAPI int16_t TEZ_LoadMatchList(const char* fileName, uint32_t* listHandleOut,
                                            uint16_t options) {
    if (fileName == nullptr || listHandleOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const TaskCall call;
    WriteTraceRecord(TEZFN_TEZ_LoadMatchList, ' ', fileName,
                     static_cast<int16_t>(std::min<size_t>(std::strlen(fileName), INT16_MAX)));
    const uint32_t file =
        PlatFileOpen(fileName, PLAT_GENERIC_READ, PLAT_FILE_SHARE_READ, PLAT_OPEN_EXISTING, 0);
    if (file == PLAT_INVALID_FILE) return TEZ_ERR_LIST_FILE;
    int16_t result = TEZ_ERR_NO_MEMORY;
    if (const uint32_t buffer = AllocateLocked(kReadBufferSize); buffer != 0) {
        result =
            LoadOpenList(file, static_cast<uint8_t*>(BlockAddress(buffer)), listHandleOut, options);
        ReleaseLocked(buffer);
    }
    PlatFileClose(file);
    return result;
}

extern "C" TEZAPI int16_t TEZ_UnLoadMatchList(uint32_t* listHandleInOut) {
    if (listHandleInOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const TaskCall call;
    ListHeader* list = FindList(*listHandleInOut);
    if (list == nullptr) return TEZ_ERR_BAD_HANDLE;
    ReleaseLocked(list->Table1);
    ReleaseLocked(list->Table2);
    if (list->ProcIndex != 0) {
        ForgetProcedures(list->ProcIndex);
        ReleaseLocked(list->ProcIndex);
        ReleaseLocked(list->ProcData);
    }
    DropList(*listHandleInOut);
    ReleaseLocked(*listHandleInOut);
    *listHandleInOut = 0;
    return TEZ_OK;
}

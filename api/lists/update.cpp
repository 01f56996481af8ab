// The updater: collects the map-in / map-out entries and the form
// parameters of every form file a match-list file names into that file's
// table tail, and marks the file as version 2.
#include <algorithm>

#include "lists.h"
#include "tez/tez.h"
#include "tez/platform.h"

namespace tezlists {
namespace {

constexpr uint32_t kFormReadSize = 4000;
constexpr uint32_t kHeaderLineLimit = 15;
constexpr uint32_t kEntryLineLimit = 100;

// The work blocks of one update, released at its end.
struct UpdateBlocks {
    uint32_t form = AllocateLocked(kFormReadSize);
    uint32_t read = AllocateLocked(kReadBufferSize);
    uint32_t offsets;  // table 1's offsets, then table 2's
    explicit UpdateBlocks(uint32_t entries) : offsets(AllocateLocked(entries * 8 + 1)) {}
    ~UpdateBlocks() {
        ReleaseLocked(form);
        ReleaseLocked(read);
        ReleaseLocked(offsets);
    }
    UpdateBlocks(const UpdateBlocks&) = delete;
    UpdateBlocks& operator=(const UpdateBlocks&) = delete;
    bool Ok() const { return form != 0 && read != 0 && offsets != 0; }
};

// Reads a form file's map and what follows it (up to 4000 bytes) into
// buffer and keeps, in place, only the entries that are mapped in or out,
// followed by the rest.  Returns the bytes to append (0 when the form file
// does not open or its map runs past what was read) and the kept map's
// length.
uint32_t ReadFormData(const char* path, uint8_t* buffer, uint32_t* mapLength) {
    const uint32_t form =
        PlatFileOpen(path, PLAT_GENERIC_READ, PLAT_FILE_SHARE_READ, PLAT_OPEN_EXISTING, 0);
    if (form == PLAT_INVALID_FILE) return 0;
    uint8_t marker[4] = {};
    ReadAt(form, 0, marker, sizeof marker);
    const uint32_t got = ReadAt(form, FormMapOffset(marker), buffer, kFormReadSize);
    PlatFileClose(form);
    if (got < 2) return 0;
    const uint32_t count = Get16(buffer);
    const uint32_t mapEnd = 2 + count * static_cast<uint32_t>(sizeof(MapEntry));
    if (mapEnd > got) return 0;
    uint32_t kept = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* entry = buffer + 2 + k * sizeof(MapEntry);
        if ((entry[3] & (TEZ_MAP_IN | TEZ_MAP_OUT)) == 0) continue;
        std::memmove(buffer + 2 + kept * sizeof(MapEntry), entry, sizeof(MapEntry));
        ++kept;
    }
    Put16(buffer, static_cast<uint16_t>(kept));
    *mapLength = 2 + kept * static_cast<uint32_t>(sizeof(MapEntry));
    std::memmove(buffer + *mapLength, buffer + mapEnd, got - mapEnd);
    return *mapLength + (got - mapEnd);
}

// Appends the entries' data after the room for table 1's offsets and
// writes the tables and the trailer.  Returns TEZ_OK or TEZ_ERR_WRITE.
int16_t WriteTail(uint32_t file, const UpdateBlocks& blocks, uint32_t entries) {
    auto* readBuffer = static_cast<uint8_t*>(BlockAddress(blocks.read));
    auto* form = static_cast<uint8_t*>(BlockAddress(blocks.form));
    uint8_t* table1 = static_cast<uint8_t*>(BlockAddress(blocks.offsets));
    uint8_t* table2 = table1 + entries * 4;

    const uint32_t textEnd = PlatFileSize(file);
    if (textEnd == UINT32_MAX) return TEZ_ERR_WRITE;
    BufferedFile in(file, readBuffer, 0, textEnd);
    char line[kEntryLineLimit];
    uint32_t length = 0;
    ReadLine(in, line, kHeaderLineLimit, &length);

    std::memset(form, ' ', entries * 4);
    if (!Append(file, form, entries * 4)) return TEZ_ERR_WRITE;
    uint32_t data = 0;
    uint32_t names = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        length = 0;
        if (ReadLine(in, line, kEntryLineLimit, &length) == TEZ_NOT_FOUND) length = 0;
        uint32_t n = 0;
        if (length < 2 || !ParseNumber(line, 2, &n)) n = 0;
        names += n + 2;
        char path[kEntryLineLimit + 1] = {};
        std::memcpy(path, line + std::min<uint32_t>(2, length),
                    std::min(n, length > 2 ? length - 2 : 0));
        uint32_t mapLength = 0;
        uint32_t bytes = ReadFormData(path, form, &mapLength);
        Put32(table1 + 4 * i, data);
        Put32(table2 + 4 * i, data + mapLength);
        if (bytes == 0) {
            // An empty map and no form parameters: both tables point at it.
            std::memset(form, 0, 2);
            bytes = 2;
        }
        if (!Append(file, form, bytes)) return TEZ_ERR_WRITE;
        data += bytes;
    }
    if (!WriteAt(file, textEnd, table1, entries * 4)) return TEZ_ERR_WRITE;
    const uint32_t table2At = PlatFileSize(file);
    if (table2At == UINT32_MAX || !Append(file, table2, entries * 4)) return TEZ_ERR_WRITE;
    const Trailer trailer{0,
                          0,
                          0,
                          0,
                          table2At,
                          entries * 4,
                          textEnd,
                          table2At - textEnd,
                          textEnd - std::min(names, textEnd)};
    if (!Append(file, &trailer, sizeof trailer) || !WriteAt(file, 4, "V02", 3))
        return TEZ_ERR_WRITE;
    return TEZ_OK;
}

}  // namespace
}  // namespace tezlists

using namespace tez;
using namespace tezlists;

extern "C" TEZAPI int16_t TEZVB_UpdateList(const char* fileName) {
    if (fileName == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const TaskCall call;
    const uint32_t file = PlatFileOpen(fileName, PLAT_GENERIC_READ | PLAT_GENERIC_WRITE,
                                       PLAT_FILE_SHARE_READ, PLAT_OPEN_EXISTING, 0);
    if (file == PLAT_INVALID_FILE) return TEZ_ERR_LIST_FILE;
    char header[3] = {};
    uint32_t entries = 0;
    if (ReadAt(file, 0, header, sizeof header) == sizeof header) ParseNumber(header, 3, &entries);
    int16_t result = TEZ_ERR_NO_MEMORY;
    {
        const UpdateBlocks blocks(entries);
        if (blocks.Ok()) result = WriteTail(file, blocks, entries);
    }
    PlatFileClose(file);
    return result;
}

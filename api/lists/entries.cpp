// Looking up the entries of a loaded list by number or name: their names,
// maps and form parameters.
#include "lists.h"
#include "tez/tez.h"

namespace tezlists {

uint16_t EntryByName(ListHeader* list, const char* name) {
    ScanList* entries = ListEntries(list);
    for (uint16_t k = 0; k < list->EntryCount; ++k)
        if (SameName(entries[k].ListName, name)) return static_cast<uint16_t>(k + 1);
    return 0;
}

namespace {

constexpr uint16_t kByName = 0x01;

// The entry that options and entryNumber select: its 1-based number, 0 when
// no entry has the name, or TEZ_ERR_BAD_POSITION.
int16_t SelectEntry(ListHeader* list, int16_t entryNumber, const char* name, uint16_t options) {
    if (options & kByName) return static_cast<int16_t>(EntryByName(list, name));
    if (entryNumber < 1 || entryNumber > list->EntryCount) return TEZ_ERR_BAD_POSITION;
    return entryNumber;
}

// The name of entry k with its zero.
void CopyName(ListHeader* list, int16_t k, char* name) {
    std::memcpy(name, ListEntries(list)[k - 1].ListName, kNameSize + 1);
}

}  // namespace
}  // namespace tezlists

using namespace tez;
using namespace tezlists;

extern "C" TEZAPI int16_t TEZQF_GetMatchEntry(uint32_t list, int16_t entryNumber, char* name,
                                              FormParms* formOut, uint16_t options) {
    if (name == nullptr || formOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const TaskCall call;
    ListHeader* header = FindList(list);
    if (header == nullptr) return TEZ_ERR_BAD_HANDLE;
    const int16_t k = SelectEntry(header, entryNumber, name, options);
    if (k < 1) return k == 0 ? TEZ_NOT_FOUND : k;
    if (!(options & kByName)) CopyName(header, k, name);
    if (uint8_t** records = TableAddresses(header->Table2); records != nullptr && records[k - 1])
        UnpackListRecord(records[k - 1], formOut);
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZQF_GetMapEntry(uint32_t list, int16_t entryNumber, char* name,
                                            ScreenMap** mapOut, uint16_t options) {
    if (name == nullptr && (options & kByName)) return TEZ_ERR_NULL_ARGUMENT;
    const TaskCall call;
    ListHeader* header = FindList(list);
    if (header == nullptr) return TEZ_ERR_BAD_HANDLE;
    const int16_t k = SelectEntry(header, entryNumber, name, options);
    if (k < 1) return k == 0 ? TEZ_NOT_FOUND : k;
    if (!(options & kByName) && name != nullptr) CopyName(header, k, name);
    if (uint8_t** maps = TableAddresses(header->Table1); maps != nullptr && mapOut != nullptr)
        *mapOut = reinterpret_cast<ScreenMap*>(maps[k - 1]);
    return k;
}

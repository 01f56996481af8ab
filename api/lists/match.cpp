// Which entry of a loaded match list is on a session's screen: by the
// entries' texts at their places, or on a Reserved session by the name the
// companion library reports.
#include "lists.h"
#include "tez/platform.h"
#include "tez/tez.h"

namespace tezlists {
namespace {

constexpr uint16_t kFormData = 0x08;
// Every item anchored at its place, blank equal to NUL, stop at the first
// missing item.
constexpr uint16_t kEntryScan = 0x46;
constexpr size_t kReceiveBufferSize = 12;

// The screen name that the companion library reports for a session; all
// zero when the library or its entry is missing, and then no entry
// matches.
void ReceiveName(int16_t handle, char (&name)[kReceiveBufferSize]) {
    std::memset(name, 0, sizeof name);
    void* library = PlatLibLoad("tez2.dll");
    if (library == nullptr) return;
    using Receive = int (*)(int32_t, char*, int32_t);
    if (auto receive = reinterpret_cast<Receive>(PlatLibSymbol(library, "TEZ_Receive")))
        receive(handle, name, 0);
    PlatLibFree(library);
}

// Whether the screen shows the literal of an entry's first text with one
// character changed: all but its last 5 bytes and its last 4 bytes equal
// the session's literal, the byte between is not compared.
bool ShowsChangedLiteral(const SessionRecord* record, const ScanList& entry) {
    constexpr uint16_t kMinLength = 5;
    if (!record->Cs2Enabled || record->Cs2LiteralPosition <= 0 || entry.ItemCount == 0)
        return false;
    const ScanItem& first = entry.Items[0];
    const uint16_t m = first.TextLength;
    if (m < kMinLength || m > sizeof record->Cs2Literal) return false;
    return SameText(first.Text, record->Cs2Literal, m - 5u) &&
           SameText(first.Text + m - 4, record->Cs2Literal + m - 4, 4);
}

}  // namespace
}  // namespace tezlists

using namespace tez;
using namespace tezlists;

extern "C" TEZAPI int16_t TEZ_MatchList(int16_t handle, uint32_t list, void** dataOut,
                                        char** nameOut, uint16_t options) {
    if (nameOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const TaskCall call;
    ListHeader* header = FindList(list);
    if (header == nullptr) return TEZ_ERR_BAD_HANDLE;
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_MatchList);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    const bool byName = record->Status == Reserved;
    char received[kReceiveBufferSize];
    if (byName) ReceiveName(handle, received);
    if (const int16_t r = UpdatePSifNecessary(record)) return r;

    ScanList* entries = ListEntries(header);
    for (uint16_t k = 0; k < header->EntryCount; ++k) {
        ScanList& entry = entries[k];
        const bool match =
            byName ? received[0] != '\0' && SameName(entry.ListName, received)
                   : entry.ItemCount > 0 && TEZ_ScanExtended(record->PsBuffer, record->PsLength,
                                                             &entry, kEntryScan) == TEZ_FOUND;
        if (match) {
            *nameOut = entry.ListName;
            uint8_t** table =
                TableAddresses((options & kFormData) ? header->Table2 : header->Table1);
            if (dataOut != nullptr && table != nullptr) *dataOut = table[k];
            return static_cast<int16_t>(k + 1);
        }
        if (ShowsChangedLiteral(record, entry)) return TEZ_ERR_CS2_LITERAL;
    }
    return 0;
}

extern "C" TEZAPI int16_t TEZQF_MatchList(int16_t handle, uint32_t list, char* nameOut,
                                          FormParms* formOut, uint16_t options) {
    if (nameOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const TaskCall call;
    if (formOut != nullptr) options |= kFormData;
    void* data = nullptr;
    char* name = nullptr;
    const int16_t r = TEZ_MatchList(handle, list, &data, &name, options);
    if (r > 0) {
        std::memcpy(nameOut, name, kNameSize + 1);
        if (formOut != nullptr && data != nullptr)
            UnpackListRecord(static_cast<const uint8_t*>(data), formOut);
    } else {
        std::memcpy(nameOut, "        ", kNameSize + 1);
    }
    return r;
}

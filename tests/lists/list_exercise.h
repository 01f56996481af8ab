// Runs every lookup of the list calls on a loaded list, touching every byte
// they hand out, so that a damaged file that made the loader leave a block
// shows up under the sanitizers.  Shared by the damage tests and the fuzz
// entry.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "tez/platform.h"
#include "tez/tez.h"

namespace teztest {

inline unsigned ExerciseList(uint32_t handle, uint16_t entries) {
    unsigned sum = 0;
    char name[9];
    FormParms parms;
    for (int16_t k = 1; k <= static_cast<int16_t>(entries) + 1; ++k) {
        TEZQF_GetMatchEntry(handle, k, name, &parms, 0);
        ScreenMap* map = nullptr;
        if (TEZQF_GetMapEntry(handle, k, name, &map, 0) == k && map != nullptr) {
            const MapEntry* e = TezScreenMapEntries(map);
            for (uint16_t j = 0; j < map->MapCount; ++j) sum += e[j].MapPos + e[j].MapLength;
        }
        TEZQF_GetMatchEntry(handle, 0, name, &parms, TEZ_ENTRY_BY_NAME);
    }
    // The entries' names and texts through the documented block layout.
    auto* bytes = static_cast<const uint8_t*>(PlatMemLock(handle));
    if (bytes != nullptr) {
        uint16_t n = 0;
        std::memcpy(&n, bytes + 16, 2);
        for (uint16_t k = 0; k < n; ++k) {
            ScanList entry;
            std::memcpy(&entry, bytes + 18 + k * sizeof(ScanList), sizeof entry);
            sum += static_cast<unsigned>(std::strlen(entry.ListName));
            for (uint16_t j = 0; j < entry.ItemCount; ++j)
                for (uint16_t c = 0; c < entry.Items[j].TextLength; ++c)
                    sum += static_cast<uint8_t>(entry.Items[j].Text[c]);
        }
        PlatMemUnlock(handle);
    }
    for (const char* proc : {"PAY01", "pay08", "X", ""})
        sum += static_cast<unsigned>(TEZ_FindUserProcedure(handle, proc));
    const void* records = nullptr;
    uint16_t count = 0;
    TEZQF_GetProcedureList(handle, &records, &count);
    return sum;
}

}  // namespace teztest

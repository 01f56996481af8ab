// The hand-over records: a session handed to the user waits in the driver,
// which reads its record until it returns.  A deallocation meanwhile (from
// a window procedure) marks the record released and leaves freeing it to
// the hand-over.  Hand-overs nest (a window procedure may start another,
// of the same session too once the first was ended), so they form a stack.
#include <algorithm>
#include <vector>

#include "state.h"

namespace tez {
namespace {

struct HandOver {
    SessionRecord* record;
    bool released;
};
std::vector<HandOver> g_handOvers;

bool InHandOver(const SessionRecord* record) {
    return std::any_of(g_handOvers.begin(), g_handOvers.end(),
                       [record](const HandOver& h) { return h.record == record; });
}

}  // namespace

void FreeRecord(SessionRecord* record) {
    ReleaseBlock(record->PsBuffer);
    ReleaseBlock(record->FieldTable);
    ReleaseBlock(record);
}

bool KeepForHandOver(SessionRecord* record) {
    bool kept = false;
    for (HandOver& h : g_handOvers) {
        if (h.record != record) continue;
        h.released = true;
        kept = true;
    }
    return kept;
}

bool HandOverToUser(SessionRecord* record, int16_t* result) {
    g_handOvers.push_back({record, false});
    *result = COMM_ActivateEmulator(record);
    // Calls nested in this one have returned: its entry is the last.
    const bool released = g_handOvers.back().released;
    g_handOvers.pop_back();
    if (released && !InHandOver(record)) FreeRecord(record);
    return released;
}

}  // namespace tez

// The CS2 calls: the literal search over a caller's screen copy and field
// table, and setting and resetting a session's prefix.
#include <cstring>

#include "screen.h"
#include "tez/tez.h"
#include "tez/platform.h"

using namespace tez;

// Searches the caller's own copy of a screen and its field table, so it takes no session handle
// and passes no gate. The arguments and the result code go through SearchLiteral unchanged.
extern "C" TEZAPI int16_t TEZ_FindCS2Lit(const void* screen, uint16_t screenLength,
                                         const FieldEntry* fields, uint16_t fieldCount,
                                         const char* prefix, Cs2Result* result) {
    return SearchLiteral(screen, screenLength, fields, fieldCount, prefix, result);
}

// Does the same search with the field table in a memory block, which stays locked only while
// SearchLiteral reads it.
extern "C" TEZAPI int16_t TEZ_FindCS2Literal(const void* screen, uint16_t screenLength,
                                             uint32_t fieldsHandle, uint16_t fieldCount,
                                             const char* prefix, Cs2Result* result) {
    if (screen == nullptr || prefix == nullptr || result == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const auto* fields = static_cast<const FieldEntry*>(PlatMemLock(fieldsHandle));
    // A block that cannot be locked is reported as nothing found, not as an argument error, and
    // leaves no lock to release.
    if (fields == nullptr) return TEZ_NOT_FOUND;
    // No more entries are read than the block holds.
    const auto held = static_cast<uint32_t>(PlatMemSize(fieldsHandle) / sizeof(FieldEntry));
    // The smaller count wins: a fieldCount of 50 over a block with room for 10 entries searches
    // 10. It also keeps the cast from cutting off high bits, since the result never exceeds
    // fieldCount.
    const auto count = static_cast<uint16_t>(fieldCount < held ? fieldCount : held);
    const int16_t r = SearchLiteral(screen, screenLength, fields, count, prefix, result);
    PlatMemUnlock(fieldsHandle);
    return r;
}

extern "C" TEZAPI int16_t TEZ_SetCS2Prefix(int16_t handle, const char* prefix) {
    if (prefix == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const size_t length = std::strlen(prefix);
    // Checked ahead of the gate and the copy, so a prefix that is too long leaves the session's
    // present one in place.
    if (length > TEZ_CS2_PREFIX_MAX) return TEZ_ERR_CS2_PREFIX;
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_SetCS2Prefix);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    // The extra byte carries the terminator. An empty prefix is accepted and leaves these three
    // fields as TEZ_ReSetCS2 does.
    std::memcpy(record->Cs2Prefix, prefix, length + 1);
    record->Cs2PrefixLength = static_cast<int16_t>(length);
    record->Cs2Enabled = 1;
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_ReSetCS2(int16_t handle) {
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_ReSetCS2);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    record->Cs2Prefix[0] = '\0';
    record->Cs2PrefixLength = 0;
    // Refreshes keep searching; with no prefix they find nothing.
    record->Cs2Enabled = 1;
    return TEZ_OK;
}

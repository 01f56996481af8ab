// User procedures: looking a name up in the hashed procedure index of a
// loaded list, or of the list loaded last with procedure tables.
#include "lists.h"
#include "tez/platform.h"
#include "tez/tez.h"

namespace tezlists {
namespace {

// The number of name in a pair of tables, 0 when it is not there, or
// TEZ_ERR_NO_PROCEDURES when the tables are missing or have no buckets.
int16_t LookUp(const ProcedureTables& tables, const char* name) {
    if (tables.index == 0) return TEZ_ERR_NO_PROCEDURES;
    uint16_t buckets = 0;
    const int16_t number = LookUpProcedure(static_cast<const uint8_t*>(BlockAddress(tables.index)),
                                           PlatMemSize(tables.index),
                                           static_cast<const uint8_t*>(BlockAddress(tables.data)),
                                           PlatMemSize(tables.data), name, &buckets);
    return buckets == 0 ? TEZ_ERR_NO_PROCEDURES : number;
}

}  // namespace

}  // namespace tezlists

using namespace tez;
using namespace tezlists;

extern "C" TEZAPI int16_t TEZ_FindUserProc(const char* name) {
    if (name == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const TaskCall call;
    return LookUp(CurrentProcedures(), name);
}

extern "C" TEZAPI int16_t TEZ_FindUserProcedure(uint32_t list, const char* name) {
    if (name == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const TaskCall call;
    const ListHeader* header = FindList(list);
    if (header == nullptr) return TEZ_ERR_BAD_HANDLE;
    return LookUp(ProcedureTables{header->ProcIndex, header->ProcData}, name);
}

extern "C" TEZAPI int16_t TEZQF_GetProcedureList(uint32_t list, const void** listOut,
                                                 uint16_t* countOut) {
    if (listOut == nullptr || countOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const TaskCall call;
    *countOut = 0;
    *listOut = nullptr;
    const ListHeader* header = FindList(list);
    if (header == nullptr) return TEZ_ERR_BAD_HANDLE;
    if (header->ProcData == 0) return TEZ_OK;
    *listOut = static_cast<const uint8_t*>(BlockAddress(header->ProcData)) + 1;
    if (PlatMemSize(header->ProcIndex) >= 4)
        *countOut = Get16(static_cast<const uint8_t*>(BlockAddress(header->ProcIndex)) + 2);
    return TEZ_OK;
}

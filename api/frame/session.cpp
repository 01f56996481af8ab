// Sessions: allocation, deallocation, query and the session gate.
#include "state.h"

extern "C" TEZAPI int16_t Internal_SessionDeallocate(int16_t, uint16_t) { return TEZ_ERR_NOT_ALLOCATED; }

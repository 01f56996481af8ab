// Pressing a key on a host session (the ground floor's key primitive, which
// the hand-over to the user sends its key with as well).
#include "screen.h"
#include "tez/tez.h"

using namespace tez;

extern "C" TEZAPI int16_t TEZ_PsSendKey(int16_t handle, uint16_t key, uint16_t options) {
    return SendKey(handle, key, options);
}

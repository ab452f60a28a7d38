// Undoing what a failed operation left in memory: the State again as state.bin holds it.
#pragma once

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"

namespace vova::client {

// Replaces the client's State with the one saved in state.bin. After an operation that
// failed, a change it made but could not save (a full disk) must not stay in memory
// either, to be shown now and written by some later save that has nothing to do with it;
// a change it did save is in the file. A file that cannot be read or opened leaves the
// State as it is, and its error is returned.
ClientResult<void> reload_state(Client& client);

}  // namespace vova::client

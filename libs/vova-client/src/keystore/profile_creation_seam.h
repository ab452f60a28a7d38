// Test seam of ProfileCreation::commit: the hook runs after each step of the writes, so
// that tests can fail a step, or end the process there to stand for a crash, and check
// what the next start finds. Programs only ever use commit.
#pragma once

#include "keystore/write_atomic_faults.h"
#include "vova/client/keystore/profile_creation.h"

namespace vova::client {

// The hook sees "profile folder made", then the steps of writing state.bin and of writing
// keystore.json, each named "state.bin: {step}" or "keystore.json: {step}".
ClientResult<void> commit_profile_hooked(ProfileCreation& creation, Client& client,
                                         const WriteStepHook& hook);

}  // namespace vova::client

// Test seams of the recovery flows: the state save of the kit upload is passed in, and a
// hook sees each step of writing a recovered profile, so that tests can fail them and
// check what a failure leaves behind. Programs only ever use the plain flows.
#pragma once

#include <functional>

#include "keystore/write_atomic_faults.h"
#include "vova/client/recovery/recovery_flows.h"

namespace vova::client {

using StateSaver = std::function<ClientResult<void>(Client&)>;

ClientResult<SecretText> upload_recovery_kit_saving(Client& client, const StateSaver& save);

// The hook runs after each step of writing the profile (see profile_creation_seam.h).
ClientResult<Client> recover_account_hooked(const RecoveryInputs& inputs,
                                            const TransportOptions& options,
                                            const WriteStepHook& hook);

}  // namespace vova::client

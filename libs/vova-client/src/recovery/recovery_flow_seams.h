// Test seam of the recovery flows: the state save they make is passed in, so that tests
// can fail it and check what a failure leaves behind. Programs only ever pass save_state.
#pragma once

#include <functional>

#include "vova/client/recovery/recovery_flows.h"

namespace vova::client {

using StateSaver = std::function<ClientResult<void>(Client&)>;

ClientResult<SecretText> upload_recovery_kit_saving(Client& client, const StateSaver& save);

ClientResult<Client> recover_account_saving(const RecoveryInputs& inputs,
                                            const TransportOptions& options,
                                            const StateSaver& save);

}  // namespace vova::client

// Enrolling this device into an existing account: the profile and the request on the
// server, the six-digit code once a manager device has committed its nonce, and the
// verified install of what the manager device sent on approval.
#pragma once

#include <optional>
#include <string>

#include "vova/client/api/http_client.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/keystore/new_account.h"

namespace vova::client {

// The inputs are those of a new account: the user name and password are the account's.
// InvalidInput "profile already exists" when the folder holds a key store. Nothing is
// written before the server accepted the request, and a reply without the account id,
// enrollment id and poll token as texts is a Network error that writes nothing: such a
// profile could only poll a request that does not exist. A failure before state.bin is in
// place removes what was written, so that the command can run again.
ClientResult<Client> begin_enrollment(const NewAccountInputs& inputs,
                                      const TransportOptions& options = {});

// The code once the manager nonce is on the server (none before); the device nonce is
// revealed, once, first.
ClientResult<std::optional<std::string>> enrollment_code(Client& client);

// False while the request is pending. On approval: logs in, checks the own identity
// against the fingerprint confirmed by the code and this device's certificate against its
// keys, installs the provisioning, ends the pending state and publishes prekeys. Once the
// ended pending state is in memory, every later call answers true after trying the save
// and the prekeys again (their failure then left to the next sync).
ClientResult<bool> complete_enrollment(Client& client);

}  // namespace vova::client

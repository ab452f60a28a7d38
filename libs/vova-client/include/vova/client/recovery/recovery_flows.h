// Account recovery: storing a new recovery kit for the unlocked account, restoring the
// account on a device without a profile from the user name and the recovery code, and
// recording that the user has saved the code.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "vova/client/api/api_transport.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/keystore/keystore.h"
#include "vova/client/keystore/profile_lock.h"
#include "vova/client/state/secret_text.h"

namespace vova::client {

// Makes a new recovery secret, stores its sealed kit on the server with the session token
// the API client holds (no login), records the matching backup public key and marks the
// code unacknowledged. Returns the code in its grouped form. NotManager without an account
// identity key, before any request.
ClientResult<SecretText> upload_recovery_kit(Client& client);

struct RecoveryInputs {
  std::filesystem::path profile_dir;
  std::string server;
  std::string username;       // sent as typed; stored trimmed
  SecretText recovery_code;   // as typed
  std::string device_name;
  std::string device_kind;    // a device kind name; the desktop application passes "desktop"
  KeystoreProtector protector;
  bool revoke_others = true;
  // The program's hold on the profile folder; taken here when empty.
  std::shared_ptr<ProfileLock> profile_lock;
};

// Restores the account into `profile_dir`, which must not hold a key store yet: adds a new
// manager device to the account's identity log (revoking the other active devices when
// asked), writes keystore.json and state.bin, logs in, pins the account's log as its own
// identity and uploads prekeys. A second creation for the same folder is refused with
// "profile already exists" while this one runs. Nothing is written here before the
// server has accepted the new log entries; keystore.json is written last, so a failure or
// a crash before it is in place leaves no profile and a second attempt can run, and a
// later failure leaves a complete profile that unlocks and returns the error. `options` exists for tests, which
// trust their own CA; programs leave it at {}.
ClientResult<Client> recover_account(const RecoveryInputs& inputs,
                                     const TransportOptions& options = {});

ClientResult<void> acknowledge_recovery(Client& client);

}  // namespace vova::client

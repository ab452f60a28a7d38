// Creating a new account with this device as its first, manager device: the account
// identity key, the device's keys and certificate, the account on the server, the profile
// on disk, the first login, the own pin, the first prekeys and the recovery kit.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "vova/client/api/http_client.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/keystore/keystore.h"
#include "vova/client/keystore/profile_lock.h"
#include "vova/client/state/secret_text.h"

namespace vova::client {

struct NewAccountInputs {
  std::filesystem::path profile_dir;
  std::string server;
  std::string username;   // sent as typed; kept trimmed and in lower case
  SecretText password;    // sent as typed
  std::string device_name;
  KeystoreProtector protector;
  // The program's hold on the profile folder; taken here when empty.
  std::shared_ptr<ProfileLock> profile_lock;
};

struct NewAccount {
  Client client;
  SecretText recovery_code;  // in its grouped form
};

// InvalidInput "profile already exists" when the folder holds a key store. Nothing is
// written before the server has accepted the account (a taken name is a 409 server error),
// and a failure before state.bin is in place leaves no profile folder, so that the command
// can run again. Once the profile is complete a failure of the login, the pin, the
// prekeys or the recovery kit is returned and the profile stays: the account exists on the
// server and only these files hold its keys. `options` exists for tests.
ClientResult<NewAccount> create_account(const NewAccountInputs& inputs,
                                        const TransportOptions& options = {});

}  // namespace vova::client

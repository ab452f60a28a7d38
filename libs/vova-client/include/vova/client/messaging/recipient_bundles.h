// The devices a message can reach now: for each account, its verified devices whose
// signed prekey of the suite checks out against their certificates.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vova/client/api/server_records.h"
#include "vova/client/identity/account_state.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/crypto/kem.h"
#include "vova/crypto/suite.h"

namespace vova::client {

// keys[i] is the verified prekey of addresses[i]; `skipped` counts the active devices,
// other than this one, that had no usable prekey.
struct RecipientBundles {
  std::vector<HybridKemPublicKey> keys;
  std::vector<DeviceAddress> addresses;
  uint64_t skipped = 0;
};

// Refreshes each account's identity and fetches its bundles, account after account. An
// account other than this one with no usable device fails the whole call; this account
// contributes what it has (a 404 for its own bundles is an empty list).
ClientResult<RecipientBundles> fetch_bundles(Client& client, std::span<const std::string> accounts,
                                             SuiteId suite);

// The usable devices of one verified account among the server's bundle rows, at `now`;
// the device named `own_device_id` (this device, or empty for another account) is passed
// over without being counted. Appends to `out`.
void collect_bundles(const AccountState& account, std::span<const DeviceBundle> rows,
                     SuiteId suite, std::string_view own_device_id, int64_t now,
                     RecipientBundles& out);

}  // namespace vova::client

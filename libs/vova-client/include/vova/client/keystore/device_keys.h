// This device's keys per suite: turning the seed texts of Secrets into keys, making the
// key material of a new device, listing and encoding the suites held, adding a channel
// key for a new epoch, the default suite, and the account identity key of manager devices.
#pragma once

#include <cstdint>
#include <vector>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/state/group.h"
#include "vova/client/keystore/secrets.h"
#include "vova/client/identity/suite_key_set.h"
#include "vova/crypto/kem.h"
#include "vova/crypto/sig.h"

namespace vova::client {

// This device's secret keys for one suite; both wipe their seeds when dropped.
struct SuiteKeys {
  HybridSigningKey signing;
  HybridKemSecretKey kem;
};

// The key material of a new device: Secrets holding suite 1 and, in suite_keys, suites 2
// and 3; the suite-1 keys; the public key sets of suites 2 and 3.
struct NewDeviceKeys {
  Secrets secrets;
  HybridSigningKey signing;
  HybridKemSecretKey kem;
  std::vector<SuiteKeySet> key_sets;
};

// A seed text that is not base64url gives Locked (the key store is treated as unreadable);
// seed bytes the suite refuses give Crypto with the key's own error.
ClientResult<HybridSigningKey> signing_key_from_seed_text(std::string_view seed_text, SuiteId suite);
ClientResult<HybridKemSecretKey> kem_secret_from_seed_text(std::string_view seed_text, SuiteId suite);
// The same key, taken from or kept in the secrets' KEM key cache, for the seeds that stay
// in the key store while the account is unlocked: device and channel keys, not one-time
// prekeys, whose secret must go when their entry does.
ClientResult<HybridKemSecretKey> held_kem_secret(const Secrets& secrets, std::string_view seed_text,
                                                 SuiteId suite);
ClientResult<HybridSigningKey> device_signing_key(const Secrets& secrets);
ClientResult<HybridKemSecretKey> device_kem_secret(const Secrets& secrets);
// Suite 1 from device_sig and device_kem; any other suite from the first suite_keys entry
// of that suite, else InvalidInput "this device has no {level} keys".
ClientResult<SuiteKeys> device_keys_for_suite(const Secrets& secrets, SuiteId suite);

// 1, then the suite of every suite_keys entry in 1..3, in stored order (repeats kept).
std::vector<SuiteId> held_suites(const Secrets& secrets);

// The encoded list of key sets of every held suite other than 1.
ClientResult<Bytes> own_key_sets(const Secrets& secrets);

ClientResult<NewDeviceKeys> generate_device_secrets();

// Raises the group's epoch first (saving the State is the caller's), adds a new channel
// key of that epoch to the secrets, drops the channel's keys beyond its latest
// kChannelEpochsKept epochs, rewrites keystore.json and returns the seed text. On a failure
// of the rewrite the new entry stays in memory and the dropped ones are put back.
ClientResult<SecretText> rotate_channel_key(Client& client, GroupMeta& group, SuiteId suite);

// InvalidInput "this device has no {level} keys" for a suite not held, changing nothing;
// otherwise sets the default suite and saves the State.
ClientResult<void> set_default_suite(Client& client, SuiteId suite);

// NotManager without an account identity key on this device.
ClientResult<HybridSigningKey> aik_signing_key(const Secrets& secrets);
// A stored suite of 0 means: suite 3 for a 160-byte seed, else suite 1.
ClientResult<HybridSigningKey> signing_key_from_seed(ByteView seed, uint16_t suite);

}  // namespace vova::client

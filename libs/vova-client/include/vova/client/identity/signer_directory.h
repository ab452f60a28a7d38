// The signer directory: which account and device own a signing-key fingerprint, built
// from verified account states, and the lookups envelope opening runs against it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "vova/client/identity/account_state.h"
#include "vova/crypto/hash.h"
#include "vova/crypto/sig.h"

namespace vova::client {

struct TrustedSigner {
  HybridVerifyingKey verifying_key;
  std::string account_id;
  std::string device_id;
};

using SignerDirectory = std::map<Digest48, TrustedSigner>;

// Every key set of the devices taken: with `all_devices` every certificate of every state,
// otherwise only those neither revoked nor outside their window at `now`. A fingerprint
// that two different (account, device) pairs present belongs to neither: it is left out,
// so that no object is attributed to the wrong sender.
SignerDirectory trusted_signers(std::span<const AccountState> states, bool all_devices,
                                int64_t now);

// The signer lookup of envelope opening: a key for a fingerprint, or none.
using SignerLookup = std::function<std::optional<HybridVerifyingKey>(const Digest48&)>;

// Answers from the directory, which must outlive the lookup.
SignerLookup directory_lookup(const SignerDirectory& directory);

// Answers only for the fingerprint of `key`.
SignerLookup resolve_single_signer(HybridVerifyingKey key);

}  // namespace vova::client

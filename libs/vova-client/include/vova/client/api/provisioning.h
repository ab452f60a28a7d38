// Provisioning: what a manager device hands to a newly enrolled device of its account,
// sealed to that device alone: the contacts, the recovery backup key and, for a new
// manager device, the account identity key. The accepting side seals it; the new device
// opens it and installs it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/state/contact.h"
#include "vova/client/state/json_codec.h"
#include "vova/client/state/secret_text.h"
#include "vova/client/identity/signer_directory.h"
#include "vova/crypto/kem.h"
#include "vova/crypto/sig.h"

namespace vova::client {

// Written with to_secret_json, read with read_json_document<Provisioning>. It wipes the
// account identity key's seed text when dropped.
struct Provisioning {
  uint8_t v = 1;  // not looked at when received
  std::optional<SecretText> aik;  // the AIK seed text as the manager's Secrets hold it
  uint16_t aik_suite = 0;         // 0 when aik is absent
  std::map<std::string, Contact> contacts;
  std::optional<std::string> recovery_backup_pk;

  Provisioning() = default;
  Provisioning(const Provisioning&) = default;
  Provisioning(Provisioning&&) noexcept = default;
  Provisioning& operator=(const Provisioning&) = default;
  Provisioning& operator=(Provisioning&&) noexcept = default;
  ~Provisioning() {
    if (aik) wipe_text(*aik);
  }
  bool operator==(const Provisioning&) const = default;
};

// aik, aik_suite and recovery_backup_pk may be absent; the array form gives all five.
template <>
struct RecordSpec<Provisioning> {
  static constexpr std::string_view kName = "Provisioning";
  static constexpr size_t kArrayMinimum = 5;
  static constexpr auto kFields = std::tuple{
      required_field("v", &Provisioning::v),
      defaulted_field("aik", &Provisioning::aik),
      defaulted_field("aik_suite", &Provisioning::aik_suite),
      required_field("contacts", &Provisioning::contacts),
      defaulted_field("recovery_backup_pk", &Provisioning::recovery_backup_pk)};
};

// Version 1 with copies of the State's contacts and recovery backup key; with `manager`
// also this device's account identity key and its suite (none and 0 when this device
// holds no such key).
Provisioning make_provisioning(const State& state, const Secrets& secrets, bool manager);

// make_provisioning written out and sealed (kind Provisioning, 64 KiB chunks, signed by
// this device) to the new device's KEM key only.
ClientResult<Bytes> seal_provisioning(const Client& client, const HybridKemPublicKey& new_device_key,
                                      bool manager);

// Opens a provisioning envelope sealed to this device and installs it:
// - `signers` vouches for the envelope's signer; it must answer only for the active
//   devices of the verified own identity other than this one;
// - `account_identity_key` is the account identity key of that verified identity, which a
//   provisioned account identity key must equal.
// Envelope failures come back as Envelope errors; another content kind as InvalidInput
// "provisioning kind"; a plaintext that is not a Provisioning as InvalidInput
// "provisioning". A carried key that is not base64url fails with "aik", one that is no key
// with its Crypto error, another key with "provisioned AIK does not match identity";
// a matching key is stored with its suite and the key store rewritten. Then the State's
// contacts and recovery backup key are replaced (saving the State is the caller's).
// Every failure leaves Secrets and State as they were, in memory and on disk.
ClientResult<void> apply_provisioning(Client& client, ByteView envelope,
                                      const HybridVerifyingKey& account_identity_key,
                                      const SignerLookup& signers);

}  // namespace vova::client

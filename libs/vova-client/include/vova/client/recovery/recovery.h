// The recovery secret and what is derived from it: the 56-character recovery code the user
// writes down, the key that proves the code to the server, the key that seals the
// recovery kit, and the KEM key pair to which backups are sealed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "vova/client/keystore/client_error.h"
#include "vova/client/state/json_codec.h"
#include "vova/client/state/secret_text.h"
#include "vova/crypto/bytes.h"
#include "vova/crypto/hash.h"
#include "vova/crypto/kem.h"
#include "vova/crypto/secure.h"

namespace vova::client {

using RecoverySecret = SecretArray<32>;

// 56 characters of the alphabet "0123456789ABCDEFGHJKMNPQRSTVWXYZ": 52 carry the secret
// (the last of them only its final bit), 4 a checksum; shown as 14 groups of 4 joined by
// "-" (69 characters).
inline constexpr size_t kRecoveryCodeLength = 56;

ClientResult<RecoverySecret> new_recovery_secret();

SecretText format_recovery_code(const RecoverySecret& secret);

// Keeps only ASCII letters and digits, in upper case, and reads I and L as 1 and O as 0.
SecretText normalize_recovery_code(std::string_view text);

// InvalidInput "recovery key must be 56 characters", "invalid character" or "recovery
// key checksum mismatch (typo?)".
ClientResult<RecoverySecret> parse_recovery_code(std::string_view text);

ClientResult<DerivedKey> recovery_auth_key(const RecoverySecret& secret);

// The recovery kit: the account identity key and the account it belongs to. It wipes its
// texts and numbers when dropped.
struct Kit {
  uint8_t v = 1;
  SecretText account_id;
  SecretText username;
  SecretText aik;           // base64url signing seed of the account identity key
  uint16_t aik_suite = 0;   // 0: the suite follows from the seed's length

  Kit() = default;
  Kit(const Kit&) = default;
  Kit(Kit&&) noexcept = default;
  Kit& operator=(const Kit&) = default;
  Kit& operator=(Kit&&) noexcept = default;
  ~Kit() { wipe(); }
  void wipe();
  bool operator==(const Kit&) const = default;
};

template <>
struct RecordSpec<Kit> {
  static constexpr std::string_view kName = "Kit";
  static constexpr size_t kArrayMinimum = 4;
  static constexpr auto kFields = std::tuple{required_field("v", &Kit::v),
                                             required_field("account_id", &Kit::account_id),
                                             required_field("username", &Kit::username),
                                             required_field("aik", &Kit::aik),
                                             defaulted_field("aik_suite", &Kit::aik_suite)};
};

// nonce | AES-256-GCM of the kit's compact JSON | tag.
ClientResult<Bytes> seal_kit(const RecoverySecret& secret, const Kit& kit);
// InvalidInput "recovery key does not match this account" when it does not open, "kit
// format" when the opened text is not a Kit.
ClientResult<Kit> open_kit(const RecoverySecret& secret, ByteView sealed);

// The same secret and suite always give the same key pair.
ClientResult<HybridKemSecretKey> backup_kem_keypair(const RecoverySecret& secret, SuiteId suite);

}  // namespace vova::client

/*
 * Derives keys from a recovery secret under fixed, distinct labels: one for server authentication
 * and one for encrypting the kit. The kit is sealed as JSON under the key-encryption key, with a
 * fixed associated-data label binding the ciphertext to that use.
 */
#include "vova/client/recovery/recovery.h"
#include "vova/crypto/aead.h"

namespace vova::client {
namespace {

constexpr std::string_view kAuthLabel = "vova/v1/recovery/auth";
constexpr std::string_view kRecoveryKekLabel = "vova/v1/recovery/kek";
constexpr std::string_view kKitAd = "vova/v1/recovery/kit";

}  // namespace

// Clears each secret text field and zeroes the numbers, so the kit carries nothing after use.
void Kit::wipe() {
  v = 0;
  wipe_text(account_id);
  wipe_text(username);
  wipe_text(aik);
  aik_suite = 0;
}

ClientResult<DerivedKey> recovery_auth_key(const RecoverySecret& secret) {
  // Uses a different label from the kit key, so the authentication key reveals nothing about the
  // key that opens the kit.
  auto key = derive_key(secret.span(), kAuthLabel, {});
  if (!key) return std::unexpected(key.error());
  return std::move(*key);
}

ClientResult<Bytes> seal_kit(const RecoverySecret& secret, const Kit& kit) {
  const SecretText json = to_secret_json(kit);
  auto kek = derive_key(secret.span(), kRecoveryKekLabel, {});
  if (!kek) return std::unexpected(kek.error());
  auto sealed = aead_seal(kek->span(), as_bytes(kKitAd), as_bytes(json));
  if (!sealed) return std::unexpected(sealed.error());
  return std::move(*sealed);
}

ClientResult<Kit> open_kit(const RecoverySecret& secret, ByteView sealed) {
  auto kek = derive_key(secret.span(), kRecoveryKekLabel, {});
  if (!kek) return std::unexpected(kek.error());
  auto json = aead_open(kek->span(), as_bytes(kKitAd), sealed);
  // Any failure to open maps to one message, whether the secret is wrong or the data is truncated
  // or altered.
  if (!json) return std::unexpected(ClientError::invalid_input("recovery key does not match this account"));
  auto kit = read_json_document<Kit>(
      std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
  // Decrypted text that does not read as a Kit is reported separately, as "kit format".
  if (!kit) return std::unexpected(ClientError::invalid_input("kit format"));
  return std::move(*kit);
}

}  // namespace vova::client

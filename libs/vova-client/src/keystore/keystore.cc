/*
 * Creates, opens and rewrites a passphrase-protected key store file. A random 32-byte data master
 * key (DMK) is sealed with AEAD under a key stretched from the passphrase by Argon2id over a
 * random salt and then passed through derive_key with a fixed label; the secrets, written as JSON,
 * are sealed under the DMK with different associated data. make_keystore only builds the unlocked
 * store in memory, while create_keystore and write_keystore seal and write it. open_keystore runs
 * the same steps backwards with the salt and cost read from the file, and reports most failures
 * after the version check as locked, so a wrong passphrase and a damaged field look alike.
 */
#include "vova/client/keystore/keystore.h"

#include "vova/client/common/base64.h"
#include "vova/client/common/read_file.h"
#include "vova/client/keystore/write_atomic.h"
#include "vova/crypto/aead.h"
#include "vova/crypto/hash.h"
#include "vova/crypto/random.h"

namespace vova::client {
namespace {

// The label and the two associated-data strings keep the uses apart: a sealed DMK cannot be opened
// as sealed secrets, or the reverse.
constexpr std::string_view kKekLabel = "vova/v1/keystore/kek";
constexpr std::string_view kDmkAd = "vova/v1/keystore/dmk";
constexpr std::string_view kSecretsAd = "vova/v1/keystore/secrets";

// The key that wraps the DMK. The Argon2id output and the KEK wipe themselves on every
// path out of here.
ClientResult<DerivedKey> key_encryption_key(std::string_view passphrase,
                                            std::span<const uint8_t, kArgon2SaltSize> salt,
                                            Argon2Params params) {
  auto stretched = argon2id_derive(as_bytes(passphrase), salt, params);
  if (!stretched) return std::unexpected(stretched.error());
  auto kek = derive_key(*stretched, kKekLabel, {});
  if (!kek) return std::unexpected(kek.error());
  return std::move(*kek);
}

// Checked before Argon2 runs, so a file cannot demand memory, passes or lanes above the limits;
// the array order is memory in KiB, passes, lanes.
bool within_bounds(const std::array<uint32_t, 3>& params) {
  return params[0] <= kMaxArgon2MemoryKib && params[1] <= kMaxArgon2Passes &&
         params[2] <= kMaxArgon2Lanes;
}

}  // namespace

KeystoreProtector passphrase_protector(std::string_view passphrase) {
  return PassphraseProtector{secret_text(passphrase), kDefaultArgon2Params};
}

ClientResult<UnlockedKeystore> make_keystore(const std::filesystem::path& path,
                                             const KeystoreProtector& protector, Secrets secrets) {
  // The DMK, the salt and the sealing of the DMK draw from the random source in that order, which
  // the random-failure test counts on.
  auto dmk = random_array<32>();
  if (!dmk) return std::unexpected(dmk.error());
  const auto* passphrase = std::get_if<PassphraseProtector>(&protector);
  // Only passphrase protection is built in, so any other protector is refused here before anything
  // is derived or written.
  if (!passphrase) return std::unexpected(ClientError::invalid_input("built without os-keychain support"));
  std::array<uint8_t, kArgon2SaltSize> salt;
  if (auto r = fill_random(salt); !r) return std::unexpected(r.error());

  auto kek = key_encryption_key(passphrase->passphrase, salt, passphrase->params);
  if (!kek) return std::unexpected(kek.error());
  auto wrapped = aead_seal(kek->span(), as_bytes(kDmkAd), dmk->span());
  if (!wrapped) return std::unexpected(wrapped.error());

  // The cost actually used is recorded in the file, and opening always re-derives with the
  // recorded values, not the caller's.
  const Argon2Params& p = passphrase->params;
  UnlockedKeystore keystore{
      .path = path,
      .file = KeystoreFile{.version = kKeystoreVersion,
                           .protector = std::string(kPassphraseProtector),
                           .salt = base64url_encode(salt),
                           .params = std::array<uint32_t, 3>{p.m_kib, p.t, p.p},
                           .wrapped_dmk = base64url_encode(*wrapped),
                           .keychain_account = std::nullopt,
                           .secrets = {}},
      .secrets = std::move(secrets),
      .dmk = *dmk,
  };
  // The file's secrets field stays empty until write_keystore seals the secrets into it.
  return keystore;
}

ClientResult<UnlockedKeystore> create_keystore(const std::filesystem::path& path,
                                               const KeystoreProtector& protector,
                                               Secrets secrets) {
  auto keystore = make_keystore(path, protector, std::move(secrets));
  // On failure nothing has been written yet.
  if (!keystore) return keystore;
  if (auto written = write_keystore(*keystore); !written) return std::unexpected(written.error());
  return keystore;
}

ClientResult<UnlockedKeystore> open_keystore(const std::filesystem::path& path,
                                             const KeystoreProtector& protector) {
  // A size-bounded read; a missing file gives the read error (Io), not locked.
  auto text = read_whole_file(path, kMaxKeystoreFileSize);
  if (!text) return std::unexpected(text.error());
  auto file = read_keystore_file(*text);
  // The reader's own text is dropped: it may quote the file.
  if (!file) return std::unexpected(ClientError::invalid_input("keystore format"));
  if (file->version != kKeystoreVersion) {
    return std::unexpected(ClientError::invalid_input("keystore version"));
  }
  // A file recorded for another protector, or a protector of another kind passed in, is locked
  // rather than malformed.
  if (file->protector != kPassphraseProtector) return std::unexpected(ClientError::locked());
  const auto* passphrase = std::get_if<PassphraseProtector>(&protector);
  if (!passphrase) return std::unexpected(ClientError::locked());

  std::optional<Bytes> salt;
  if (file->salt) salt = base64url_decode(*file->salt);
  // A missing or undecodable salt, a salt of the wrong decoded length and missing params all give
  // locked.
  if (!salt || salt->size() != kArgon2SaltSize || !file->params) {
    return std::unexpected(ClientError::locked());
  }
  const std::array<uint32_t, 3>& params = *file->params;
  if (!within_bounds(params)) return std::unexpected(ClientError::locked());

  // A refusal from Argon2 itself, such as for all-zero parameters that pass the bounds, is passed
  // on as a Crypto error rather than locked.
  auto kek = key_encryption_key(passphrase->passphrase,
                                std::span<const uint8_t, kArgon2SaltSize>(salt->data(), kArgon2SaltSize),
                                Argon2Params{params[0], params[1], params[2]});
  if (!kek) return std::unexpected(kek.error());

  std::optional<Bytes> wrapped;
  if (file->wrapped_dmk) wrapped = base64url_decode(*file->wrapped_dmk);
  if (!wrapped) return std::unexpected(ClientError::locked());
  auto opened_dmk = aead_open(kek->span(), as_bytes(kDmkAd), *wrapped);
  // An opened DMK of any length other than 32 cannot build a DataMasterKey, so it is treated like
  // a failed open.
  if (!opened_dmk || opened_dmk->size() != 32) return std::unexpected(ClientError::locked());
  DataMasterKey dmk(std::span<const uint8_t, 32>(opened_dmk->data(), 32));

  // secrets is a required field, so it is present here; an empty or short value fails decoding or
  // authentication and gives locked.
  auto sealed = base64url_decode(file->secrets);
  if (!sealed) return std::unexpected(ClientError::locked());
  // The opened JSON sits in wiping memory and is wiped whether or not it reads.
  auto json = aead_open(dmk.span(), as_bytes(kSecretsAd), *sealed);
  if (!json) return std::unexpected(ClientError::locked());
  // JSON that authenticates but does not read as a Secrets record still gives locked.
  auto secrets = read_secrets_json(
      std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
  if (!secrets) return std::unexpected(ClientError::locked());

  return UnlockedKeystore{.path = path,
                          .file = std::move(*file),
                          .secrets = std::move(*secrets),
                          .dmk = dmk};
}

ClientResult<std::string> seal_keystore_file(UnlockedKeystore& keystore) {
  // Each write seals afresh under the same DMK; salt, params and the wrapped DMK are reused as
  // read, so only the secrets field changes between rewrites.
  const SecretText json = write_secrets_json(keystore.secrets);
  auto sealed = aead_seal(keystore.dmk.span(), as_bytes(kSecretsAd), as_bytes(json));
  if (!sealed) return std::unexpected(sealed.error());
  keystore.file.secrets = base64url_encode(*sealed);
  std::string text = keystore_file_text(keystore.file);
  // A file that the next unlock would refuse is never written: the old one stays.
  if (text.size() > kMaxKeystoreFileSize) return std::unexpected(ClientError::invalid_input("key store too large"));
  return text;
}

ClientResult<void> write_keystore(UnlockedKeystore& keystore) {
  auto text = seal_keystore_file(keystore);
  if (!text) return std::unexpected(text.error());
  return write_atomic(keystore.path, as_bytes(*text));
}

}  // namespace vova::client

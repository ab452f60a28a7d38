// keystore.json: this device's Secrets sealed under a random data master key (DMK), which
// is stored wrapped under a key derived from the passphrase through Argon2id. Opening
// needs the passphrase once; rewriting after a change of the secrets needs only the DMK.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vova/client/keystore/client_error.h"
#include "vova/client/keystore/secrets.h"
#include "vova/crypto/argon2.h"
#include "vova/crypto/secure.h"

namespace vova::client {

inline constexpr uint8_t kKeystoreVersion = 1;
inline constexpr std::string_view kPassphraseProtector = "passphrase";
// A key store holds a few hundred KiB at most (suite-3 keys and prekey secrets); a larger
// file is refused before it is read.
inline constexpr uint64_t kMaxKeystoreFileSize = 4 << 20;

// Bounds on the Argon2id parameters that a key store file may ask for. A damaged or
// forged file could otherwise name up to 4 TiB of memory or 2^32 passes; opening refuses
// anything above these before Argon2id runs.
inline constexpr uint32_t kMaxArgon2MemoryKib = 1048576;
inline constexpr uint32_t kMaxArgon2Passes = 16;
inline constexpr uint32_t kMaxArgon2Lanes = 16;

// The fields of keystore.json as read or last written. It holds only sealed values, the
// salt and the parameters, so it is not wiped.
struct KeystoreFile {
  uint8_t version = kKeystoreVersion;
  std::string protector;
  std::optional<std::string> salt;                   // base64url of 16 bytes
  std::optional<std::array<uint32_t, 3>> params;     // Argon2id [m, t, p]
  std::optional<std::string> wrapped_dmk;            // base64url of the sealed DMK (60 bytes)
  std::optional<std::string> keychain_account;       // null in every file made here
  std::string secrets;                               // base64url of the sealed Secrets JSON
  bool operator==(const KeystoreFile&) const = default;
};

// The pretty-printed text of the file: two-space indent, one field per line, the
// parameters one per line, no line break after the closing brace.
std::string keystore_file_text(const KeystoreFile& file);
// Refuses anything that is not exactly one KeystoreFile record.
JsonResult<KeystoreFile> read_keystore_file(std::string_view text);

struct PassphraseProtector {
  SecretText passphrase;  // the UTF-8 bytes the user typed
  Argon2Params params;    // used when a key store is created; opening uses the file's
};

// A DMK held by the operating system's keychain; this client has no such store, and both
// creating and opening refuse it.
struct OsKeychainProtector {};

using KeystoreProtector = std::variant<PassphraseProtector, OsKeychainProtector>;

// A copy of the passphrase with the default parameters m = 65536 KiB, t = 3, p = 1.
KeystoreProtector passphrase_protector(std::string_view passphrase);

using DataMasterKey = SecretArray<32>;

// An opened key store. Dropping it wipes the DMK and the secrets.
struct UnlockedKeystore {
  std::filesystem::path path;
  KeystoreFile file;
  Secrets secrets;
  DataMasterKey dmk;
};

// Makes a key store for `secrets` that is to live at `path`, in memory only; nothing is
// written until write_keystore.
ClientResult<UnlockedKeystore> make_keystore(const std::filesystem::path& path,
                                             const KeystoreProtector& protector, Secrets secrets);

// Makes a key store for `secrets` and writes it to `path`, replacing any file there.
ClientResult<UnlockedKeystore> create_keystore(const std::filesystem::path& path,
                                               const KeystoreProtector& protector, Secrets secrets);

// Io when the file cannot be read; InvalidInput "keystore format" or "keystore version"
// for a file that is not a key store of this version; Locked for every other refusal, a
// wrong passphrase and a damaged file alike; Crypto for parameters Argon2id refuses.
ClientResult<UnlockedKeystore> open_keystore(const std::filesystem::path& path,
                                             const KeystoreProtector& protector);

// Seals the current secrets afresh into the in-memory file and returns its text;
// InvalidInput "key store too large" when the text is above kMaxKeystoreFileSize.
ClientResult<std::string> seal_keystore_file(UnlockedKeystore& keystore);

// Seals the current secrets afresh and rewrites the file.
ClientResult<void> write_keystore(UnlockedKeystore& keystore);

}  // namespace vova::client

#include "vova/client/keystore/state_file.h"

#include <sys/stat.h>

#include "vova/client/common/read_file.h"
#include "vova/client/keystore/write_atomic.h"
#include "vova/client/state/json_codec.h"
#include "vova/crypto/aead.h"
#include "vova/crypto/hash.h"

namespace vova::client {
namespace {

constexpr std::string_view kStateKeyLabel = "vova/v1/state-key";
constexpr std::string_view kStateAd = "vova/v1/state";
// Room for what one save typically adds (a message or two) beyond the previous file.
constexpr size_t kSizeSlack = 64 * 1024;

// Derived afresh for every read and write and never stored; it wipes itself.
CryptoResult<DerivedKey> state_key(const UnlockedKeystore& keystore) {
  return derive_key(keystore.dmk.span(), kStateKeyLabel, {});
}

// The JSON grows by doubling otherwise: with a long history that is a chain of ever larger
// buffers, each copied, wiped and released, and past the allocator's mapping threshold each
// one is fresh memory to fault in. One buffer of about the right size is written once.
SecretText state_json(const State& state, size_t expected_size) {
  SecretText json;
  json.reserve(expected_size);
  JsonWriter writer(json);
  Codec<State>::write(writer, state);
  return json;
}

// The file being replaced is the best guess at the next one's size: a save adds little.
size_t previous_json_size(const std::filesystem::path& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size <= kAeadOverhead || size > kMaxStateFileSize) return 0;
  return static_cast<size_t>(size - kAeadOverhead) + kSizeSlack;
}

}  // namespace

AccountFilePaths account_file_paths(const std::filesystem::path& account_dir) {
  return {account_dir / "keystore.json", account_dir / "state.bin"};
}

bool account_exists(const std::filesystem::path& account_dir) {
  struct stat info;
  return ::stat(account_file_paths(account_dir).keystore.c_str(), &info) == 0;
}

ClientResult<std::filesystem::path> profile_dir_from(const char* xdg_data_home, const char* home) {
  std::filesystem::path data;
  // A relative XDG_DATA_HOME is invalid and is ignored, as the base directory rules ask.
  if (xdg_data_home && std::filesystem::path(xdg_data_home).is_absolute()) {
    data = xdg_data_home;
  } else if (home && *home) {
    data = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::unexpected(ClientError::invalid_input("profile folder"));
  }
  return data / kApplicationIdentifier / "profile";
}

ClientResult<std::filesystem::path> profile_dir() {
  return profile_dir_from(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

ClientResult<State> load_state(const std::filesystem::path& path, const UnlockedKeystore& keystore) {
  auto sealed = read_whole_file(path, kMaxStateFileSize);
  if (!sealed) return std::unexpected(sealed.error());
  auto key = state_key(keystore);
  if (!key) return std::unexpected(key.error());
  auto json = aead_open(key->span(), as_bytes(kStateAd), as_bytes(*sealed));
  if (!json) return std::unexpected(ClientError::locked());
  auto state = read_state_document(
      std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
  if (!state) return std::unexpected(ClientError::invalid_input("state: " + state.error().to_string()));
  return std::move(*state);
}

ClientResult<Bytes> seal_state(const State& state, const UnlockedKeystore& keystore,
                               size_t expected_json_size) {
  auto key = state_key(keystore);
  if (!key) return std::unexpected(key.error());
  const SecretText json = state_json(state, expected_json_size);
  auto sealed = aead_seal(key->span(), as_bytes(kStateAd), as_bytes(json));
  if (!sealed) return std::unexpected(sealed.error());
  // A file that the next unlock would refuse is never written: the old one stays.
  if (sealed->size() > kMaxStateFileSize) return std::unexpected(ClientError::invalid_input("state too large"));
  return std::move(*sealed);
}

ClientResult<void> store_state(const std::filesystem::path& path, const State& state,
                               const UnlockedKeystore& keystore) {
  auto sealed = seal_state(state, keystore, previous_json_size(path));
  if (!sealed) return std::unexpected(sealed.error());
  return write_atomic(path, *sealed);
}

}  // namespace vova::client

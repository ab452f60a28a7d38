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
// The JSON is sealed and written a piece of about this size at a time: a long history is
// tens of megabytes, and holding it whole, then its sealed copy, took fresh memory from
// the system for each on every save.
constexpr size_t kJsonPieceSize = 256 * 1024;

// Derived afresh for every read and write and never stored; it wipes itself.
CryptoResult<DerivedKey> state_key(const UnlockedKeystore& keystore) {
  return derive_key(keystore.dmk.span(), kStateKeyLabel, {});
}

// Seals each piece of the JSON as it comes and writes it to the file; the first failure
// is kept, and later pieces are dropped.
class SealingSink final : public JsonSink {
 public:
  SealingSink(AeadSealStream& sealer, CountingWriter& out) : sealer_(sealer), out_(out) {}

  void take(std::string_view piece) override {
    if (!result_) return;
    // A file that the next unlock would refuse is never written: the old one stays.
    if (piece.size() > kMaxStateFileSize - kAeadTagSize - out_.count()) {
      result_ = std::unexpected(ClientError::invalid_input("state too large"));
      return;
    }
    sealed_.resize(piece.size());
    if (auto r = sealer_.update(as_bytes(piece), sealed_); !r) {
      result_ = std::unexpected(r.error());
    } else if (auto w = out_.write_all(sealed_); !w) {
      result_ = std::unexpected(w.error());
    }
  }

  const ClientResult<void>& result() const { return result_; }

 private:
  AeadSealStream& sealer_;
  CountingWriter& out_;
  Bytes sealed_;  // ciphertext only, reused from piece to piece
  ClientResult<void> result_;
};

// nonce || sealed JSON || tag, the bytes seal_state gives, written piece by piece.
ClientResult<void> write_sealed_state(CountingWriter& out, const State& state, AeadKey key) {
  auto sealer = AeadSealStream::begin(key, as_bytes(kStateAd));
  if (!sealer) return std::unexpected(sealer.error());
  if (auto r = out.write_all(sealer->nonce()); !r) return std::unexpected(r.error());
  SealingSink sink(*sealer, out);
  SecretText piece;
  piece.reserve(kJsonPieceSize * 2);
  JsonWriter writer(piece, sink, kJsonPieceSize);
  Codec<State>::write(writer, state);
  writer.flush();
  if (!sink.result()) return sink.result();
  auto tag = sealer->finish();
  if (!tag) return std::unexpected(tag.error());
  if (auto r = out.write_all(*tag); !r) return std::unexpected(r.error());
  return {};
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

ClientResult<Bytes> seal_state(const State& state, const UnlockedKeystore& keystore) {
  auto key = state_key(keystore);
  if (!key) return std::unexpected(key.error());
  const SecretText json = write_state_document(state);
  auto sealed = aead_seal(key->span(), as_bytes(kStateAd), as_bytes(json));
  if (!sealed) return std::unexpected(sealed.error());
  // A file that the next unlock would refuse is never written: the old one stays.
  if (sealed->size() > kMaxStateFileSize) return std::unexpected(ClientError::invalid_input("state too large"));
  return std::move(*sealed);
}

ClientResult<void> store_state(const std::filesystem::path& path, const State& state,
                               const UnlockedKeystore& keystore) {
  auto key = state_key(keystore);
  if (!key) return std::unexpected(key.error());
  return write_atomic_streamed(path, [&](CountingWriter& out) {
    return write_sealed_state(out, state, key->span());
  });
}

}  // namespace vova::client

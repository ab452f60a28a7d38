// Fixtures of the key store tests: a private scratch folder, small Argon2id parameters and
// a Secrets record with one entry of every kind.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/keystore/keystore.h"
#include "vova/client/keystore/state_file.h"

namespace vova::client::testing {

// The folder lies inside a private folder of its own, which goes with it: a test that uses
// it as a profile folder leaves the profile's lock file beside it, in that private folder.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vova-keystore-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    path_ = root_ / "scratch";
    std::filesystem::create_directory(path_);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path path_;
};

// The smallest parameters Argon2id accepts: tests that are not about the cost stay fast.
inline constexpr Argon2Params kFastArgon2{8, 1, 1};

inline KeystoreProtector fast_protector(std::string_view passphrase) {
  return PassphraseProtector{secret_text(passphrase), kFastArgon2};
}

inline Secrets sample_secrets() {
  Secrets s;
  s.device_sig = secret_text("c2lnbmluZw");
  s.device_kem = secret_text("a2Vt");
  s.old_device_kem.push_back(secret_text("b2xk"));
  s.aik = secret_text("YWlr");
  s.aik_suite = 3;
  s.suite_keys.emplace_back(2, secret_text("c2ln"), secret_text("a2Vt"));
  s.channel_keys.emplace_back(secret_text("00112233445566778899aabbccddeeff"), 4, 2, secret_text("c2VlZA"));
  s.prekeys["ab"] = PrekeySecret(kSignedPrekey, 3, 9, secret_text("cHJla2V5"), 1700000000);
  return s;
}

// One device's keys, made once per test program: generating suite-3 keys is slow.
inline const NewDeviceKeys& device() {
  static const NewDeviceKeys keys = *generate_device_secrets();
  return keys;
}

// An account folder holding a key store for `secrets` and a state file; the opened client.
inline Client make_client(const std::filesystem::path& dir, const Secrets& secrets, const State& state = {}) {
  auto keystore = create_keystore(account_file_paths(dir).keystore, fast_protector("pw"), secrets);
  (void)store_state(account_file_paths(dir).state, state, *keystore);
  return std::move(*open_account(dir, fast_protector("pw")));
}

}  // namespace vova::client::testing

// A profile with a passphrase-locked key store at the program's own Argon2id cost, and a
// command run through the dispatcher as the window runs it: what the unlock benchmarks share.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "vova/client/keystore/device_keys.h"
#include "vova/client/keystore/keystore.h"
#include "vova/client/keystore/state_file.h"
#include "vova/crypto/argon2.h"
#include "vova/desktop/desktop_commands.h"
#include "vova/desktop/dispatcher.h"

namespace vova::bench {

inline constexpr char kPassphrase[] = "correct horse battery staple";

// A profile as create_account leaves it: a key store at the program's Argon2id cost with
// a new device's secrets, and a state file.
class Profile {
 public:
  Profile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vova-bench-XXXXXX").string();
    dir_ = std::filesystem::path(::mkdtemp(pattern.data())) / "profile";
    auto keys = client::generate_device_secrets();
    auto paths = client::account_file_paths(dir_);
    auto keystore = client::create_keystore(
        paths.keystore, client::passphrase_protector(kPassphrase), std::move(keys->secrets));
    client::State state;
    state.server = "https://server.test";
    state.username = "alice";
    (void)client::store_state(paths.state, state, *keystore);
  }
  ~Profile() { std::filesystem::remove_all(dir_.parent_path()); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

inline desktop::CommandResult run(desktop::AppState& app, std::string cmd, desktop::Json args) {
  std::promise<desktop::CommandResult> done;
  auto reply = done.get_future();
  desktop::dispatch_command(app, std::move(cmd), std::move(args),
                            [&done](auto result) { done.set_value(std::move(result)); });
  return reply.get();
}

struct UnlockTimes {
  double argon2id_ms = 0;
  double unlock_ms = 0;
};

// Derives a key once on its own, then runs the whole unlock command (Argon2id, opening the
// key store and the state, building the reply) right after, so both meet the same load.
inline std::optional<UnlockTimes> time_unlock(desktop::AppState& app) {
  using Clock = std::chrono::steady_clock;
  const uint8_t salt[kArgon2SaltSize] = {};
  const auto start = Clock::now();
  auto key = argon2id_derive(as_bytes(kPassphrase), salt, kDefaultArgon2Params);
  const auto derived = Clock::now();
  auto unlocked = run(app, "unlock", {{"passphrase", kPassphrase}});
  const auto done = Clock::now();
  if (!key || !unlocked) return std::nullopt;
  return UnlockTimes{std::chrono::duration<double, std::milli>(derived - start).count(),
                     std::chrono::duration<double, std::milli>(done - derived).count()};
}

}  // namespace vova::bench

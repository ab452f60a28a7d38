// The account folder and state.bin: the whole State as compact JSON, sealed under a key
// derived from the key store's data master key. The file is the AEAD output alone (nonce,
// ciphertext, tag), 28 bytes longer than the JSON.
#pragma once

#include <filesystem>
#include <string_view>

#include "vova/client/keystore/client_error.h"
#include "vova/client/keystore/keystore.h"
#include "vova/client/state/state.h"

namespace vova::client {

inline constexpr std::string_view kApplicationIdentifier = "com.vozero.desktop";
// The largest state.bin that is read or written: far above any real history (message
// texts only; files live elsewhere), yet a damaged or foreign file cannot exhaust memory.
inline constexpr uint64_t kMaxStateFileSize = uint64_t{1} << 30;

struct AccountFilePaths {
  std::filesystem::path keystore;  // keystore.json
  std::filesystem::path state;     // state.bin
};

AccountFilePaths account_file_paths(const std::filesystem::path& account_dir);

// True when the folder holds a file named keystore.json; state.bin is not consulted.
bool account_exists(const std::filesystem::path& account_dir);

// The profile folder: $XDG_DATA_HOME (when set to an absolute path), else
// $HOME/.local/share, followed by the application identifier and "profile". It is not
// created here; the first file written into it creates it with mode 0700.
// InvalidInput "profile folder" when neither variable gives a folder.
ClientResult<std::filesystem::path> profile_dir();
ClientResult<std::filesystem::path> profile_dir_from(const char* xdg_data_home, const char* home);

// Io when the file cannot be read; Locked when it does not open under the state key;
// InvalidInput "state: {reader's text}" when the opened text is not a State.
ClientResult<State> load_state(const std::filesystem::path& path, const UnlockedKeystore& keystore);

// Seals the state with a fresh nonce: the bytes of state.bin. InvalidInput "state too
// large" above kMaxStateFileSize.
ClientResult<Bytes> seal_state(const State& state, const UnlockedKeystore& keystore);

// Seals the state with a fresh nonce and replaces the file; a failure leaves the old file.
// The file's bytes are those of seal_state, sealed and written a piece at a time, so a
// long history is never held whole (nor its sealed copy) while it is saved.
ClientResult<void> store_state(const std::filesystem::path& path, const State& state,
                               const UnlockedKeystore& keystore);

}  // namespace vova::client

// Re-keying one downloaded cloud vault blob for a new set of recipient devices: a blob
// whose signer is still active is only readdressed (same envelope id, body and signature);
// any other is decrypted on a worker thread into the in-process pipe and sealed again from
// it by this device, so its plaintext never reaches the disk.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vova/client/identity/signer_directory.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/crypto/kem.h"

namespace vova::client {

// Starts the re-encryption worker. A system that refuses the thread gives an error instead
// of ending the process.
using WorkerStarter = std::function<ClientResult<std::jthread>(std::move_only_function<void()>)>;
ClientResult<std::jthread> start_worker_thread(std::move_only_function<void()> work);

// Re-keys the envelope at `input` into `output` (created or truncated) for `recipients`.
// The envelope's id must be `expected_id` (lower-case hex), it must open with an own key,
// and it must verify in full against `signers` before anything is written. Its signer
// decides the way: one in `active` keeps the envelope and gets nothing back; any other
// gets a new envelope signed by this device, with the old metadata under this account
// and device, and its new id (lower-case hex) back. On failure `output` may hold a partial
// envelope that the caller must not use.
ClientResult<std::optional<std::string>> rekey_vault_blob(
    const Client& client, const std::filesystem::path& input, const std::filesystem::path& output,
    std::string_view expected_id, const SignerDirectory& signers, const SignerDirectory& active,
    const std::vector<HybridKemPublicKey>& recipients,
    const WorkerStarter& start_worker = start_worker_thread);

}  // namespace vova::client

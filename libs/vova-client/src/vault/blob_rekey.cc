#include "vova/client/vault/blob_rekey.h"

#include <memory>
#include <system_error>
#include <utility>

#include "identity/hex_text.h"
#include "vova/client/keystore/client_checks.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/envelope/file_io.h"
#include "vova/envelope/header.h"
#include "vova/envelope/open.h"
#include "vova/envelope/pipe.h"
#include "vova/envelope/rewrap.h"
#include "vova/envelope/seal.h"

namespace vova::client {
namespace {

// What the worker owns: it shares nothing with the sealing side but the pipe.
struct WorkerInputs {
  std::filesystem::path input;
  HybridKemSecretKey key;
  AcceptedSuites accepted;
  SignerDirectory signers;
};

// Opens the old envelope into the pipe. The writer is dropped when the open returns, on
// every path, so the sealing side always sees the end of its input.
ClientResult<void> run_reencrypt_worker(const WorkerInputs& in, ChannelWriter writer) {
  auto source = FileReader::open(in.input);
  if (!source) return std::unexpected(source.error());
  auto opened = open_envelope(std::move(*source), std::move(writer), in.key, in.accepted,
                              directory_lookup(in.signers));
  if (!opened) return std::unexpected(opened.error());
  return {};
}

ClientResult<EnvelopeHeader> read_file_header(const Client& client, const std::filesystem::path& path) {
  auto reader = FileReader::open(path);
  if (!reader) return std::unexpected(reader.error());
  return read_header(*reader, client.accepted_suites());
}

ClientResult<void> rewrap_file(const Client& client, const std::filesystem::path& input,
                               const std::filesystem::path& output, const HybridKemSecretKey& key,
                               const std::vector<HybridKemPublicKey>& recipients) {
  auto source = FileReader::open(input);
  if (!source) return std::unexpected(source.error());
  auto sink = FileWriter::create(output);
  if (!sink) return std::unexpected(sink.error());
  auto rewrapped = rewrap_envelope(std::move(*source), *sink, key, client.accepted_suites(), recipients);
  if (!rewrapped) return std::unexpected(rewrapped.error());
  return {};
}

// The verified old envelope decrypted on the worker and sealed here, chunk by chunk, with
// the old chunk size and suite.
ClientResult<std::string> reencrypt_file(const Client& client, const std::filesystem::path& input,
                                         const std::filesystem::path& output,
                                         const HybridKemSecretKey& key, const OpenedEnvelope& old,
                                         const SignerDirectory& signers,
                                         const std::vector<HybridKemPublicKey>& recipients,
                                         const WorkerStarter& start_worker) {
  // Everything that can fail on this side is settled before the worker starts.
  auto keys = device_keys_for_suite(client.secrets(), old.header.suite);
  if (!keys) return std::unexpected(keys.error());
  auto worker_key = HybridKemSecretKey::from_bytes(key.suite(), key.to_bytes());
  if (!worker_key) return std::unexpected(worker_key.error());
  auto sink = FileWriter::create(output);
  if (!sink) return std::unexpected(sink.error());
  EnvelopeMetadata metadata = old.metadata;
  metadata.sender_account = client.state().account_id;
  metadata.sender_device = client.state().device_id;
  const SealParams params{.recipients = recipients,
                          .signer = keys->signing,
                          .metadata = std::move(metadata),
                          .chunk_size = old.header.chunk_size,
                          .suite = old.header.suite};

  auto [writer, reader] = byte_pipe();
  auto outcome = std::make_shared<ClientResult<void>>(
      std::unexpected(ClientError::invalid_input("re-encrypt worker")));
  auto worker = start_worker(
      [in = WorkerInputs{input, std::move(*worker_key), client.accepted_suites(), signers},
       writer = std::move(writer), outcome]() mutable {
        // Nothing may escape the thread: a failure of any kind is the worker's result.
        try {
          *outcome = run_reencrypt_worker(in, std::move(writer));
        } catch (...) {
          *outcome = std::unexpected(ClientError::invalid_input("re-encrypt worker"));
        }
      });
  if (!worker) return std::unexpected(worker.error());
  // The seal takes the reader over and drops it when it returns, so a worker still writing
  // after a failed seal gets "pipe closed" and ends; the join waits for at most one chunk.
  auto sealed = seal_envelope(params, std::move(reader), *sink);
  worker->join();
  if (!sealed) return std::unexpected(sealed.error());
  // The seal saw a normal end of input even if the open failed: only the worker's own
  // result says whether the plaintext was authentic.
  if (!*outcome) return std::unexpected(outcome->error());
  return lower_hex(sealed->envelope_id);
}

}  // namespace

ClientResult<std::jthread> start_worker_thread(std::move_only_function<void()> work) {
  try {
    return std::jthread(std::move(work));
  } catch (const std::system_error& error) {
    return std::unexpected(ClientError(error.code()));
  }
}

ClientResult<std::optional<std::string>> rekey_vault_blob(
    const Client& client, const std::filesystem::path& input, const std::filesystem::path& output,
    std::string_view expected_id, const SignerDirectory& signers, const SignerDirectory& active,
    const std::vector<HybridKemPublicKey>& recipients, const WorkerStarter& start_worker) {
  auto header = read_file_header(client, input);
  if (!header) return std::unexpected(header.error());
  if (lower_hex(header->prefix.envelope_id) != expected_id) {
    return std::unexpected(ClientError::invalid_input("vault content does not match its metadata"));
  }
  auto key = own_kem_key_for(client, header->recipient_fingerprints());
  if (!key) return std::unexpected(key.error());
  // Every chunk and the signature are checked before anything is written: a blob that
  // fails here is never readdressed or sealed again.
  auto source = FileReader::open(input);
  if (!source) return std::unexpected(source.error());
  auto verified = verify_envelope(std::move(*source), key->key, client.accepted_suites(),
                                  directory_lookup(signers));
  if (!verified) return std::unexpected(verified.error());

  if (active.contains(verified->signer_fingerprint)) {
    if (auto rewrapped = rewrap_file(client, input, output, key->key, recipients); !rewrapped) {
      return std::unexpected(rewrapped.error());
    }
    return std::nullopt;
  }
  auto reencrypted = reencrypt_file(client, input, output, key->key, *verified, signers, recipients,
                                    start_worker);
  if (!reencrypted) return std::unexpected(reencrypted.error());
  return std::move(*reencrypted);
}

}  // namespace vova::client

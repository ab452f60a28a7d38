/*
 * Decrypts a sealed envelope into a destination file by way of a temporary file beside it, and
 * reads an envelope's recipient list from its header. The path overload opens the input and hands
 * the reader to the ByteSource overload. That overload streams the plaintext into the temporary
 * and commits it only after open_envelope succeeds, so the destination changes only on success.
 */
#include "vova/client/vault/decrypt_to_file.h"

#include <system_error>

#include "vova/envelope/file_io.h"
#include "vova/envelope/temp_file.h"

namespace vova::client {

ClientResult<std::vector<Digest48>> envelope_recipients(const Client& client,
                                                        const std::filesystem::path& path) {
  auto reader = FileReader::open(path);
  if (!reader) return std::unexpected(reader.error());
  // The recipients come from the header alone, checked against the client's accepted suites; no
  // key or signer is needed to list them.
  auto header = read_envelope_header(*reader, client.accepted_suites());
  if (!header) return std::unexpected(header.error());
  return header->recipient_fingerprints();
}

ClientResult<OpenedEnvelope> decrypt_to_file(const Client& client, const std::filesystem::path& input,
                                             const std::filesystem::path& output,
                                             const HybridKemSecretKey& key,
                                             const SignerResolver& resolver) {
  auto source = FileReader::open(input);
  if (!source) return std::unexpected(source.error());
  return decrypt_to_file(client, *source, output, key, resolver);
}

ClientResult<OpenedEnvelope> decrypt_to_file(const Client& client, ByteSource& input,
                                             const std::filesystem::path& output,
                                             const HybridKemSecretKey& key,
                                             const SignerResolver& resolver) {
  // The destination's folder must exist: a name that carries folders the user never chose
  // fails here instead of having them made.
  // The temporary removes itself on every early return below.
  auto temporary = TempFile::create_beside(output);
  if (!temporary) return std::unexpected(temporary.error());
  auto opened = open_envelope(input, temporary->writer(), key, client.accepted_suites(), resolver);
  if (!opened) return std::unexpected(opened.error());
  // The commit comes only after open_envelope has returned success, so a tampered or cut-off
  // envelope never replaces the destination. A failed commit is still reported, even though the
  // decryption succeeded.
  if (auto committed = temporary->commit(); !committed) return std::unexpected(committed.error());
  return std::move(*opened);
}

}  // namespace vova::client

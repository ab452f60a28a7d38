// Turning an envelope file back into a plain file without ever exposing a partial or
// unverified one under the destination's name.
#pragma once

#include <filesystem>
#include <vector>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/crypto/kem.h"
#include "vova/envelope/open.h"

namespace vova::client {

// The recipient fingerprints of the envelope file at `path`, from its header alone (Io
// when the file cannot be read, Envelope for a header the client does not accept).
ClientResult<std::vector<Digest48>> envelope_recipients(const Client& client,
                                                        const std::filesystem::path& path);

// Opens the envelope at `input` with `key` and the client's accepted suites, accepting only
// signers `resolver` vouches for. The plaintext goes to a new file (".tmp" + 6 letters or
// digits, mode 0600) beside `output` (the current folder when it names none; a missing
// folder is an Io failure, never made) that replaces `output` only once the whole envelope has verified. On
// any failure `output` is as it was and the temporary is gone. Io for the file system,
// Envelope for whatever the envelope check refuses.
ClientResult<OpenedEnvelope> decrypt_to_file(const Client& client, const std::filesystem::path& input,
                                             const std::filesystem::path& output,
                                             const HybridKemSecretKey& key,
                                             const SignerResolver& resolver);

// The same for an envelope read from `input` as it comes.
ClientResult<OpenedEnvelope> decrypt_to_file(const Client& client, ByteSource& input,
                                             const std::filesystem::path& output,
                                             const HybridKemSecretKey& key,
                                             const SignerResolver& resolver);

}  // namespace vova::client

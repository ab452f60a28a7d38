// A cloud entry's content opened as it downloads: the envelope goes from the network through
// an in-process pipe into the opening on a worker thread, so that downloading and decrypting
// overlap and the envelope is never put on disk. The destination is written only once the
// whole download has arrived and the envelope verified.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/identity/signer_directory.h"
#include "vova/client/vault/cloud_meta.h"

namespace vova::client {

// Downloads the blob and decrypts its envelope to `destination`, after checking that it is
// the envelope `meta` names and finding this device's key in its header; `signers` vouch for
// the signer. A failed download is reported as that failure (the opening then met a cut-off
// envelope); an opening that fails while the download still runs ends the download and is
// the failure. Returns the plaintext bytes written.
ClientResult<uint64_t> download_and_open(Client& client, const std::string& blob_id,
                                         const std::filesystem::path& destination, const CloudMeta& meta,
                                         const SignerLookup& signers);

}  // namespace vova::client

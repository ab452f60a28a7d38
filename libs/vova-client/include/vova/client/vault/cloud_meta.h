// The sealed metadata of a cloud vault entry: opening it with this device's keys and
// checking who signed it.
#pragma once

#include <string_view>

#include "vova/client/identity/signer_directory.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/state/vault.h"
#include "vova/crypto/hash.h"

namespace vova::client {

struct OpenedCloudMeta {
  CloudMeta meta;
  Digest48 signer{};
};

// Decodes the base64url envelope (InvalidInput "meta"), opens it with the own key its
// header names and accepts it only from a signer `signers` vouches for (Envelope errors,
// NotRecipient when it was not sealed to this device). Content of another kind than vault
// metadata is InvalidInput "vault metadata kind"; a plaintext that is no CloudMeta
// InvalidInput "vault metadata".
ClientResult<OpenedCloudMeta> open_cloud_meta(const Client& client, std::string_view enc_meta,
                                              const SignerLookup& signers);

}  // namespace vova::client

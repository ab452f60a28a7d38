/*
 * Turns a cloud vault entry's base64url "enc_meta" text into its CloudMeta and the fingerprint of
 * the device that signed it. The envelope header is read first, so that this device's KEM key can
 * be picked from its recipient fingerprints. The envelope is then opened and verified with the
 * caller's signer lookup. Its content kind must be vault metadata, and its plaintext must parse as
 * a CloudMeta.
 */
#include "vova/client/vault/cloud_meta.h"

#include "vova/client/common/base64.h"
#include "vova/client/keystore/client_checks.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/envelope/open.h"

namespace vova::client {

ClientResult<OpenedCloudMeta> open_cloud_meta(const Client& client, std::string_view enc_meta,
                                              const SignerLookup& signers) {
  auto envelope = base64url_decode(enc_meta);
  // Text that is not base64url fails as invalid input "meta", before any envelope parsing.
  if (!envelope) return std::unexpected(ClientError::invalid_input("meta"));
  auto header = read_header(*envelope, client.accepted_suites());
  if (!header) return std::unexpected(header.error());
  auto key = own_kem_key_for(client, header->recipient_fingerprints());
  if (!key) return std::unexpected(key.error());
  auto opened = open_envelope(*envelope, key->key, client.accepted_suites(), signers);
  if (!opened) return std::unexpected(opened.error());
  // A correctly sealed and signed envelope of any other content kind is still refused.
  if (opened->metadata.kind != ContentKind::VaultMeta) {
    return std::unexpected(ClientError::invalid_input("vault metadata kind"));
  }
  auto meta = read_json_document<CloudMeta>(
      std::string_view(reinterpret_cast<const char*>(opened->plaintext.data()), opened->plaintext.size()));
  if (!meta) return std::unexpected(ClientError::invalid_input("vault metadata"));
  return OpenedCloudMeta{std::move(*meta), opened->signer_fingerprint};
}

}  // namespace vova::client

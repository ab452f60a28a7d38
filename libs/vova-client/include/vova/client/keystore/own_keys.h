// What this device seals and opens objects with: the KEM secret key that an envelope is
// addressed to, and sealing a small object to given recipients, signed by this device.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/crypto/hash.h"
#include "vova/crypto/kem.h"
#include "vova/envelope/metadata.h"
#include "vova/envelope/seal.h"

namespace vova::client {

struct OwnKemKey {
  HybridKemSecretKey key;
  // For a prekey: its entry in Secrets.prekeys (the lowercase hex fingerprint), so that a
  // consumed one-time prekey can be retired.
  std::optional<std::string> prekey_entry;
};

// Searches, in this order: the device key of every held suite, the prekeys named by the
// fingerprints, the channel keys, the earlier suite-1 device keys. A stored entry that
// does not decode ends the search with its error (Locked for a seed that is not
// base64url); no match gives the envelope error NotRecipient.
ClientResult<OwnKemKey> own_kem_key_for(const Client& client, const std::vector<Digest48>& recipients);

// What an object's metadata says beside its sender and time, and its chunk size.
struct ObjectSealing {
  ContentKind kind = ContentKind::Message;
  std::optional<std::string> name{};
  uint32_t chunk_size = kMessageChunkSize;
};

// Seals `plaintext` to the recipients in the suite of the first (suite 1 for none), signed
// with this device's key of that suite, with metadata from this account and device,
// stamped with the current time. The first form gives only the kind and uses 64 KiB chunks.
ClientResult<Bytes> seal_object(const Client& client, ContentKind kind,
                                const std::vector<HybridKemPublicKey>& recipients, ByteView plaintext);
ClientResult<Bytes> seal_object(const Client& client, const ObjectSealing& sealing,
                                const std::vector<HybridKemPublicKey>& recipients, ByteView plaintext);

}  // namespace vova::client

// Opens arbitrary bytes as an envelope addressed to a fixed key and signed by a fixed
// signer (metadata, chunks, signature block), and rewraps them to the same key. Opening
// in memory and from a one-byte-at-a-time source must agree, and an envelope that opens
// must still open to the same plaintext after rewrapping.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "fuzz_keys.h"
#include "one_byte_source.h"
#include "vova/envelope/open.h"
#include "vova/envelope/rewrap.h"

namespace {

std::optional<vova::HybridVerifyingKey> fixed_signer(const vova::Digest48& fingerprint) {
  vova::HybridVerifyingKey key = vova::fuzz::signer_key().verifying_key();
  if (key.fingerprint() != fingerprint) return std::nullopt;
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vova::ByteView input(data, size);
  const vova::HybridKemSecretKey& key = vova::fuzz::recipient_key();
  const vova::AcceptedSuites accepted{vova::kSuiteBase};

  auto opened = vova::open_envelope(input, key, accepted, fixed_signer);
  vova::Bytes streamed;
  vova::VectorSink sink(streamed);
  vova::fuzz::OneByteSource trickle(input);
  auto opened_slowly = vova::open_envelope(trickle, sink, key, accepted, fixed_signer);
  if (opened.has_value() != opened_slowly.has_value()) std::abort();

  vova::Bytes rewrapped;
  const std::vector<vova::HybridKemPublicKey> recipients{key.public_key()};
  auto moved = vova::rewrap_envelope(input, rewrapped, key, accepted, recipients);
  if (!opened || !moved) return 0;
  if (!std::ranges::equal(opened->plaintext, streamed)) std::abort();
  auto reopened = vova::open_envelope(rewrapped, key, accepted, fixed_signer);
  if (!reopened || reopened->plaintext != opened->plaintext) std::abort();
  return 0;
}

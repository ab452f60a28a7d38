/*
 * Narrows a signer directory to the keys of one device, or to the keys of every other device; the
 * directory is held by reference, so it must outlive the lookups.
 */
#include "vova/client/identity/signer_filters.h"

namespace vova::client {
namespace {

SignerLookup filtered(const SignerDirectory& directory, std::string device_id, bool same_device) {
  return [&directory, device_id = std::move(device_id),
          same_device](const Digest48& fingerprint) -> std::optional<HybridVerifyingKey> {
    auto it = directory.find(fingerprint);
    // A hit whose device match differs from same_device is refused: with same_device false, the
    // named device's own keys resolve to nothing.
    if (it == directory.end() || (it->second.device_id == device_id) != same_device) {
      return std::nullopt;
    }
    return it->second.verifying_key;
  };
}

}  // namespace

SignerLookup signer_except_device(const SignerDirectory& directory, std::string device_id) {
  return filtered(directory, std::move(device_id), /*same_device=*/false);
}

SignerLookup signer_of_device(const SignerDirectory& directory, std::string device_id) {
  return filtered(directory, std::move(device_id), /*same_device=*/true);
}

}  // namespace vova::client

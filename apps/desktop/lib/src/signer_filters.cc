/*
 * Builds signer lookups over a signer directory that accept or reject a signer depending on
 * whether it belongs to a given device. Both public functions share filtered and differ only in
 * the same_device flag.
 */
#include "vova/desktop/signer_filters.h"

namespace vova::desktop {
namespace {

client::SignerLookup filtered(const client::SignerDirectory& directory, std::string device_id,
                              bool same_device) {
  // The directory is captured by reference, so it must outlive the returned lookup; the device id
  // is moved in and owned by the lookup.
  return [&directory, device_id = std::move(device_id),
          same_device](const Digest48& fingerprint) -> std::optional<HybridVerifyingKey> {
    auto it = directory.find(fingerprint);
    // An unknown fingerprint gives none, and so does a signer whose device match differs from
    // same_device.
    if (it == directory.end() || (it->second.device_id == device_id) != same_device) {
      return std::nullopt;
    }
    return it->second.verifying_key;
  };
}

}  // namespace

client::SignerLookup signer_except_device(const client::SignerDirectory& directory,
                                          std::string device_id) {
  // Accepts only signers whose device id differs from device_id.
  return filtered(directory, std::move(device_id), /*same_device=*/false);
}

client::SignerLookup signer_of_device(const client::SignerDirectory& directory,
                                      std::string device_id) {
  // Accepts only signers whose device id equals device_id.
  return filtered(directory, std::move(device_id), /*same_device=*/true);
}

}  // namespace vova::desktop

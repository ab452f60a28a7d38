// Signer lookups for the envelopes whose signer must be one given device (an attachment
// signed by the device that sent its message) or any trusted device but one (the
// provisioning a manager device sealed for this new device, never this device itself).
#pragma once

#include <string>

#include "vova/client/identity/signer_directory.h"

namespace vova::client {

// Each returns a fresh copy of the key of a fingerprint in `directory` whose device id
// differs from (or equals) `device_id`, byte for byte; otherwise nothing, which envelope
// opening treats as an unknown signer. `directory` must outlive the lookup.
SignerLookup signer_except_device(const SignerDirectory& directory, std::string device_id);
SignerLookup signer_of_device(const SignerDirectory& directory, std::string device_id);

}  // namespace vova::client

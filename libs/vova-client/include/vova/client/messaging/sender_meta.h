// The metadata block of every object this device seals for others.
#pragma once

#include "vova/client/keystore/client.h"
#include "vova/envelope/metadata.h"

namespace vova::client {

// This account and device as the sender, stamped now; no name, type or size.
EnvelopeMetadata sender_meta(const Client& client, ContentKind kind);

}  // namespace vova::client

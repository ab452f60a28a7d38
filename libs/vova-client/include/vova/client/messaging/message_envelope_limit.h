// The largest message a sender can post: a body at the sending limit, sealed at the suite
// and chunk size that make it longest, to as many devices as an envelope may name. The
// relay carries envelopes as unpadded base64url text.
#pragma once

#include <cstdint>

namespace vova::client {

// Bytes of the longest message envelope.
uint64_t longest_message_envelope();
// Characters of that envelope's base64url text: an inbox item's envelope above this is no
// message anyone sent, and is refused without being decoded.
uint64_t longest_message_envelope_text();

}  // namespace vova::client

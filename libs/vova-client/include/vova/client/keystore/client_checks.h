// The client error's form of lower-layer checks that feature code calls directly: a KEM
// public key whose suite follows from its length, the group record rules, and the
// envelope header reader.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "vova/client/keystore/client_error.h"
#include "vova/client/state/group.h"
#include "vova/crypto/bytes.h"
#include "vova/crypto/kem.h"
#include "vova/envelope/byte_io.h"
#include "vova/envelope/header.h"

namespace vova::client {

// 1216, 1600 or 30357 bytes give suites 1, 2 and 3; any other length InvalidInput
// "public key"; a key of such a length that does not parse, the key's Crypto error.
ClientResult<HybridKemPublicKey> parse_kem_public_key_by_length(ByteView bytes);

// InvalidInput "malformed group state" when the record breaks a group rule.
ClientResult<void> validate_group_meta(const GroupMeta& group);

// receive_group with its refusals as InvalidInput.
ClientResult<GroupReceipt> apply_received_group(std::map<std::string, GroupMeta>& groups,
                                                const GroupMeta& incoming, std::string_view sender,
                                                std::string_view own_account);

// The header of an envelope in a file (positioned at its start) or in memory; the
// envelope's error is carried unchanged.
ClientResult<EnvelopeHeader> read_header(ByteSource& source, const AcceptedSuites& accepted);
ClientResult<EnvelopeHeader> read_header(ByteView envelope, const AcceptedSuites& accepted);

}  // namespace vova::client

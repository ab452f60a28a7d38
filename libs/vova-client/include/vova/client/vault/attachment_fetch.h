// Fetching one attachment of a stored message into a plain file: download, open with the
// attachment key the message carried, and accept it only when the device that sent the
// message signed it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "vova/client/keystore/client.h"
#include "vova/client/state/message.h"

namespace vova::client {

// Downloads attachment `index` of `message` and writes its verified plaintext to
// `destination` (through a temporary beside it, so a failure leaves it as it was); the
// number of plaintext bytes written. The signer must be the message's sending device,
// found among every device of the sender's verified log, so an attachment still opens
// after that device was revoked or its certificate ran out. A sender whose identity
// changed or broke gives NeedsReverification; an envelope that holds no file gives
// InvalidInput "unexpected content kind" and leaves no destination file. The download is
// deleted on every path once it began.
ClientResult<uint64_t> fetch_attachment(Client& client, const StoredMessage& message,
                                        uint64_t index, const std::filesystem::path& destination);

}  // namespace vova::client

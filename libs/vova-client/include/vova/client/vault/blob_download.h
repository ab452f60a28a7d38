// Fetching one blob from the server into a local file, streamed to disk as it arrives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string_view>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/vault/blob_upload.h"
#include "vova/envelope/byte_io.h"

namespace vova::client {

// No limit on a download's size, for a blob whose size nobody announced.
inline constexpr uint64_t kAnySize = std::numeric_limits<uint64_t>::max();

// Asks the server where the blob lies. From addresses it hands out (http or https only,
// checked before anything is fetched) the destination is rewritten with their contents
// concatenated in order. Through the API an existing destination is continued from its
// length with a range request: a 206 reply is appended, any other 2xx reply holds the
// whole blob and replaces what was there. Returns the bytes the destination then holds.
// Nothing is checked about the bytes themselves (the envelope inside is) but their count:
// a blob that grows beyond `max_bytes` (the longest envelope of the size the message or
// metadata announced) stops with InvalidInput "the download is larger than its announced
// size" and its file removed. A reply naming more addresses than a blob of `max_bytes`
// cut into upload parts needs, and one more, is refused before any is fetched.
ClientResult<uint64_t> download_blob(Client& client, std::string_view blob_id,
                                     const std::filesystem::path& destination,
                                     const BlobProgress& progress = {},
                                     uint64_t max_bytes = kAnySize);

// The same bytes, from the start, into `sink` as they arrive (flushed at the end), for a
// caller that uses them at once rather than keeping them: no range request is made.
// Returns the bytes passed on.
ClientResult<uint64_t> download_blob_to(Client& client, std::string_view blob_id, ByteSink& sink,
                                        const BlobProgress& progress = {},
                                        uint64_t max_bytes = kAnySize);

}  // namespace vova::client

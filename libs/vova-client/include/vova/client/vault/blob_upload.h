// Storing a local file on the server as one blob, in fixed-size parts sent one after
// another, either through the API or to addresses the server hands out for each part.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/envelope/byte_io.h"

namespace vova::client {

inline constexpr uint64_t kBlobPartSize = 8388608;

// Told (bytes done, total bytes) after each part of an upload or each piece of a download.
using BlobProgress = std::function<void(uint64_t, uint64_t)>;

// Uploads `path` as a new blob (or continues the blob `resume`, sending only the parts the
// server lacks) and returns its id. The running upload is recorded in
// State.pending_uploads from the moment the blob exists until it is complete, so a failed
// upload leaves its entry. Each part is read into one reused buffer, hashed with SHA-384
// and sent; the completion proves the whole with the SHA-384 of the part digests. An
// upload address that is not http or https, or fewer addresses than parts, ends the upload
// before any part is sent.
ClientResult<std::string> upload_blob_parts(Client& client, std::optional<int64_t> expires_in,
                                            const std::filesystem::path& path,
                                            std::string_view purpose,
                                            const std::optional<std::string>& resume,
                                            const BlobProgress& progress);

// The bytes of a blob as upload_blob_source reads them: `size` bytes read in order from the
// start, part after part, from what `open` gives once the blob exists on the server. The
// bytes may still be being written while they are read (an envelope uploaded as it is
// sealed): `finished` is then asked, after the last part has been read and before the upload
// is completed, whether what was read is what was announced. `path` is the key of the
// running upload's record in State.pending_uploads.
struct BlobSource {
  std::filesystem::path path;
  uint64_t size = 0;
  std::function<ClientResult<std::unique_ptr<ByteSource>>()> open;
  std::function<ClientResult<void>()> finished;
};

// upload_blob_parts over any such source.
ClientResult<std::string> upload_blob_source(Client& client, std::optional<int64_t> expires_in,
                                             const BlobSource& source, std::string_view purpose,
                                             const std::optional<std::string>& resume,
                                             const BlobProgress& progress);

// The same without a lifetime.
ClientResult<std::string> upload_blob(Client& client, const std::filesystem::path& path,
                                      std::string_view purpose,
                                      const std::optional<std::string>& resume = std::nullopt,
                                      const BlobProgress& progress = {});

}  // namespace vova::client

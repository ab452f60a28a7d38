// A file sealed and uploaded at the same time: the envelope's length is known before sealing
// starts, so the blob is announced at once, and the sealing hands its bytes through an
// in-process pipe to the upload, which sends each part as soon as it is sealed. The envelope
// is never put on disk.
#pragma once

#include <string>
#include <string_view>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/vault/seal_file.h"

namespace vova::client {

struct SealedBlob {
  std::string blob_id;
  SealSummary sealed;
};

// Seals the prepared file while uploading the envelope as a blob for `purpose`; the running
// upload is recorded in State.pending_uploads under the file's path. A file whose size is no
// longer the one it had when the seal was prepared ends the upload before it is completed.
ClientResult<SealedBlob> seal_and_upload(Client& client, const FileSeal& seal, std::string_view purpose);

}  // namespace vova::client

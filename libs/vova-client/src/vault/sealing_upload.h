// A file sealed into a temporary envelope file and uploaded from it at the same time: the
// envelope's length is known before sealing starts, so the blob is announced at once and
// each part is sent as soon as the sealing has written it, instead of after the whole file
// has been sealed.
#pragma once

#include <filesystem>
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

// Seals the prepared file into `temp` while uploading `temp` as a blob for `purpose`; `temp`
// is deleted afterwards whatever the outcome. A file whose size is no longer the one it
// had when the seal was prepared ends the upload before it is completed.
ClientResult<SealedBlob> seal_and_upload(Client& client, const FileSeal& seal,
                                         const std::filesystem::path& temp, std::string_view purpose);

}  // namespace vova::client

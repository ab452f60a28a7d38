// The decrypted copies of files that the page opened for viewing: they live in the
// profile's tmp/view folder and are listed in the state's protected views.
#pragma once

#include <filesystem>

#include "vova/client/keystore/client.h"

namespace vova::desktop {

// The folder that holds them: tmp/view inside the account folder.
std::filesystem::path view_folder(const client::Client& client);

// Deletes every file in the view folder and empties the list, saving the state when the
// list held anything. Every file is tried; the first failure is returned.
client::ClientResult<void> clear_view_copies(client::Client& client);

}  // namespace vova::desktop

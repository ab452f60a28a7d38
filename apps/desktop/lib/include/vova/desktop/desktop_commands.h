// The inner commands of vova_desktop and vova_devbridge, registered in one place so that
// both programs serve the same set.
#pragma once

#include "vova/client/api/http_client.h"
#include "vova/crypto/argon2.h"
#include "vova/desktop/app_state.h"
#include "vova/desktop/open_with_shell.h"

namespace vova::desktop {

struct CommandOptions {
  // The connections of every account the commands open or create; tests add their CA.
  client::TransportOptions transport;
  // The cost of the key stores the commands create; tests lower it, programs never do.
  Argon2Params new_keystore_argon2 = kDefaultArgon2Params;
  // What opens a decrypted view copy; tests record the request instead.
  Launcher launch_file = process_launcher();
};

CommandSet desktop_commands(const CommandOptions& options = {});

}  // namespace vova::desktop

// The account summary that status, unlock, create_account and recover reply with under
// "account". Every member is always present; what cannot be derived reads as "".
#pragma once

#include "vova/client/keystore/client.h"
#include "vova/desktop/command_result.h"

namespace vova::desktop {

Json status_view(const client::Client& client);

}  // namespace vova::desktop

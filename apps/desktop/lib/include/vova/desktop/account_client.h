// What the command layer needs of an unlocked account. The key store's client is adapted
// to this interface; the account commands and the dispatcher see nothing else of it.
#pragma once

#include <expected>
#include <string>

#include "vova/desktop/command_result.h"

namespace vova::desktop {

class AccountClient {
 public:
  virtual ~AccountClient() = default;

  // The account summary that the status reply carries under "account".
  virtual Json status_view() const = 0;

  // Deletes the decrypted view copies of files and saves the state. Locking goes on
  // whatever this returns.
  virtual std::expected<void, std::string> clear_views() = 0;
};

}  // namespace vova::desktop

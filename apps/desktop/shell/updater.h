// The updater, set up with the feed endpoint and the release signer's key of the
// configuration. Fetching the feed, verifying a package and installing it are not built
// yet: both commands answer that plainly instead of pretending there is no update.
#pragma once

#include <string>

#include "vova/desktop/command_result.h"

namespace vova::desktop {

class Updater {
 public:
  Updater(std::string endpoint, std::string pubkey)
      : endpoint_(std::move(endpoint)), pubkey_(std::move(pubkey)) {}

  const std::string& endpoint() const { return endpoint_; }
  const std::string& pubkey() const { return pubkey_; }

  void check(ReplyFn reply) const;
  void download_and_install(ReplyFn reply) const;

 private:
  std::string endpoint_;
  std::string pubkey_;
};

}  // namespace vova::desktop

// The updater, set up with the feed endpoint and the release signer's key of the
// configuration. Its network and disk work runs on the thread pool; the check remembers
// the offered release, which a later download and install fetches, verifies and puts in
// place of the running executable.
// The endpoint is the configured server origin's "/updates/latest.json" and is read over
// https only: a local run's server (plain http on 127.0.0.1) is refused, so its check fails
// and the page shows its update notice instead. The tests reach the same feed over the TLS
// test server, trusting its CA.
#pragma once

#include <memory>
#include <string>

#include "vova/desktop/command_result.h"
#include "vova/desktop/update_client.h"

namespace vova::desktop {

class Updater {
 public:
  Updater(std::string endpoint, std::string pubkey);

  const std::string& endpoint() const { return settings_.endpoint; }
  const std::string& pubkey() const { return settings_.pubkey; }

  // Replies with the offered release for the page, or null when this version is current.
  void check(ReplyFn reply) const;
  // Replies null once the package is installed; progress messages come before the reply.
  void download_and_install(UpdateProgressFn progress, ReplyFn reply) const;

 private:
  struct Offered;

  UpdaterSettings settings_;
  std::shared_ptr<Offered> offered_;
};

}  // namespace vova::desktop

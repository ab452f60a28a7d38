// The updater's work without any window: reading the feed at the configured endpoint,
// downloading the offered package, checking its signature and installing it.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vova/client/api/http_client.h"
#include "vova/desktop/command_result.h"
#include "vova/desktop/update_feed.h"

namespace vova::desktop {

struct UpdaterSettings {
  std::string endpoint;  // the feed; https only, with a valid certificate for its host
  std::string pubkey;    // base64 of the release signer's minisign public key file
  std::string current_version;
  std::filesystem::path executable;  // what the package replaces
  client::TransportOptions transport;  // tests add their CA here
};

// The page's progress messages, in this order: {"event": "Started", "data":
// {"contentLength": n}}, then {"event": "Progress", "data": {"chunkLength": n}} for each
// chunk, then {"event": "Finished"}.
using UpdateProgressFn = std::function<void(const Json& message)>;

std::expected<std::optional<UpdateOffer>, std::string> check_for_update(
    const UpdaterSettings& settings);

// Nothing is written unless the whole package arrived and its signature verifies with the
// configured key.
std::expected<void, std::string> download_and_install(const UpdaterSettings& settings,
                                                      const UpdateOffer& offer,
                                                      const UpdateProgressFn& progress);

}  // namespace vova::desktop

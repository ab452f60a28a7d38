// The update feed: the JSON document at the updater's endpoint that names the newest
// release and where its package and signature are.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vova/desktop/command_result.h"

namespace vova::desktop {

// The package of this build: the program's executable for Linux on x86-64.
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

struct UpdateOffer {
  std::string version;
  std::string notes;     // empty when the feed has none
  std::string pub_date;  // empty when the feed has none
  std::string url;
  std::string signature;

  // What the page receives from the check.
  Json to_json(std::string_view current_version) const;
};

// None when the feed's release is not newer than `current_version` (never a downgrade);
// an error when the feed cannot be read or names no package for kUpdatePlatform.
std::expected<std::optional<UpdateOffer>, std::string> read_update_feed(
    std::string_view body, std::string_view current_version);

}  // namespace vova::desktop

#include "vova/desktop/app_config.h"

#include <vector>

#include "vova/desktop/content_policy.h"

namespace vova::desktop {

std::expected<AppConfig, std::string> build_app_config(std::span<const PageAsset> assets,
                                                       std::string_view server_origin,
                                                       std::string_view updater_pubkey) {
  if (!server_origin.starts_with("https://") || server_origin.ends_with("/")) {
    return std::unexpected("server origin must be an https origin without a path");
  }
  // A minisign public key file (comment line and key line) is 112 or 113 bytes, 152 base64
  // characters.
  if (updater_pubkey.size() != 152) return std::unexpected("updater key must be 152 characters");
  std::vector<std::string_view> digests;
  bool has_index = false;
  for (const PageAsset& a : assets) {
    if (!a.script_digest.empty()) digests.push_back(a.script_digest);
    has_index = has_index || a.path == "/index.html";
  }
  if (!has_index) return std::unexpected("the embedded page has no /index.html");

  AppConfig config;
  config.server_origin = server_origin;
  config.content_policy = shell_content_policy(server_origin, digests);
  config.updater_endpoint = std::string(server_origin) + "/updates/latest.json";
  config.updater_pubkey = updater_pubkey;
  return config;
}

}  // namespace vova::desktop

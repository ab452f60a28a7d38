/*
 * Checks and assembles the desktop shell's start-up settings: the server origin, the extra
 * certificate roots named by the environment, and the config built from the embedded page's
 * assets. The origin check comes first, both on its own and inside build_app_config, which also
 * checks the updater key length and requires an /index.html asset. The resulting content policy
 * lists every script digest the assets carry, and the updater endpoint hangs off the checked
 * origin.
 */
#include "vova/desktop/app_config.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "vova/desktop/content_policy.h"

namespace vova::desktop {
namespace {

// Five digits at most keeps the value below 100000, so the unsigned sum cannot overflow; for
// example "65536" parses but fails the range check, and "0" is refused too.
bool is_port(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return false;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + unsigned(c - '0');
  }
  return value > 0 && value < 65536;
}

// Only letters, digits, dots and hyphens pass, so a host holding '@', '/', '"' or any other sign
// is refused.
bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

}  // namespace

// Accepts exactly two shapes: plain-http loopback with a port, or https with a host and an
// optional port, with nothing after either.
bool is_server_origin(std::string_view origin) {
  constexpr std::string_view kLoopback = "http://127.0.0.1:";
  if (origin.starts_with(kLoopback)) return is_port(origin.substr(kLoopback.size()));
  constexpr std::string_view kHttps = "https://";
  if (!origin.starts_with(kHttps)) return false;
  std::string_view rest = origin.substr(kHttps.size());
  // Without a colon the whole rest is taken as the host, so a trailing "/" or a path fails the
  // host character check.
  const size_t colon = rest.find(':');
  std::string_view host = rest.substr(0, colon);
  if (host.empty() || !std::ranges::all_of(host, is_host_char)) return false;
  return colon == std::string_view::npos || is_port(rest.substr(colon + 1));
}

std::optional<std::string> server_origin_setting(
    const std::function<const char*(const char*)>& getenv) {
  const char* value = getenv(kServerOriginVariable.data());
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

std::expected<std::string, std::string> extra_roots_setting(
    const std::function<const char*(const char*)>& getenv) {
  const char* ca_file = getenv("VOVA_TEST_CA_FILE");
  // An unset variable means no extra roots and gives an empty text, not an error.
  if (ca_file == nullptr) return std::string();
  std::ifstream in(ca_file, std::ios::binary);
  std::ostringstream pem;
  pem << in.rdbuf();
  // A file that is named but missing or empty is an error, so the caller stops instead of quietly
  // using only the built-in roots.
  if (!in || pem.str().empty()) return std::unexpected(std::string("cannot read VOVA_TEST_CA_FILE ") + ca_file);
  return pem.str();
}

std::expected<AppConfig, std::string> build_app_config(std::span<const PageAsset> assets,
                                                       std::string_view server_origin,
                                                       std::string_view updater_pubkey) {
  if (!is_server_origin(server_origin)) {
    return std::unexpected("server origin must be an https origin without a path, or "
                           "http://127.0.0.1:PORT");
  }
  // A minisign public key file (comment line and key line) is 112 or 113 bytes, 152 base64
  // characters.
  if (updater_pubkey.size() != 152) return std::unexpected("updater key must be 152 characters");
  // The digests are views into the assets, used only while the policy is built in this call.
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

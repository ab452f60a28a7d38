// The application's configuration, compiled into the executable: identity, the window,
// the page's policy and the updater's settings.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vova/desktop/page_assets.h"

namespace vova::desktop {

inline constexpr std::string_view kProductName = "Vozero";
inline constexpr std::string_view kAppVersion = "0.1.4";
inline constexpr std::string_view kAppIdentifier = "com.vozero.desktop";
// The maker's name in the program's desktop entry.
inline constexpr std::string_view kCompanyName = "vozero";

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr int kWindowWidth = 1180;
inline constexpr int kWindowHeight = 780;
inline constexpr int kWindowMinWidth = 760;
inline constexpr int kWindowMinHeight = 560;

// The page is served from vova://app/; the scheme is secure, so the page is a secure
// context (WebRTC, Web Crypto).
inline constexpr std::string_view kAppScheme = "vova";
inline constexpr std::string_view kAppHost = "app";

struct AppConfig {
  std::string server_origin;     // the one remote origin the page and the updater use
  std::string content_policy;    // the shell's policy for every HTML document
  std::string updater_endpoint;  // the update feed
  std::string updater_pubkey;    // base64 of the release signer's minisign public key file
};

// The environment variable that points a run at another server, such as a local one.
inline constexpr std::string_view kServerOriginVariable = "VOVA_SERVER_ORIGIN";

// An https origin (host and optional port, no path), or plain http on 127.0.0.1 with a
// port: a server on this machine, which the API client also accepts without TLS.
bool is_server_origin(std::string_view origin);

// The server origin set for this run, read through `getenv`; none when the variable is
// unset or empty. It is not checked here: build_app_config refuses a bad one.
std::optional<std::string> server_origin_setting(
    const std::function<const char*(const char*)>& getenv);

// VOVA_TEST_CA_FILE, read through `getenv`, names a PEM file of certificates trusted beside
// the built-in roots, so that a run can reach a local test server with its own CA. Returns
// the file's text, empty when the variable is unset, or an error when the file is unreadable
// or empty (a run that asked for a CA must not go on without it).
std::expected<std::string, std::string> extra_roots_setting(
    const std::function<const char*(const char*)>& getenv);

// Checks the compiled-in settings and derives the policy from the page's script digests.
std::expected<AppConfig, std::string> build_app_config(std::span<const PageAsset> assets,
                                                       std::string_view server_origin,
                                                       std::string_view updater_pubkey);

}  // namespace vova::desktop

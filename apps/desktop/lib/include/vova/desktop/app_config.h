// The application's configuration, compiled into the executable: identity, the window,
// the page's policy and the updater's settings.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "vova/desktop/page_assets.h"

namespace vova::desktop {

inline constexpr std::string_view kProductName = "Vozero";
inline constexpr std::string_view kAppVersion = "0.1.4";
inline constexpr std::string_view kAppIdentifier = "com.vozero.desktop";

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

// Checks the compiled-in settings and derives the policy from the page's script digests.
std::expected<AppConfig, std::string> build_app_config(std::span<const PageAsset> assets,
                                                       std::string_view server_origin,
                                                       std::string_view updater_pubkey);

}  // namespace vova::desktop

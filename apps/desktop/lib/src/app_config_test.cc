/*
 * Tests the start-up settings: building the config from assets, origin and updater key, the origin
 * rule case by case, and reading the origin and extra CA file from a fake environment. They also
 * test the policy meta tag inserted into a page and the profile folder chosen from XDG_DATA_HOME
 * and HOME. Each environment test passes a lambda in place of getenv, so nothing depends on the
 * real process environment.
 */
#include "vova/desktop/app_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vova/desktop/content_policy.h"
#include "vova/desktop/profile.h"

namespace vova::desktop {
namespace {

// Only the length is checked, so any 152 characters do as the updater key.
const std::string kKey(152, 'A');

TEST(AppConfig, PolicyCarriesScriptDigestsAndServerOrigin) {
  // The last member of each asset is its script digest; the index page carries none, so only the
  // two scripts reach script-src.
  std::vector<PageAsset> assets = {{"/index.html", {}, 0, ""},
                                   {"/assets/a.js", {}, 0, "'sha256-A'"},
                                   {"/assets/b.js", {}, 0, "'sha256-B'"}};
  auto config = build_app_config(assets, "https://example.test", kKey);
  ASSERT_TRUE(config) << config.error();
  // Digests appear in asset order after 'self', and connect-src ends with the server origin.
  EXPECT_EQ(config->content_policy,
            "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; worker-src 'self'; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data:; media-src 'self' "
            "mediastream: blob:; connect-src 'self' https://example.test");
  EXPECT_EQ(config->updater_endpoint, "https://example.test/updates/latest.json");
}

TEST(AppConfig, RefusesBadSettings) {
  std::vector<PageAsset> assets = {{"/index.html", {}, 0, ""}};
  // Each case fails a different check: a non-loopback http origin, a trailing slash, a short key,
  // and no /index.html asset.
  EXPECT_FALSE(build_app_config(assets, "http://example.test", kKey));
  EXPECT_FALSE(build_app_config(assets, "https://example.test/", kKey));
  EXPECT_FALSE(build_app_config(assets, "https://example.test", "short"));
  EXPECT_FALSE(build_app_config({}, "https://example.test", kKey));
}

TEST(AppConfig, ServerOrigins) {
  struct Case {
    const char* origin;
    bool ok;
  } cases[] = {
      {"https://example.test", true},
      {"https://example.test:8443", true},
      {"http://127.0.0.1:8443", true},
      {"http://127.0.0.1:65535", true},
      {"http://127.0.0.1", false},
      {"http://127.0.0.1:", false},
      {"http://127.0.0.1:0", false},
      {"http://127.0.0.1:65536", false},
      {"http://127.0.0.1:80/", false},
      {"http://127.0.0.1:80@evil.test", false},
      {"http://localhost:8443", false},
      {"http://example.test:8443", false},
      {"https://", false},
      {"https://example.test/", false},
      {"https://example.test:", false},
      {"https://example.test:x", false},
      {"https://user@example.test", false},
      {"https://ex\"ample.test", false},
  };
  // Running both the predicate and the full build over every case shows that build_app_config
  // refuses exactly the origins is_server_origin refuses.
  std::vector<PageAsset> assets = {{"/index.html", {}, 0, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_server_origin(c.origin), c.ok) << c.origin;
    EXPECT_EQ(bool(build_app_config(assets, c.origin, kKey)), c.ok) << c.origin;
  }
}

TEST(AppConfig, ServerOriginSettingFromTheEnvironment) {
  auto setting = [](const char* value) {
    // The fake environment answers only the origin variable, so any other name reads as unset.
    return server_origin_setting([&](const char* name) -> const char* {
      return std::string_view(name) == "VOVA_SERVER_ORIGIN" ? value : nullptr;
    });
  };
  EXPECT_EQ(setting(nullptr), std::nullopt);
  // An empty value counts as unset, just like a missing one.
  EXPECT_EQ(setting(""), std::nullopt);
  EXPECT_EQ(setting("http://127.0.0.1:8443"), "http://127.0.0.1:8443");
}

// A run that names a CA file it cannot read must stop, not fall back to the built-in roots.
TEST(AppConfig, ExtraRootsFromTheEnvironment) {
  // The process id keeps concurrent test runs from sharing the folder.
  const auto dir = std::filesystem::temp_directory_path() / ("vova-roots-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The text need not be a valid certificate; the setting returns the file's bytes unchanged.
  std::ofstream(dir / "ca.pem") << "-----BEGIN CERTIFICATE-----\n";
  std::ofstream(dir / "empty.pem");
  auto setting = [](const std::filesystem::path& file) {
    const std::string text = file.string();
    return extra_roots_setting([&](const char* name) -> const char* {
      // An empty path stands for an unset variable.
      return std::string_view(name) == "VOVA_TEST_CA_FILE" && !text.empty() ? text.c_str() : nullptr;
    });
  };
  EXPECT_EQ(setting({}), std::string());
  EXPECT_EQ(setting(dir / "ca.pem"), "-----BEGIN CERTIFICATE-----\n");
  // An empty file and a missing file both give the same "cannot read" error.
  for (const char* bad : {"empty.pem", "missing.pem"}) {
    auto roots = setting(dir / bad);
    ASSERT_FALSE(roots) << bad;
    EXPECT_TRUE(roots.error().starts_with("cannot read VOVA_TEST_CA_FILE ")) << roots.error();
  }
  std::filesystem::remove_all(dir);
}

TEST(ContentPolicy, MetaGoesFirstIntoTheHead) {
  // The tag goes right after the opening head tag, keeping its attributes, and quotes in the
  // policy become &quot;; a page without a head gets the tag in front.
  EXPECT_EQ(with_policy_meta("<html><head lang=x><title>t</title></head></html>", "a \"b\""),
            "<html><head lang=x><meta http-equiv=\"Content-Security-Policy\" "
            "content=\"a &quot;b&quot;\"><title>t</title></head></html>");
  EXPECT_EQ(with_policy_meta("<p>x</p>", "p"),
            "<meta http-equiv=\"Content-Security-Policy\" content=\"p\"><p>x</p>");
}

// XDG_DATA_HOME is used only when it is absolute and non-empty; otherwise HOME/.local/share is
// used, and without a usable HOME the error is "app data dir".
TEST(Profile, DataFolderFromTheEnvironment) {
  struct Case {
    const char* xdg;
    const char* home;
    // A null expectation means the lookup must fail.
    const char* want;  // null: no folder
  } cases[] = {
      {"/data", "/home/u", "/data/com.vozero.desktop/profile"},
      {nullptr, "/home/u", "/home/u/.local/share/com.vozero.desktop/profile"},
      {"relative/dir", "/home/u", "/home/u/.local/share/com.vozero.desktop/profile"},
      {"", "/home/u", "/home/u/.local/share/com.vozero.desktop/profile"},
      {nullptr, nullptr, nullptr},
      {"relative", "", nullptr},
  };
  for (const Case& c : cases) {
    auto r = profile_dir_from_environment([&](const char* name) -> const char* {
      return std::string_view(name) == "XDG_DATA_HOME" ? c.xdg : std::string_view(name) == "HOME" ? c.home : nullptr;
    });
    if (c.want == nullptr) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "app data dir");
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->string(), c.want);
    }
  }
}

}  // namespace
}  // namespace vova::desktop

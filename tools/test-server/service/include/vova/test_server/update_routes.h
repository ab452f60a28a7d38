// The update files a server offers: "/version.json" with the page's newest build,
// "/updates/latest.json" with the feed, and the package it names under "/updates/".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vova/test_server/test_server.h"

namespace vova::test_server {

struct UpdateRelease {
  std::string version;    // the feed's "version"
  std::string build;      // "/version.json"'s "build"
  std::string notes;
  std::string package;    // the program's executable
  std::string signature;  // the package's minisign signature file
  // The origins of the pages that may read "/version.json" from another origin; the
  // engine hides the reply from every other page.
  std::vector<std::string> page_origins;
};

// The package is served at "/updates/vova_desktop-<version>" for "linux-x86_64"; the feed's
// address for it uses the server's own origin. "/version.json" names a listed page origin
// back to it, so that page may read the reply, and no other.
void add_update_routes(TestServer& server, std::shared_ptr<const UpdateRelease> release);

// Without a release, "/version.json" answers 404, readable by the same pages, so that a
// page asking at every start sees "none" rather than a cross-origin failure.
void add_no_release_routes(TestServer& server, std::vector<std::string> page_origins);

}  // namespace vova::test_server

/*
 * Registers the test server's update routes from one shared release: "/version.json" gives the
 * build, a feed gives the version, the package's address and its signature, and a third route
 * serves the package bytes. Each handler holds its own copy of the release pointer, so the release
 * lives as long as the routes. Without a release, only "/version.json" is served, and it answers
 * 404. Both forms go through answer_page_origin, so a listed page of another origin can read
 * either the build or the refusal.
 */
#include "vova/test_server/update_routes.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace vova::test_server {
namespace {

// "/version.json" is read by pages of other origins: a listed one is named back to it.
void answer_page_origin(const httplib::Request& req, httplib::Response& res,
                        const std::vector<std::string>& page_origins) {
  // no-store makes each poll reach the server, so a page sees a new build as soon as one is
  // offered.
  res.set_header("Cache-Control", "no-store");
  const std::string origin = req.get_header_value("Origin");
  if (std::ranges::find(page_origins, origin) != page_origins.end()) {
    res.set_header("Access-Control-Allow-Origin", origin);
  }
  // Caches must not hand one page's answer to another.
  if (!page_origins.empty()) res.set_header("Vary", "Origin");
}

}  // namespace

void add_update_routes(TestServer& server, std::shared_ptr<const UpdateRelease> release) {
  const std::string package_path = "/updates/vova_desktop-" + release->version;
  // The handler uses the release's build field, not its version; main sets both to the same text.
  server.route("GET", "/version.json", [release](const httplib::Request& req, httplib::Response& res) {
    answer_page_origin(req, res, release->page_origins);
    res.set_content(nlohmann::json{{"build", release->build}}.dump(), "application/json");
  });
  // The route pattern is a regular expression, so the dot is escaped. The handler captures the
  // server by reference, so the server must outlive its routes. Its origin is read at each
  // request.
  server.route("GET", "/updates/latest\\.json",
               [release, package_path, &server](const httplib::Request&, httplib::Response& res) {
                 nlohmann::json platform = {{"url", server.origin() + package_path},
                                            {"signature", release->signature}};
                 nlohmann::json feed = {{"version", release->version},
                                        {"notes", release->notes},
                                        {"platforms", {{"linux-x86_64", platform}}}};
                 res.set_content(feed.dump(), "application/json");
               });
  // The version is text of the server's own choosing, but dots in it are still literal.
  std::string pattern;
  // Escaping turns "/updates/vova_desktop-1.0+b2" into "/updates/vova_desktop-1\.0\+b2", which
  // matches only the literal path.
  for (char c : package_path) {
    if (c == '.' || c == '+') pattern += '\\';
    pattern += c;
  }
  server.route("GET", pattern, [release](const httplib::Request&, httplib::Response& res) {
    res.set_content(release->package, "application/octet-stream");
  });
}

// A listed page still gets its origin echoed back, so it can read the 404 rather than seeing a
// blocked response.
void add_no_release_routes(TestServer& server, std::vector<std::string> page_origins) {
  server.route("GET", "/version.json",
               [origins = std::move(page_origins)](const httplib::Request& req, httplib::Response& res) {
                 answer_page_origin(req, res, origins);
                 reply_error(res, 404, "no release offered");
               });
}

}  // namespace vova::test_server

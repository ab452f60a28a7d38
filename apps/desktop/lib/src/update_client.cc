/*
 * Checks an update feed and installs a signed package over the program. Both paths fetch over
 * HTTPS only through fetch. check_for_update reads the feed against the current version.
 * download_and_install parses the public key, downloads the package and verifies its minisign
 * signature over the whole body; only then does it install the package while reporting progress
 * events.
 */
#include "vova/desktop/update_client.h"

#include "vova/desktop/minisign.h"
#include "vova/desktop/package_install.h"

namespace vova::desktop {
namespace {

// The reply's body when it is a 2xx answer to a GET over https.
std::expected<std::string, std::string> fetch(const UpdaterSettings& settings,
                                              const std::string& url, std::string_view what) {
  // Every error is prefixed with what was being fetched, for example "cannot fetch the update
  // feed: server answered 404".
  auto failed = [what](const std::string& text) {
    return std::unexpected("cannot fetch the " + std::string(what) + ": " + text);
  };
  // The tests expect an http URL to be refused here, before any request reaches a plain server.
  auto http = client::HttpClient::create(client::AcceptedSchemes::kHttpsOnly, settings.transport);
  if (!http) return failed(http.error().message());
  client::HttpRequest request;
  request.url = url;
  auto reply = http->send(request);
  if (!reply) return failed(reply.error().message());
  // Only 200 to 299 counts as success; any other status fails with its number.
  if (reply->status < 200 || reply->status > 299) {
    return failed("server answered " + std::to_string(reply->status));
  }
  return std::move(reply->body);
}

}  // namespace

std::expected<std::optional<UpdateOffer>, std::string> check_for_update(
    const UpdaterSettings& settings) {
  auto body = fetch(settings, settings.endpoint, "update feed");
  if (!body) return std::unexpected(body.error());
  return read_update_feed(*body, settings.current_version);
}

std::expected<void, std::string> download_and_install(const UpdaterSettings& settings,
                                                      const UpdateOffer& offer,
                                                      const UpdateProgressFn& progress) {
  // The key is parsed before downloading, so a bad key costs no network request.
  auto key = parse_minisign_public_key(settings.pubkey);
  if (!key) return std::unexpected(key.error());
  auto package = fetch(settings, offer.url, "update package");
  if (!package) return std::unexpected(package.error());
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(package->data()),
                                       package->size());
  // Verification comes before the first progress event and before installing, so a refused package
  // writes nothing and reports no progress.
  if (auto verified = verify_minisign(*key, offer.signature, bytes); !verified) {
    return std::unexpected("update refused: " + verified.error());
  }
  progress(Json{{"event", "Started"}, {"data", {{"contentLength", bytes.size()}}}});
  // A Progress event is sent for each chunk length install_package reports; Finished only follows
  // a successful install.
  auto installed = install_package(settings.executable, bytes, [&](size_t chunk_length) {
    progress(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk_length}}}});
  });
  if (!installed) return std::unexpected(installed.error());
  progress(Json{{"event", "Finished"}});
  return {};
}

}  // namespace vova::desktop

// The ICE servers a logged-in device hands to its peer connection. The test service runs
// no relay, so it names a STUN server on the loopback address; the list has the shape
// that the page passes on to the browser unchanged.
#include "service_state.h"

namespace vova::test_server {

void add_calls_routes(ServiceState& state) {
  state.server.route("GET", "/api/v1/calls/ice", [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    if (state.authorized_account(req, res) == nullptr) return;
    reply_json(res, 200, {{"ice_servers", nlohmann::json::array({{{"urls", {"stun:127.0.0.1:3478"}}}})}});
  });
}

}  // namespace vova::test_server

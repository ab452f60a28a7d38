// Identity logs: anyone logged in reads an account's log; a device appends to its own
// account's log, and the server keeps the entries only if the whole log still verifies.
#include "service_state.h"

namespace vova::test_server {

void add_identity_log_routes(ServiceState& state) {
  state.server.route("GET", R"(/api/v1/accounts/([^/]+)/identity-log)",
                     [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    if (state.authorized_account(req, res) == nullptr) return;
    auto found = state.accounts.find(req.matches[1].str());
    if (found == state.accounts.end()) return reply_error(res, 404, "account not found");
    reply_json(res, 200, {{"entries", base64url_texts(found->second.log)}});
  });

  state.server.route("POST", "/api/v1/identity-log", [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = state.authorized_account(req, res);
    if (account == nullptr) return;
    auto body = json_body(req, res);
    if (!body) return;
    append_posted_entries(state, *account, *body, res);
  });
}

}  // namespace vova::test_server

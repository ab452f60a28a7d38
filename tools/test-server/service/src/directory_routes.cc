// The account directory: anyone logged in looks an account up by its user name, as the
// account registered it.
#include "service_state.h"

namespace vova::test_server {

void add_directory_routes(ServiceState& state) {
  state.server.route("GET", R"(/api/v1/directory/([^/]+))", [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    if (state.authorized_account(req, res) == nullptr) return;
    const std::string username = req.matches[1].str();
    for (const auto& [id, account] : state.accounts) {
      if (username_key(account.username) != username_key(username)) continue;
      auto answered = state.directory_ids.find(username);
      const std::string& account_id =
          answered == state.directory_ids.end() ? id : answered->second;
      return reply_json(res, 200, {{"account_id", account_id}, {"username", username}});
    }
    reply_error(res, 404, "user not found");
  });
}

}  // namespace vova::test_server

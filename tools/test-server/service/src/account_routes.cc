// Account creation: POST /accounts takes a new account's id, user name, password and its
// identity log, which must verify from its genesis and name that account id. A taken user
// name or account id is refused with 409, a name the directory could not serve with 400.
#include "service_state.h"
#include "vova/crypto/random.h"

namespace vova::test_server {
namespace {

bool name_taken(const ServiceState& state, const std::string& key) {
  for (const auto& [id, account] : state.accounts) {
    if (username_key(account.username) == key) return true;
  }
  return false;
}

}  // namespace

void add_account_routes(ServiceState& state) {
  state.server.route("POST", "/api/v1/accounts", [&state](const auto& req, auto& res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto account_id = string_member(*body, "account_id");
    auto username = string_member(*body, "username");
    auto password = string_member(*body, "password");
    auto entries = decode_entry_list(*body);
    if (!account_id || !username || !password || !entries) {
      return reply_error(res, 400, "account_id, username, password and entries required");
    }
    const std::string key = username_key(*username);
    if (key.empty() || password->empty()) {
      return reply_error(res, 400, "username and password must not be empty");
    }
    // The directory finds a name in one segment of the decoded path: a name with a slash
    // could be registered but never looked up.
    if (key.find('/') != std::string::npos) {
      return reply_error(res, 400, "username must not contain /");
    }
    std::lock_guard lock(state.mutex);
    if (state.throttle_account_creation) return reply_error(res, 429, "too many requests");
    if (name_taken(state, key) || state.accounts.contains(*account_id)) {
      return reply_error(res, 409, "username taken");
    }
    ServiceAccount account;
    account.id = *account_id;
    account.username = key;
    if (auto refused = ServiceState::append_entries(account, *entries)) {
      return reply_error(res, 400, "log refused: " + *refused);
    }
    if (account.verified->account_id != *account_id) {
      return reply_error(res, 400, "log names another account");
    }
    account.password_salt.resize(16);
    if (!fill_random(account.password_salt)) return reply_error(res, 500, "no random source");
    account.password_digest = labelled_hash("vova-test-server/password",
                                            {account.password_salt, as_bytes(*password)});
    state.changed(StatePart::kAccounts, account.id);
    state.accounts.emplace(account.id, std::move(account));
    reply_json(res, 200, {{"account_id", *account_id}});
  });
}

}  // namespace vova::test_server

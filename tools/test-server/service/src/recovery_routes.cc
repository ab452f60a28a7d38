// Account recovery: a logged-in device stores its account's sealed kit under the recovery
// auth key; anyone holding the user name and that key fetches the kit with a one-time
// token, which then reads the account's log and appends the recovering device's entries
// once, under the same verification as any append.
#include "service_state.h"
#include "vova/client/common/base64.h"
#include "vova/crypto/secure.h"

namespace vova::test_server {
namespace {

// The account a recovery token admits, or an answer of 401 and nullptr.
ServiceAccount* account_of_token(ServiceState& state, const nlohmann::json& body,
                                 httplib::Response& res) {
  auto token = string_member(body, "recovery_token");
  if (!token) {
    reply_error(res, 400, "recovery_token required");
    return nullptr;
  }
  auto found = state.recovery_tokens.find(*token);
  if (found == state.recovery_tokens.end()) {
    reply_error(res, 401, "unknown recovery token");
    return nullptr;
  }
  return &state.accounts.at(found->second);
}

}  // namespace

void add_recovery_routes(ServiceState& state) {
  state.server.route("PUT", "/api/v1/recovery/kit", [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = state.authorized_account(req, res);
    if (account == nullptr) return;
    auto body = json_body(req, res);
    if (!body) return;
    auto auth = string_member(*body, "auth");
    auto kit = string_member(*body, "kit");
    auto auth_key = auth ? client::base64url_decode(*auth) : std::nullopt;
    if (!auth_key || auth_key->size() != 32 || !kit || !client::base64url_decode(*kit)) {
      return reply_error(res, 400, "auth and kit must be base64url texts");
    }
    // Only a digest of the auth key is kept: a copy of the server's state must not let
    // anyone fetch the kit.
    const std::string username = username_key(account->username);
    state.recovery_kits[username] = {account->id, sha384(*auth_key), *kit};
    state.changed(StatePart::kRecoveryKits, username);
    reply_json(res, 200, nlohmann::json::object());
  });

  state.server.route("POST", "/api/v1/recovery/fetch", [&state](const auto& req, auto& res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto username = string_member(*body, "username");
    auto auth = string_member(*body, "auth");
    if (!username || !auth) return reply_error(res, 400, "username and auth required");
    std::lock_guard lock(state.mutex);
    auto found = state.recovery_kits.find(username_key(*username));
    if (found == state.recovery_kits.end()) return reply_error(res, 404, "no recovery kit");
    auto auth_key = client::base64url_decode(*auth);
    if (!auth_key || !ct_equal(sha384(*auth_key), found->second.auth_digest)) {
      return reply_error(res, 401, "recovery key does not match");
    }
    const std::string token = random_text(32);
    state.recovery_tokens[token] = found->second.account_id;
    reply_json(res, 200, {{"account_id", found->second.account_id},
                          {"kit", found->second.kit},
                          {"recovery_token", token}});
  });

  state.server.route("POST", "/api/v1/recovery/log", [&state](const auto& req, auto& res) {
    auto body = json_body(req, res);
    if (!body) return;
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = account_of_token(state, *body, res);
    if (account == nullptr) return;
    reply_json(res, 200, {{"entries", base64url_texts(account->log)}});
  });

  state.server.route("POST", "/api/v1/recovery/complete", [&state](const auto& req, auto& res) {
    auto body = json_body(req, res);
    if (!body) return;
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = account_of_token(state, *body, res);
    if (account == nullptr) return;
    // One completion per fetched kit, whatever its outcome.
    state.recovery_tokens.erase(string_member(*body, "recovery_token").value());
    append_posted_entries(state, *account, *body, res);
  });
}

}  // namespace vova::test_server

// Storage usage and push registration of a logged-in device. An account uses the bytes of
// the blob parts it uploaded and of the metadata of its cloud vault entries, of the quota
// its cloud vault filing is held to. A push registration must name one of the two
// providers and a token; the device's last one is kept until it deletes it.
#include "service_state.h"

namespace vova::test_server {
namespace {

// The body's registration in the form it is kept, or nullopt for a malformed one.
std::optional<nlohmann::json> push_registration(const nlohmann::json& body) {
  auto provider = string_member(body, "provider");
  auto token = string_member(body, "token");
  if (!provider || (*provider != "apns" && *provider != "fcm") || !token || token->empty()) {
    return std::nullopt;
  }
  auto voip = body.find("voip_token");
  auto sandbox = body.find("sandbox");
  if (voip == body.end() || !(voip->is_string() || voip->is_null())) return std::nullopt;
  if (sandbox == body.end() || !sandbox->is_boolean()) return std::nullopt;
  return nlohmann::json{{"provider", *provider}, {"token", *token}, {"voip_token", *voip},
                        {"sandbox", *sandbox}};
}

// The bytes the account keeps on the server, and its cloud vault entries.
nlohmann::json usage_of(const ServiceState& state, const ServiceAccount& account) {
  uint64_t used = 0;
  uint64_t objects = 0;
  for (const auto& [id, blob] : state.blobs) {
    if (blob.account_id == account.id) used += blob.bytes_held();
  }
  for (const ServiceState::VaultEntry& entry : state.vault_entries) {
    if (entry.account_id != account.id) continue;
    used += entry.enc_meta.size();
    ++objects;
  }
  return {{"used_bytes", used}, {"quota_bytes", state.vault_quota}, {"objects", objects}, {"plan", "test"}};
}

}  // namespace

void add_storage_push_routes(ServiceState& state) {
  state.server.route("GET", "/api/v1/storage/usage", [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    const ServiceAccount* account = state.authorized_account(req, res);
    if (account == nullptr) return;
    reply_json(res, 200, usage_of(state, *account));
  });

  state.server.route("POST", "/api/v1/push/register", [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    const client::DeviceCert* cert = nullptr;
    if (state.authorized_account(req, res, &cert) == nullptr) return;
    auto body = json_body(req, res);
    if (!body) return;
    auto registration = push_registration(*body);
    if (!registration) {
      return reply_error(res, 400, "provider (apns or fcm), token, voip_token and sandbox required");
    }
    state.push_registrations[cert->device_id] = std::move(*registration);
    state.changed(StatePart::kPushRegistrations, cert->device_id);
    reply_json(res, 200, {{"push_enabled", true}});
  });

  state.server.route("DELETE", "/api/v1/push/register", [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    const client::DeviceCert* cert = nullptr;
    if (state.authorized_account(req, res, &cert) == nullptr) return;
    state.push_registrations.erase(cert->device_id);
    state.changed(StatePart::kPushRegistrations, cert->device_id);
    reply_json(res, 200, nlohmann::json::object());
  });
}

}  // namespace vova::test_server

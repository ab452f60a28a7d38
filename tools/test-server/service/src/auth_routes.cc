// Device login: POST /auth/challenge hands out a nonce for an active device; POST
// /auth/session takes it back once, signed with the device's suite-1 key from the
// certificate in its account's identity log, and issues a session token.
#include "service_state.h"
#include "vova/client/common/base64.h"
#include "vova/client/api/device_login.h"
#include "vova/crypto/sig.h"

namespace vova::test_server {
namespace {

// Verifies with the suite-1 verifying key of the device's certificate over
// device_login_message(nonce, device uuid) in the device-auth context. Undecodable nonce,
// signature or device id, or a certificate without suite 1, gives false rather than an error.
bool signature_verifies(const client::DeviceCert& cert, const std::string& device_id,
                        const std::string& nonce_text, const std::string& signature_text) {
  const client::SuiteKeySet* keys = cert.keys_for_suite(1);
  auto nonce = client::base64url_decode(nonce_text);
  auto signature = client::base64url_decode(signature_text);
  auto device = client::parse_uuid(device_id);
  if (keys == nullptr || !nonce || !signature || !device) return false;
  return hybrid_verify(keys->verifying_key, as_bytes(client::kDeviceAuthContext),
                       client::device_login_message(*nonce, *device), *signature)
      .has_value();
}

}  // namespace

void add_auth_routes(ServiceState& state) {
  state.server.route("POST", "/api/v1/auth/challenge", [&state](const auto& req, auto& res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto device_id = string_member(*body, "device_id");
    if (!device_id) return reply_error(res, 400, "device_id required");
    std::lock_guard lock(state.mutex);
    // Only a device that is active in some account may get a challenge; others get 404.
    if (state.account_of_active_device(*device_id) == nullptr) {
      return reply_error(res, 404, "unknown device");
    }
    const std::string nonce = random_text(32);
    // A new challenge replaces any unanswered one for the device, so only the latest nonce is
    // accepted.
    state.challenges[*device_id] = nonce;
    reply_json(res, 200, {{"nonce", nonce}});
  });

  state.server.route("POST", "/api/v1/auth/session", [&state](const auto& req, auto& res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto device_id = string_member(*body, "device_id");
    auto nonce = string_member(*body, "nonce");
    auto signature = string_member(*body, "signature");
    if (!device_id || !nonce || !signature) {
      return reply_error(res, 400, "device_id, nonce and signature required");
    }
    std::lock_guard lock(state.mutex);
    // A challenge answers one session request, whatever its outcome.
    auto challenge = state.challenges.find(*device_id);
    if (challenge == state.challenges.end() || challenge->second != *nonce) {
      return reply_error(res, 401, "no such challenge");
    }
    state.challenges.erase(challenge);
    const client::DeviceCert* cert = nullptr;
    // The device is looked up again after the challenge is used up, so a device deactivated in
    // between is refused. cert is set by this lookup and read only when it found an account.
    if (state.account_of_active_device(*device_id, &cert) == nullptr ||
        !signature_verifies(*cert, *device_id, *nonce, *signature)) {
      return reply_error(res, 401, "bad signature");
    }
    const std::string token = random_text(32);
    // The token is tied to the device id, so later requests made with it act for that device.
    state.server.add_token(token, *device_id);
    reply_json(res, 200, {{"token", token}});
  });
}

}  // namespace vova::test_server

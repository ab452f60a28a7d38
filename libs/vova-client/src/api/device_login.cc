/*
 * Logs a device in by challenge and response. The device id is posted to /auth/challenge, and the
 * returned base64url nonce is decoded. The label, the nonce bytes and the parsed UUID bytes are
 * signed with the device's hybrid key under kDeviceAuthContext. The session request then carries
 * the stored id, the nonce text as received and the signature. A returned token is kept only if it
 * passes is_bearer_token, and ensure_session logs in only while no token is held.
 */
#include "vova/client/api/device_login.h"

#include "vova/client/common/base64.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/device_keys.h"

namespace vova::client {

// The order is label, then nonce, then device id; an empty nonce gives a message of label size
// plus 16 bytes.
Bytes device_login_message(ByteView nonce, const UuidBytes& device_id) {
  Bytes message;
  message.reserve(kDeviceAuthLabel.size() + nonce.size() + device_id.size());
  const ByteView label = as_bytes(kDeviceAuthLabel);
  message.insert(message.end(), label.begin(), label.end());
  message.insert(message.end(), nonce.begin(), nonce.end());
  message.insert(message.end(), device_id.begin(), device_id.end());
  return message;
}

bool is_bearer_token(std::string_view token) {
  // npos+1 wraps to 0. For "t==" body_end is 1 and only "t" is checked, while for "==" it is 0 and
  // the token is refused. An inner '=' as in "a=b" stays in the body and fails the check.
  const size_t body_end = token.find_last_not_of('=') + 1;  // 0 when all '=' or empty
  if (body_end == 0) return false;
  for (char c : token.substr(0, body_end)) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || std::string_view("-._~+/").contains(c);
    if (!allowed) return false;
  }
  return true;
}

ClientResult<LoginChallenge> read_login_challenge(const nlohmann::json& reply) {
  // A reply that is not an object is handled like one without the member.
  const auto nonce_member = reply.is_object() ? reply.find("nonce") : reply.end();
  if (nonce_member == reply.end() || !nonce_member->is_string()) {
    return std::unexpected(ClientError::network("bad challenge"));
  }
  // The text is kept verbatim so that the session request echoes it; only the decoded bytes are
  // signed.
  LoginChallenge challenge{.text = nonce_member->get<std::string>(), .nonce = {}};
  auto nonce = base64url_decode(challenge.text);
  if (!nonce) return std::unexpected(ClientError::network("nonce"));
  challenge.nonce = std::move(*nonce);
  return challenge;
}

ClientResult<std::optional<std::string>> read_session_token(const nlohmann::json& reply) {
  const auto token = reply.is_object() ? reply.find("token") : reply.end();
  // A missing or non-string token is no error: the login succeeds without one.
  if (token == reply.end() || !token->is_string()) return std::nullopt;
  const std::string& text = token->get_ref<const std::string&>();
  // Any byte outside the bearer set, such as CR or LF, ends the login before the token could reach
  // a header.
  if (!is_bearer_token(text)) return std::unexpected(ClientError::network("bad session token"));
  return text;
}

ClientResult<void> Client::authenticate() {
  // The old token is cleared first, so every failure below leaves none and the challenge goes out
  // unauthenticated.
  api_.set_token(std::nullopt);
  const std::string& device_id = state_.device_id;

  auto reply = api_.post_json("/auth/challenge", {{"device_id", device_id}});
  if (!reply) return std::unexpected(reply.error());
  auto challenge = read_login_challenge(*reply);
  if (!challenge) return std::unexpected(challenge.error());
  // The id is parsed only after the challenge request. The stored text is still what gets sent.
  const auto device_bytes = parse_uuid(device_id);
  if (!device_bytes) return std::unexpected(ClientError::invalid_input("device id"));

  const Bytes message = device_login_message(challenge->nonce, *device_bytes);
  std::string signature_text;
  {
    auto key = device_signing_key(secrets());
    if (!key) return std::unexpected(key.error());
    auto signature = hybrid_sign(*key, as_bytes(kDeviceAuthContext), message);
    if (!signature) return std::unexpected(signature.error());
    signature_text = base64url_encode(*signature);
  }

  auto session = api_.post_json("/auth/session", {{"device_id", device_id},
                                                  {"nonce", challenge->text},
                                                  {"signature", signature_text}});
  if (!session) return std::unexpected(session.error());
  auto token = read_session_token(*session);
  if (!token) return std::unexpected(token.error());
  // A nullopt token leaves the client without one.
  if (*token) api_.set_token(**token);
  return {};
}

ClientResult<void> Client::ensure_session() {
  // Any held token counts; its validity is not checked here.
  if (api_.has_token()) return {};
  return authenticate();
}

}  // namespace vova::client

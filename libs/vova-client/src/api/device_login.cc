#include "vova/client/api/device_login.h"

#include "vova/client/common/base64.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/device_keys.h"

namespace vova::client {

Bytes device_login_message(ByteView nonce, const UuidBytes& device_id) {
  Bytes message;
  message.reserve(kDeviceAuthLabel.size() + nonce.size() + device_id.size());
  const ByteView label = as_bytes(kDeviceAuthLabel);
  message.insert(message.end(), label.begin(), label.end());
  message.insert(message.end(), nonce.begin(), nonce.end());
  message.insert(message.end(), device_id.begin(), device_id.end());
  return message;
}

ClientResult<void> Client::authenticate() {
  api_.set_token(std::nullopt);
  const std::string& device_id = state_.device_id;

  auto challenge = api_.post_json("/auth/challenge", {{"device_id", device_id}});
  if (!challenge) return std::unexpected(challenge.error());
  const auto nonce_member = challenge->is_object() ? challenge->find("nonce") : challenge->end();
  if (nonce_member == challenge->end() || !nonce_member->is_string()) {
    return std::unexpected(ClientError::network("bad challenge"));
  }
  const std::string nonce_text = nonce_member->get<std::string>();
  const auto nonce = base64url_decode(nonce_text);
  if (!nonce) return std::unexpected(ClientError::network("nonce"));
  const auto device_bytes = parse_uuid(device_id);
  if (!device_bytes) return std::unexpected(ClientError::invalid_input("device id"));

  const Bytes message = device_login_message(*nonce, *device_bytes);
  std::string signature_text;
  {
    auto key = device_signing_key(secrets());
    if (!key) return std::unexpected(key.error());
    auto signature = hybrid_sign(*key, as_bytes(kDeviceAuthContext), message);
    if (!signature) return std::unexpected(signature.error());
    signature_text = base64url_encode(*signature);
  }

  auto session = api_.post_json("/auth/session", {{"device_id", device_id},
                                                  {"nonce", nonce_text},
                                                  {"signature", signature_text}});
  if (!session) return std::unexpected(session.error());
  const auto token = session->is_object() ? session->find("token") : session->end();
  if (token != session->end() && token->is_string()) {
    api_.set_token(token->get_ref<const std::string&>());
  }
  return {};
}

ClientResult<void> Client::ensure_session() {
  if (api_.has_token()) return {};
  return authenticate();
}

}  // namespace vova::client

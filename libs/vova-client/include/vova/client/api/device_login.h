// Device login: the server sends a nonce, the device signs it with its suite-1 device key
// and gets a session token back. Login itself is Client::authenticate; what both sides
// sign and check is here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vova/client/common/uuid.h"
#include "vova/client/keystore/client_error.h"
#include "vova/crypto/bytes.h"

namespace vova::client {

inline constexpr std::string_view kDeviceAuthLabel = "vova/v1/auth";
inline constexpr std::string_view kDeviceAuthContext = "vova-device-auth-v1";

// True when `token` can travel as a bearer credential: one or more of the characters
// A-Z a-z 0-9 - . _ ~ + /, then any number of '='. Anything else, a line break or a NUL
// above all, could change the header it is put into.
bool is_bearer_token(std::string_view token);

// The challenge's nonce as the server wrote it (it is sent back unchanged) and decoded (it
// is signed). A reply without a string "nonce", or one that does not decode, is a Network
// error.
struct LoginChallenge {
  std::string text;
  Bytes nonce;
};
ClientResult<LoginChallenge> read_login_challenge(const nlohmann::json& reply);

// The session reply's token; none when "token" is missing or no string (the login then
// goes on without one). A string outside the bearer-token characters is a Network error.
ClientResult<std::optional<std::string>> read_session_token(const nlohmann::json& reply);

// "vova/v1/auth" || nonce || the device id's 16 bytes, without lengths or separators.
Bytes device_login_message(ByteView nonce, const UuidBytes& device_id);

}  // namespace vova::client

// Device login: the server sends a nonce, the device signs it with its suite-1 device key
// and gets a session token back. Login itself is Client::authenticate; what both sides
// sign and check is here.
#pragma once

#include <string_view>

#include "vova/client/common/uuid.h"
#include "vova/crypto/bytes.h"

namespace vova::client {

inline constexpr std::string_view kDeviceAuthLabel = "vova/v1/auth";
inline constexpr std::string_view kDeviceAuthContext = "vova-device-auth-v1";

// "vova/v1/auth" || nonce || the device id's 16 bytes, without lengths or separators.
Bytes device_login_message(ByteView nonce, const UuidBytes& device_id);

}  // namespace vova::client

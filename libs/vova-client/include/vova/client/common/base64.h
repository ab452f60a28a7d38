// Base64 of the whole core: the URL-safe alphabet, no padding written, and on input no
// padding, no other characters and no non-zero trailing bits. Encoding and decoding run in
// time independent of the bytes, since seeds and keys pass through them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vova/client/state/secret_text.h"
#include "vova/crypto/bytes.h"
#include "vova/crypto/secure.h"

namespace vova::client {

std::string base64url_encode(ByteView bytes);
// For secret bytes: the text lives in wiping memory.
SecretText base64url_encode_secret(ByteView bytes);

std::optional<Bytes> base64url_decode(std::string_view text);
std::optional<SecretBytes> base64url_decode_secret(std::string_view text);

// The same strict form, decoded through a lookup table several times faster, in time that
// depends on the bytes: only for public data such as envelopes, which are ciphertext and
// signatures already. Accepts and refuses exactly the texts base64url_decode does.
std::optional<Bytes> base64url_decode_public(std::string_view text);

}  // namespace vova::client

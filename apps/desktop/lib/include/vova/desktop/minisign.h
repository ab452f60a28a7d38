// Minisign public keys and signatures, checked with libsodium: a signature is accepted only
// when it is the pre-hashed kind (Ed25519 over the BLAKE2b-512 of the data), made by the
// key it names, and its trusted comment is signed too.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vova::desktop {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// `encoded` is the base64 of a whole public key file: an "untrusted comment:" line, then
// the key line (base64 of "Ed", the key id and the Ed25519 key).
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view encoded);

// `signature` is the text of a signature file, or the base64 of one. Nothing of the data is
// trusted unless this returns success.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 std::string_view signature,
                                                 std::span<const uint8_t> data);

}  // namespace vova::desktop

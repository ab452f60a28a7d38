/*
 * Converts a 32-byte recovery secret to and from a 56-character code: 52 characters carry the 256
 * bits five at a time, and 4 more are a checksum from a labelled hash of the secret. Printing puts
 * a dash after every four characters; parsing normalizes the text, rebuilds the bytes, and accepts
 * only when the checksum recomputed from them matches the last four characters.
 */
#include <algorithm>

#include "vova/client/recovery/recovery.h"
#include "vova/crypto/random.h"

namespace vova::client {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr size_t kSecretCharacters = 52;
constexpr size_t kGroup = 4;

// The 56 characters without dashes.
SecretText code_characters(const RecoverySecret& secret) {
  SecretText code;
  code.reserve(kRecoveryCodeLength);
  // 256 bits, most significant first, in 5-bit groups; the last group holds the final bit
  // in its top place.
  for (size_t group = 0; group < kSecretCharacters; ++group) {
    uint32_t value = 0;
    for (size_t b = 0; b < 5; ++b) {
      const size_t bit = group * 5 + b;
      // Group 51 covers bits 255 to 259, of which only 255 is real, so its value is 16 or 0,
      // giving 'G' or '0'.
      const uint32_t set = bit < 256 ? (secret[bit / 8] >> (7 - bit % 8)) & 1 : 0;
      value = (value << 1) | set;
    }
    code.push_back(kAlphabet[value]);
  }
  const Digest48 check = labelled_hash("vova/v1/recovery/checksum", {secret.span()});
  // Each checksum character takes the low five bits of one hash byte.
  for (size_t i = 0; i < 4; ++i) code.push_back(kAlphabet[check[i] & 31]);
  return code;
}

}  // namespace

ClientResult<RecoverySecret> new_recovery_secret() {
  auto secret = random_array<32>();
  if (!secret) return std::unexpected(secret.error());
  return *secret;
}

SecretText format_recovery_code(const RecoverySecret& secret) {
  SecretText characters = code_characters(secret);
  SecretText grouped;
  grouped.reserve(kRecoveryCodeLength + kRecoveryCodeLength / kGroup - 1);
  for (size_t i = 0; i < characters.size(); ++i) {
    // A dash goes before characters 4, 8 and so on up to 52: 13 dashes, 69 characters in all.
    if (i > 0 && i % kGroup == 0) grouped.push_back('-');
    grouped.push_back(characters[i]);
  }
  return grouped;
}

// Non-ASCII characters are dropped byte by byte: every byte of a multi-byte UTF-8
// character is 0x80 or above, so none of them is taken for a letter or digit.
SecretText normalize_recovery_code(std::string_view text) {
  SecretText out;
  out.reserve(text.size());
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) continue;
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    out.push_back(c);
  }
  return out;
}

ClientResult<RecoverySecret> parse_recovery_code(std::string_view text) {
  const SecretText code = normalize_recovery_code(text);
  if (code.size() != kRecoveryCodeLength) {
    return std::unexpected(ClientError::invalid_input("recovery key must be 56 characters"));
  }
  RecoverySecret secret;
  uint32_t buffer = 0;
  size_t bits = 0;
  size_t out = 0;
  for (size_t i = 0; i < kSecretCharacters; ++i) {
    const size_t value = kAlphabet.find(code[i]);
    if (value == std::string_view::npos) {
      return std::unexpected(ClientError::invalid_input("invalid character"));
    }
    buffer = (buffer << 5) | static_cast<uint32_t>(value);
    bits += 5;
    // After two characters 10 bits are held: the top 8 become a byte and 2 remain. The guard stops
    // at 32 bytes, so the 4 padding bits of the last character are dropped.
    if (bits >= 8 && out < secret.size()) {
      bits -= 8;
      secret[out++] = static_cast<uint8_t>(buffer >> bits);
    }
    // Keeps only the bits not yet written, so buffer never holds more than 12.
    buffer &= (1u << bits) - 1;
  }
  secure_wipe_object(buffer);
  const SecretText expected = code_characters(secret);
  // The decoded bytes are turned back into characters, and only their four checksum characters are
  // compared with the input's.
  if (!std::equal(expected.end() - 4, expected.end(), code.end() - 4)) {
    return std::unexpected(ClientError::invalid_input("recovery key checksum mismatch (typo?)"));
  }
  return secret;
}

}  // namespace vova::client

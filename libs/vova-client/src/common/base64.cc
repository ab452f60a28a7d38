#include "vova/client/common/base64.h"

#include <sodium.h>

namespace vova::client {
namespace {

constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

template <typename Text>
Text encode(ByteView bytes) {
  // The encoded length plus the terminating zero that libsodium writes.
  Text out(sodium_base64_encoded_len(bytes.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), kVariant);
  out.pop_back();
  return out;
}

bool is_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

template <typename Buffer>
std::optional<Buffer> decode(std::string_view text) {
  // libsodium reads some bytes above 0x7f as letters of the alphabet; they are refused
  // here so that every accepted text is the one encoding of its bytes.
  for (char c : text) {
    if (!is_alphabet(c)) return std::nullopt;
  }
  Buffer out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // With no characters to ignore, any character outside the alphabet (padding included)
  // stops decoding early, which the end check refuses; libsodium itself refuses a final
  // group of one character and non-zero trailing bits.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        kVariant) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

}  // namespace

std::string base64url_encode(ByteView bytes) { return encode<std::string>(bytes); }
SecretText base64url_encode_secret(ByteView bytes) { return encode<SecretText>(bytes); }

std::optional<Bytes> base64url_decode(std::string_view text) { return decode<Bytes>(text); }
std::optional<SecretBytes> base64url_decode_secret(std::string_view text) {
  return decode<SecretBytes>(text);
}

}  // namespace vova::client

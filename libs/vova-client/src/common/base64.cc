#include "vova/client/common/base64.h"

#include <sodium.h>

#include <array>
#include <cstdint>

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

// Each character's six bits, or kNotAlphabet; the high bit marks a refused character
// whichever bits it is or-ed with.
constexpr uint8_t kNotAlphabet = 0x80;
constexpr std::array<uint8_t, 256> kSextets = [] {
  std::array<uint8_t, 256> table{};
  table.fill(kNotAlphabet);
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  return table;
}();

uint8_t sextet(char c) { return kSextets[static_cast<unsigned char>(c)]; }

}  // namespace

std::optional<Bytes> base64url_decode_public(std::string_view text) {
  const size_t groups = text.size() / 4;
  const size_t tail = text.size() % 4;
  // One character alone carries only six bits: no whole byte.
  if (tail == 1) return std::nullopt;
  Bytes out(groups * 3 + (tail == 0 ? 0 : tail - 1));
  uint8_t seen = 0;
  uint8_t* to = out.data();
  const char* from = text.data();
  for (size_t g = 0; g < groups; ++g, from += 4, to += 3) {
    const uint8_t a = sextet(from[0]), b = sextet(from[1]);
    const uint8_t c = sextet(from[2]), d = sextet(from[3]);
    seen |= a | b | c | d;
    const uint32_t bits = uint32_t{a} << 18 | uint32_t{b} << 12 | uint32_t{c} << 6 | d;
    to[0] = static_cast<uint8_t>(bits >> 16);
    to[1] = static_cast<uint8_t>(bits >> 8);
    to[2] = static_cast<uint8_t>(bits);
  }
  if (tail != 0) {
    const uint8_t a = sextet(from[0]), b = sextet(from[1]);
    const uint8_t c = tail == 3 ? sextet(from[2]) : 0;
    seen |= a | b | c;
    // The bits beyond the last whole byte must be zero, so that each byte string has one text.
    const uint8_t spare = tail == 2 ? (b & 0x0f) : (c & 0x03);
    if ((seen & kNotAlphabet) != 0 || spare != 0) return std::nullopt;
    to[0] = static_cast<uint8_t>(a << 2 | b >> 4);
    if (tail == 3) to[1] = static_cast<uint8_t>(b << 4 | c >> 2);
  }
  if ((seen & kNotAlphabet) != 0) return std::nullopt;
  return out;
}

std::string base64url_encode(ByteView bytes) { return encode<std::string>(bytes); }
SecretText base64url_encode_secret(ByteView bytes) { return encode<SecretText>(bytes); }

std::optional<Bytes> base64url_decode(std::string_view text) { return decode<Bytes>(text); }
std::optional<SecretBytes> base64url_decode_secret(std::string_view text) {
  return decode<SecretBytes>(text);
}

}  // namespace vova::client

/*
 * Parses UUID text into 16 bytes, prints the canonical lower-case hyphenated form, and makes
 * random version-4 ids. parse_uuid picks a form by length and framing: 32 bare hex digits, 38
 * characters in braces, a urn:uuid: prefix in any case, or otherwise the plain 36-character
 * hyphenated form. Every hyphenated form goes through parse_hyphenated, which with lowercase_only
 * set also serves as the canonical check.
 */
#include "vova/client/common/uuid.h"

#include <cctype>

#include "identity/hex_text.h"
#include "vova/crypto/random.h"

namespace vova::client {
namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";

// Offsets of the four hyphens in the 8-4-4-4-12 grouping.
bool hyphen_place(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// The 36-character form; `lowercase_only` for the canonical check.
std::optional<UuidBytes> parse_hyphenated(std::string_view text, bool lowercase_only) {
  if (text.size() != 36) return std::nullopt;
  UuidBytes out{};
  size_t digits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (hyphen_place(i)) {
      if (c != '-') return std::nullopt;
      continue;
    }
    const int v = hex_value(c);
    if (v < 0 || (lowercase_only && c >= 'A' && c <= 'F')) return std::nullopt;
    // digits counts hex digits only, so two digits fill one byte, high nibble first: 'a' then '5'
    // gives 0x0a, then 0xa5.
    out[digits / 2] = static_cast<uint8_t>(out[digits / 2] << 4 | v);
    ++digits;
  }
  return out;
}

std::optional<UuidBytes> parse_simple(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  UuidBytes out{};
  for (size_t i = 0; i < text.size(); ++i) {
    const int v = hex_value(text[i]);
    if (v < 0) return std::nullopt;
    out[i / 2] = static_cast<uint8_t>(out[i / 2] << 4 | v);
  }
  return out;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is folded to lower case, so prefix must already be lower case, as kUrnPrefix
    // is.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<UuidBytes> parse_uuid(std::string_view text) {
  if (text.size() == 32) return parse_simple(text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    return parse_hyphenated(text.substr(1, 36), false);
  }
  if (starts_with_ignoring_case(text, kUrnPrefix)) {
    // What follows the prefix must be exactly 36 characters, so braces or the bare form after it
    // are refused.
    return parse_hyphenated(text.substr(kUrnPrefix.size()), false);
  }
  return parse_hyphenated(text, false);
}

bool is_canonical_uuid(std::string_view text) { return parse_hyphenated(text, true).has_value(); }

std::string canonical_uuid_text(const UuidBytes& bytes) {
  const std::string digits = lower_hex(bytes);
  return digits.substr(0, 8) + '-' + digits.substr(8, 4) + '-' + digits.substr(12, 4) + '-' +
         digits.substr(16, 4) + '-' + digits.substr(20);
}

ClientResult<std::string> new_random_uuid() {
  UuidBytes bytes{};
  if (auto drawn = fill_random(bytes); !drawn) return std::unexpected(drawn.error());
  // Sets the version: the high nibble of byte 6 becomes 4, which shows as the first digit of the
  // third group.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  // Sets the variant: the top bits of byte 8 become 10, so the fourth group starts with 8, 9, a or
  // b.
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  return canonical_uuid_text(bytes);
}

}  // namespace vova::client

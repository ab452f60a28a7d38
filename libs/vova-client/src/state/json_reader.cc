/*
 * Parses JSON text from a held input buffer, one position at a time. Callers drive it with the
 * read_* calls, the object_has_next and array_has_next loops, and the colon and closing checks.
 * They can also take a whole value as nlohmann::json through read_value, or pass over one with
 * skip_value. Failures come back through std::unexpected as a JsonError that holds a message plus
 * a line and column, computed from the index only when the error is built. Decoded strings land in
 * one reused scratch_ buffer, and nesting in read_value is bounded by depth_left_.
 */
#include "vova/client/state/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "identity/hex_text.h"

namespace vova::client {
namespace {

// Only the four JSON whitespace characters count; any other byte, form feed included, ends the
// skip.
bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_json_digit(char c) { return c >= '0' && c <= '9'; }

void append_utf8(uint32_t cp, SecretText& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Whether any of the eight bytes may end a stretch of plain text or need the UTF-8 check: a
// quotation mark, a backslash, a control character or a byte above 0x7f. It may say yes
// for a word that holds none of them (a borrow runs on past a byte that matched), never no
// for one that does, and a yes only hands the word to the byte-wise scan.
bool may_hold_special(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighBits = 0x8080808080808080;
  const uint64_t quote = word ^ (kOnes * '"');
  const uint64_t backslash = word ^ (kOnes * '\\');
  // Per byte, (x - 0x01) & ~x sets the high bit when x is zero, so the xors first turn a quotation
  // mark or backslash into zero. Subtracting 0x20 sets the bit for bytes below 0x20, and or-ing in
  // the word itself catches bytes at or above 0x80.
  const uint64_t found = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                         ((word - kOnes * 0x20) & ~word) | word;
  return (found & kHighBits) != 0;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    // The lead byte fixes the sequence length and its payload bits. A stray continuation byte, or
    // a lead of 0xF8 and above, fails at once.
    if ((b & 0xE0) == 0xC0) {
      len = 2;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the string fails rather than reading past it.
    if (s.size() - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      auto c = static_cast<uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // kMinimum, indexed by sequence length, gives the smallest code point that length may carry.
    // C0 80 decodes to 0, below 0x80, so that overlong form fails; ED A0 80 decodes to 0xD800 and
    // fails as a surrogate.
    static constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// A string as it appears inside "invalid type: string ..." messages: quoted, with
// quotation marks, backslashes and control characters escaped.
std::string quote_for_message(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (static_cast<uint8_t>(c) >= 0x10) out += kHex[static_cast<uint8_t>(c) >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// Gives the message form of a parsed number, such as integer `42` or integer `-7`; floats go
// through describe_float.
std::string describe_number(const JsonNumber& n) {
  switch (n.kind) {
    case JsonNumber::Kind::kUnsigned: return "integer `" + std::to_string(n.u) + "`";
    case JsonNumber::Kind::kSigned: return "integer `" + std::to_string(n.i) + "`";
    case JsonNumber::Kind::kFloat: break;
  }
  return describe_float(n.f);
}

// Decimal exponent of the first significant digit of a number text, used to tell an
// underflow (which reads as zero) from an overflow (which is refused).
bool magnitude_below_one(std::string_view text) {
  // Only the magnitude matters, so a leading minus is dropped.
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  int64_t exponent = 0;
  size_t e = text.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::string_view exp_text = text.substr(e + 1);
    bool negative = !exp_text.empty() && exp_text[0] == '-';
    if (!exp_text.empty() && (exp_text[0] == '-' || exp_text[0] == '+')) exp_text.remove_prefix(1);
    // Exponent digits are clamped at one billion so that a very long exponent cannot overflow
    // int64_t.
    for (char c : exp_text) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
    text = text.substr(0, e);
  }
  size_t dot = text.find('.');
  size_t int_digits = dot == std::string_view::npos ? text.size() : dot;
  int64_t position = 0;
  // The first non-zero digit, counted past leading zeros with the point skipped, sets int_digits -
  // 1 - position + exponent. For 0.001e2 that is 1 - 1 - 3 + 2 = -1, so below one; for 1e400 it is
  // 400, so not.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') continue;
    if (text[i] != '0') return static_cast<int64_t>(int_digits) - 1 - position + exponent < 0;
    ++position;
  }
  // A number whose digits are all zeros counts as below one.
  return true;
}

}  // namespace

// Shortest digits that read back to the same value; plain notation for decimal points
// within 16 digits of the first digit, scientific beyond.
std::string describe_float(double value) {
  // With no precision given, std::to_chars in scientific format writes texts such as 1.5e+00 or
  // 1e+02, which are then split into digits and exponent.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<size_t>(end - buffer));
  std::string text;
  if (!sci.empty() && sci[0] == '-') {
    text = "-";
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  // A text without an exponent, as for infinity or NaN, is reported as to_chars wrote it.
  if (e == std::string_view::npos) return "floating point `" + std::string(buffer, end) + "`";
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // std::from_chars does not accept a leading plus, so it is stepped over.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  // Traces: 100.0 is 1e+02, digits 1, point 3, padded to 100.0; 1.5 has digits 15, point 1, giving
  // 1.5; 0.001 has point -2, giving 0.001; 1e20 has point 21, beyond 16, giving 1e20.
  if (length <= point && point <= 16) {
    text += digits + std::string(static_cast<size_t>(point - length), '0') + ".0";
  } else if (0 < point && point <= 16) {
    text += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  } else if (-5 < point && point <= 0) {
    text += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else {
    text += digits.substr(0, 1);
    if (length > 1) text += "." + digits.substr(1);
    text += "e" + std::to_string(point - 1);
  }
  return "floating point `" + text + "`";
}

// Describes an already-built value in the same wordings invalid_type_at_peek uses, so messages
// match whichever path found the mismatch; objects and any other type read as map.
std::string describe_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case nlohmann::json::value_t::number_float: return describe_float(value.get<double>());
    case nlohmann::json::value_t::string:
      return "string " + quote_for_message(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    default: return "map";
  }
}

// With found integer `5` and expected a string, this gives invalid type: integer `5`, expected a
// string.
std::string invalid_type_message(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length_message(size_t count, std::string_view expected) {
  return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

// Consumes JSON whitespace only, then looks at the next character without consuming it;
// std::nullopt means the input is used up.
std::optional<char> JsonReader::peek_past_whitespace() {
  while (index_ < input_.size() && is_blank(input_[index_])) ++index_;
  return peek();
}

std::optional<char> JsonReader::peek() const {
  if (index_ >= input_.size()) return std::nullopt;
  return input_[index_];
}

namespace {
// Line is 1-based, and column counts characters from the last newline before index. An index just
// past a character therefore gives that character's 1-based column. The scan from the start runs
// only when an error is built.
JsonError error_at_index(std::string_view input, size_t index, std::string message) {
  uint64_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < index; ++i) {
    if (input[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return JsonError{std::move(message), line, index - line_start};
}
}  // namespace

JsonError JsonReader::error_here(std::string message) const {
  return error_at_index(input_, index_, std::move(message));
}

// Points at the character under index_ rather than the last one consumed, clamped to the end of
// the input at EOF.
JsonError JsonReader::error_at_peek(std::string message) const {
  return error_at_index(input_, std::min(input_.size(), index_ + 1), std::move(message));
}

// Keeps an error that already has a position and places any other at the current index.
JsonError JsonReader::placed(JsonError error) const {
  if (error.placed()) return error;
  return error_here(std::move(error.message));
}

// Each nested array or object spends one level of depth_left_. Reaching zero refuses the input
// before its bracket is consumed.
JsonStatus JsonReader::enter() {
  if (--depth_left_ == 0) return std::unexpected(error_at_peek("recursion limit exceeded"));
  return {};
}

// Consumes one character per expected one. On a mismatch index_ is already past the wrong
// character, so error_here points at it.
JsonStatus JsonReader::expect_literal(std::string_view rest) {
  for (char expected : rest) {
    if (index_ >= input_.size()) return std::unexpected(error_here("EOF while parsing a value"));
    if (input_[index_++] != expected) return std::unexpected(error_here("expected ident"));
  }
  return {};
}

// Builds an invalid-type error that names what was actually found. Scalars are read in order to
// describe them, so index_ ends after the value, and an error inside that value, such as a bad
// escape, is returned instead. Brackets are only named, not consumed.
JsonError JsonReader::invalid_type_at_peek(std::string_view expected) {
  std::optional<char> next = peek();
  std::string found;
  if (!next) return error_at_peek("expected value");
  switch (*next) {
    case 'n':
    case 't':
    case 'f': {
      eat();
      std::string_view rest = *next == 'n' ? "ull" : *next == 't' ? "rue" : "alse";
      if (auto ok = expect_literal(rest); !ok) return ok.error();
      found = *next == 'n' ? "null" : *next == 't' ? "boolean `true`" : "boolean `false`";
      break;
    }
    case '"': {
      eat();
      if (auto ok = parse_string_body(); !ok) return ok.error();
      found = "string " + quote_for_message(scratch_);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (*next != '-' && !is_json_digit(*next)) return error_at_peek("expected value");
      auto number = parse_number();
      if (!number) return number.error();
      found = describe_number(*number);
    }
  }
  return error_here(invalid_type_message(found, expected));
}

// The returned view points into scratch_, which the next string parse clears, so it must be copied
// before any further read.
JsonResult<std::string_view> JsonReader::read_string(std::string_view expected) {
  std::optional<char> next = peek_past_whitespace();
  if (!next) return std::unexpected(error_at_peek("EOF while parsing a value"));
  if (*next != '"') return std::unexpected(invalid_type_at_peek(expected));
  eat();
  if (auto ok = parse_string_body(); !ok) return std::unexpected(ok.error());
  return std::string_view(scratch_);
}

JsonResult<bool> JsonReader::read_bool(std::string_view expected) {
  std::optional<char> next = peek_past_whitespace();
  if (!next) return std::unexpected(error_at_peek("EOF while parsing a value"));
  if (*next != 't' && *next != 'f') return std::unexpected(invalid_type_at_peek(expected));
  eat();
  if (auto ok = expect_literal(*next == 't' ? "rue" : "alse"); !ok) {
    return std::unexpected(ok.error());
  }
  return *next == 't';
}

JsonResult<JsonNumber> JsonReader::read_number(std::string_view expected) {
  std::optional<char> next = peek_past_whitespace();
  if (!next) return std::unexpected(error_at_peek("EOF while parsing a value"));
  if (*next != '-' && !is_json_digit(*next)) return std::unexpected(invalid_type_at_peek(expected));
  return parse_number();
}

// When the next value is not null, returns false having consumed only whitespace, so the caller
// can go on to read that value itself.
JsonResult<bool> JsonReader::read_null_if_present() {
  if (peek_past_whitespace() != 'n') return false;
  eat();
  if (auto ok = expect_literal("ull"); !ok) return std::unexpected(ok.error());
  return true;
}

// Precondition: index_ is at a '-' or a digit. Integers that fit come back exactly as kUnsigned or
// kSigned. Anything with a fraction, an exponent or too many digits is converted whole by
// parse_float_tail.
JsonResult<JsonNumber> JsonReader::parse_number() {
  const size_t start = index_;
  const bool positive = input_[index_] != '-';
  if (!positive) eat();
  if (index_ >= input_.size()) return std::unexpected(error_here("EOF while parsing a value"));
  const char first = input_[index_++];
  uint64_t significand = 0;
  bool overflowed = false;
  if (first == '0') {
    // Leading zeros are refused, so 01 fails while 0, 0.5 and 0e1 go on.
    if (peek() && is_json_digit(*peek())) return std::unexpected(error_at_peek("invalid number"));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<uint64_t>(first - '0');
    while (peek() && is_json_digit(*peek())) {
      auto digit = static_cast<uint64_t>(*peek() - '0');
      // Checks, before multiplying, whether significand * 10 + digit would pass UINT64_MAX. After
      // an overflow the digits are still consumed, so the whole text reaches the float conversion.
      if (!overflowed && significand > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
        overflowed = true;
      }
      if (!overflowed) significand = significand * 10 + digit;
      eat();
    }
  } else {
    return std::unexpected(error_here("invalid number"));
  }
  const bool has_tail = peek() == '.' || peek() == 'e' || peek() == 'E';
  if (!has_tail && !overflowed) {
    JsonNumber n;
    if (positive) {
      n.kind = JsonNumber::Kind::kUnsigned;
      n.u = significand;
      return n;
    }
    // The negative range reaches 2^63, that is -9223372036854775808. -0 skips this branch and
    // becomes the float -0.0, so its sign is kept.
    if (significand != 0 && significand <= (uint64_t{1} << 63)) {
      n.kind = JsonNumber::Kind::kSigned;
      // Negating in unsigned arithmetic wraps 2^63 to the bit pattern of INT64_MIN without any
      // signed overflow.
      n.i = static_cast<int64_t>(0 - significand);
      return n;
    }
  }
  auto value = parse_float_tail(start);
  if (!value) return std::unexpected(value.error());
  JsonNumber n;
  n.kind = JsonNumber::Kind::kFloat;
  n.f = *value;
  return n;
}

// Reads the fraction and exponent, if any, of a number that began at `start`, and
// converts the whole number text.
JsonResult<double> JsonReader::parse_float_tail(size_t start) {
  // A point needs at least one digit after it, so 1. and 1.e5 are refused.
  if (peek() == '.') {
    eat();
    if (!peek()) return std::unexpected(error_at_peek("EOF while parsing a value"));
    if (!is_json_digit(*peek())) return std::unexpected(error_at_peek("invalid number"));
    while (peek() && is_json_digit(*peek())) eat();
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    if (peek() == '+' || peek() == '-') eat();
    // An exponent needs a digit after its optional sign, so 1e and 1e+ are refused.
    if (index_ >= input_.size()) return std::unexpected(error_here("EOF while parsing a value"));
    if (!is_json_digit(input_[index_++])) return std::unexpected(error_here("invalid number"));
    while (peek() && is_json_digit(*peek())) eat();
  }
  std::string_view text = input_.substr(start, index_ - start);
  const bool negative = text[0] == '-';
  double value = 0;
  // The number is converted without its minus, and the sign is put back at the return.
  auto [ptr, ec] = std::from_chars(text.data() + (negative ? 1 : 0), text.data() + text.size(),
                                   value);
  // Examples: 1e-400 reads as 0 (or -0 with a minus), while 1e400 becomes number out of range.
  if (ec == std::errc::result_out_of_range) {
    if (!magnitude_below_one(text)) return std::unexpected(error_here("number out of range"));
    value = 0;
  }
  return negative ? -value : value;
}

// Long strings (envelopes, message texts) are mostly plain ASCII: those stretches are
// passed over a word at a time, and a string that stayed ASCII throughout needs no UTF-8
// check.
JsonStatus JsonReader::parse_string_body() {
  // scratch_ holds only the current string, and clearing it here makes views from earlier reads
  // stale.
  scratch_.clear();
  bool plain_ascii = true;
  for (;;) {
    size_t run = index_;
    // memcpy reads each word at any alignment. Skipping words whole keeps plain_ascii right,
    // because a byte at or above 0x80 always makes may_hold_special say yes.
    for (uint64_t word; input_.size() - run >= sizeof word; run += sizeof word) {
      std::memcpy(&word, input_.data() + run, sizeof word);
      if (may_hold_special(word)) break;
    }
    // The byte-wise scan stops only at a quote, a backslash or a control byte. Bytes at or above
    // 0x80 pass but clear plain_ascii.
    while (run < input_.size()) {
      auto c = static_cast<uint8_t>(input_[run]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      plain_ascii = plain_ascii && c < 0x80;
      ++run;
    }
    // Unescaped text is copied with one append per run, from the old index_ up to the stopping
    // byte.
    scratch_.append(input_.data() + index_, run - index_);
    index_ = run;
    if (index_ == input_.size()) return std::unexpected(error_here("EOF while parsing a string"));
    const char c = input_[index_++];
    if (c == '"') {
      // UTF-8 is checked once over the decoded text, and only when a non-ASCII byte or an escape
      // was seen.
      if (!plain_ascii && !valid_utf8(scratch_)) {
        return std::unexpected(error_here("invalid unicode code point"));
      }
      return {};
    }
    if (c != '\\') {
      return std::unexpected(
          error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    // An escape may emit non-ASCII bytes, so the final UTF-8 check must run.
    plain_ascii = false;
    if (auto ok = parse_escape(); !ok) return ok;
  }
}

JsonResult<uint16_t> JsonReader::parse_hex4() {
  // With fewer than four characters left, index_ moves to the end so that the error points at EOF.
  if (input_.size() - index_ < 4) {
    index_ = input_.size();
    return std::unexpected(error_here("EOF while parsing a string"));
  }
  uint16_t value = 0;
  bool valid = true;
  // All four characters are consumed before validity is checked, so an invalid escape is reported
  // just past them. The mask digit & 0xF keeps a negative hex_value from spilling into other bits.
  for (int k = 0; k < 4; ++k) {
    int digit = hex_value(input_[index_ + k]);
    valid = valid && digit >= 0;
    value = static_cast<uint16_t>((value << 4) | (digit & 0xF));
  }
  index_ += 4;
  if (!valid) return std::unexpected(error_here("invalid escape"));
  return value;
}

JsonStatus JsonReader::parse_escape() {
  if (index_ >= input_.size()) return std::unexpected(error_here("EOF while parsing a string"));
  switch (input_[index_++]) {
    case '"': scratch_.push_back('"'); return {};
    case '\\': scratch_.push_back('\\'); return {};
    case '/': scratch_.push_back('/'); return {};
    case 'b': scratch_.push_back('\b'); return {};
    case 'f': scratch_.push_back('\f'); return {};
    case 'n': scratch_.push_back('\n'); return {};
    case 'r': scratch_.push_back('\r'); return {};
    case 't': scratch_.push_back('\t'); return {};
    case 'u': break;
    default: return std::unexpected(error_here("invalid escape"));
  }
  auto lead = parse_hex4();
  if (!lead) return std::unexpected(lead.error());
  // A value in the trailing-surrogate range cannot start a pair and is refused.
  if (*lead >= 0xDC00 && *lead <= 0xDFFF) {
    return std::unexpected(error_here("lone leading surrogate in hex escape"));
  }
  // Outside D800..DBFF the value is a whole code point on its own.
  if (*lead < 0xD800 || *lead > 0xDBFF) {
    append_utf8(*lead, scratch_);
    return {};
  }
  for (char expected : {'\\', 'u'}) {
    if (index_ >= input_.size()) return std::unexpected(error_here("EOF while parsing a string"));
    if (input_[index_++] != expected) {
      return std::unexpected(error_here("unexpected end of hex escape"));
    }
  }
  auto trail = parse_hex4();
  if (!trail) return std::unexpected(trail.error());
  if (*trail < 0xDC00 || *trail > 0xDFFF) {
    return std::unexpected(error_here("lone leading surrogate in hex escape"));
  }
  append_utf8(0x10000 + ((uint32_t{*lead} - 0xD800) << 10) + (*trail - 0xDC00), scratch_);
  return {};
}

JsonStatus JsonReader::skip_string_body() {
  for (;;) {
    while (index_ < input_.size()) {
      auto c = static_cast<uint8_t>(input_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == input_.size()) return std::unexpected(error_here("EOF while parsing a string"));
    const char c = input_[index_];
    if (c == '"') {
      eat();
      return {};
    }
    if (c != '\\') {
      return std::unexpected(
          error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    eat();
    if (index_ >= input_.size()) return std::unexpected(error_here("EOF while parsing a string"));
    switch (input_[index_++]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      case 'u':
        if (auto hex = parse_hex4(); !hex) return std::unexpected(hex.error());
        break;
      default: return std::unexpected(error_here("invalid escape"));
    }
  }
}

// first stays true until a member has been seen, so a comma is accepted only between members. On
// true, index_ stays on the key's opening quote for read_key or begin_number_key; on false it
// stays on the closing brace for end_object.
JsonResult<bool> JsonReader::object_has_next(bool& first) {
  std::optional<char> next = peek_past_whitespace();
  if (next == '}') return false;
  if (next == ',' && !first) {
    eat();
    next = peek_past_whitespace();
  } else if (next) {
    // Two members with no comma between them, as in {"a":1 "b":2}, stop here.
    if (!first) return std::unexpected(error_at_peek("expected `,` or `}`"));
    first = false;
  } else {
    return std::unexpected(error_at_peek("EOF while parsing an object"));
  }
  if (next == '"') return true;
  if (next == '}') return std::unexpected(error_at_peek("trailing comma"));
  if (next) return std::unexpected(error_at_peek("key must be a string"));
  return std::unexpected(error_at_peek("EOF while parsing a value"));
}

// Follows the same protocol for arrays. On true, index_ is at the element's first character, which
// is left for the caller to read.
JsonResult<bool> JsonReader::array_has_next(bool& first) {
  std::optional<char> next = peek_past_whitespace();
  if (next == ']') return false;
  if (next == ',' && !first) {
    eat();
    next = peek_past_whitespace();
  } else if (next) {
    if (!first) return std::unexpected(error_at_peek("expected `,` or `]`"));
    first = false;
  } else {
    return std::unexpected(error_at_peek("EOF while parsing a list"));
  }
  if (next == ']') return std::unexpected(error_at_peek("trailing comma"));
  if (next) return true;
  return std::unexpected(error_at_peek("EOF while parsing a value"));
}

// Precondition: index_ is on the key's opening quote, as object_has_next leaves it. The view lives
// in scratch_.
JsonResult<std::string_view> JsonReader::read_key() {
  eat();
  if (auto ok = parse_string_body(); !ok) return std::unexpected(ok.error());
  return std::string_view(scratch_);
}

// Serves keys that hold a number in quotes, such as "12". It eats the opening quote and only
// checks that a number starts, leaving the number to the caller. end_number_key then needs the
// closing quote right away, with no whitespace before it.
JsonStatus JsonReader::begin_number_key() {
  eat();
  std::optional<char> next = peek();
  if (!next || (*next != '-' && !is_json_digit(*next))) {
    return std::unexpected(error_here("invalid value: expected key to be a number in quotes"));
  }
  return {};
}

JsonStatus JsonReader::end_number_key() {
  if (peek() != '"') return std::unexpected(error_at_peek("expected `\"`"));
  eat();
  return {};
}

JsonStatus JsonReader::object_colon() {
  std::optional<char> next = peek_past_whitespace();
  if (next == ':') {
    eat();
    return {};
  }
  if (next) return std::unexpected(error_at_peek("expected `:`"));
  return std::unexpected(error_at_peek("EOF while parsing an object"));
}

// A comma here is reported as a trailing comma, and any other character as trailing characters.
JsonStatus JsonReader::end_object() {
  std::optional<char> next = peek_past_whitespace();
  if (next == '}') {
    eat();
    return {};
  }
  if (next == ',') return std::unexpected(error_at_peek("trailing comma"));
  if (next) return std::unexpected(error_at_peek("trailing characters"));
  return std::unexpected(error_at_peek("EOF while parsing an object"));
}

JsonStatus JsonReader::end_array() {
  std::optional<char> next = peek_past_whitespace();
  if (next == ']') {
    eat();
    return {};
  }
  // After a comma, ] is reported as a trailing comma and anything else as trailing characters.
  if (next == ',') {
    eat();
    if (peek_past_whitespace() == ']') return std::unexpected(error_at_peek("trailing comma"));
    return std::unexpected(error_at_peek("trailing characters"));
  }
  if (next) return std::unexpected(error_at_peek("trailing characters"));
  return std::unexpected(error_at_peek("EOF while parsing a list"));
}

// Only whitespace may follow the top-level value.
JsonStatus JsonReader::end_document() {
  if (peek_past_whitespace()) return std::unexpected(error_at_peek("trailing characters"));
  return {};
}

// next must be the character under index_, as peek_past_whitespace returned it. Brackets fall to
// the default branch and are refused as expected value.
JsonStatus JsonReader::skip_scalar(char next) {
  switch (next) {
    case 'n': eat(); return expect_literal("ull");
    case 't': eat(); return expect_literal("rue");
    case 'f': eat(); return expect_literal("alse");
    case '"': eat(); return skip_string_body();
    default:
      if (next != '-' && !is_json_digit(next)) return std::unexpected(error_at_peek("expected value"));
      if (auto number = parse_number(); !number) return std::unexpected(number.error());
      return {};
  }
}

JsonStatus JsonReader::skip_value() {
  // The open brackets, innermost last: the only memory that skipping takes.
  std::string open;
  for (;;) {
    std::optional<char> next = peek_past_whitespace();
    if (!next) return std::unexpected(error_at_peek("EOF while parsing a value"));
    bool expect_value = false;
    // Empty brackets such as [] or {} are a complete value and never go on the stack.
    if (*next == '[' || *next == '{') {
      const char close = *next == '[' ? ']' : '}';
      eat();
      if (peek_past_whitespace() == close) {
        eat();
      } else {
        open.push_back(*next);
        if (*next == '[') continue;
        // A non-empty object is entered by reading its first key and colon, so the loop's next
        // turn skips that member's value.
        bool first = true;
        auto more = object_has_next(first);
        if (!more) return std::unexpected(more.error());
        eat();
        if (auto ok = skip_string_body(); !ok) return ok;
        if (auto ok = object_colon(); !ok) return ok;
        continue;
      }
    } else if (auto ok = skip_scalar(*next); !ok) {
      return ok;
    }
    // After a value: close brackets until a comma asks for the next value.
    while (!open.empty() && !expect_value) {
      const bool in_object = open.back() == '{';
      next = peek_past_whitespace();
      if (next == (in_object ? '}' : ']')) {
        eat();
        open.pop_back();
      } else if (next == ',') {
        // With first false, the helper both demands and consumes the comma already seen.
        bool first = false;
        auto more = in_object ? object_has_next(first) : array_has_next(first);
        if (!more) return std::unexpected(more.error());
        if (in_object) {
          eat();
          if (auto ok = skip_string_body(); !ok) return ok;
          if (auto ok = object_colon(); !ok) return ok;
        }
        expect_value = true;
      } else if (next) {
        return std::unexpected(error_at_peek(in_object ? "expected `,` or `}`" : "expected `,` or `]`"));
      } else {
        return std::unexpected(
            error_at_peek(in_object ? "EOF while parsing an object" : "EOF while parsing a list"));
      }
    }
    if (open.empty()) return {};
  }
}

// Builds an nlohmann::json value recursively, and only arrays and objects spend depth through
// enter and leave.
JsonResult<nlohmann::json> JsonReader::read_value() {
  std::optional<char> next = peek_past_whitespace();
  if (!next) return std::unexpected(error_at_peek("EOF while parsing a value"));
  switch (*next) {
    case 'n':
    case 't':
    case 'f':
      if (auto ok = skip_scalar(*next); !ok) return std::unexpected(ok.error());
      if (*next == 'n') return nullptr;
      return *next == 't';
    case '"': {
      eat();
      if (auto ok = parse_string_body(); !ok) return std::unexpected(ok.error());
      // The string is copied out of scratch_, which the next string parse would overwrite.
      return std::string(scratch_.data(), scratch_.size());
    }
    case '[': {
      if (auto ok = enter(); !ok) return std::unexpected(ok.error());
      eat();
      nlohmann::json array = nlohmann::json::array();
      bool first = true;
      for (;;) {
        auto more = array_has_next(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto element = read_value();
        if (!element) return element;
        array.push_back(std::move(*element));
      }
      leave();
      if (auto ok = end_array(); !ok) return std::unexpected(ok.error());
      return array;
    }
    case '{': {
      if (auto ok = enter(); !ok) return std::unexpected(ok.error());
      eat();
      nlohmann::json object = nlohmann::json::object();
      bool first = true;
      for (;;) {
        auto more = object_has_next(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto key = read_key();
        if (!key) return std::unexpected(key.error());
        // The key is copied before read_value reuses scratch_. A repeated key overwrites the
        // earlier member, so the last one wins.
        std::string name(*key);
        if (auto ok = object_colon(); !ok) return std::unexpected(ok.error());
        auto member = read_value();
        if (!member) return member;
        object[name] = std::move(*member);
      }
      leave();
      if (auto ok = end_object(); !ok) return std::unexpected(ok.error());
      return object;
    }
    default: {
      if (*next != '-' && !is_json_digit(*next)) return std::unexpected(error_at_peek("expected value"));
      auto number = parse_number();
      if (!number) return std::unexpected(number.error());
      switch (number->kind) {
        // Each kind keeps its exact type: uint64_t, int64_t or double.
        case JsonNumber::Kind::kUnsigned: return number->u;
        case JsonNumber::Kind::kSigned: return number->i;
        case JsonNumber::Kind::kFloat: break;
      }
      return number->f;
    }
  }
}

std::string JsonError::to_string() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace vova::client

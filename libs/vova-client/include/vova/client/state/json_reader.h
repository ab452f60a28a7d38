// JsonReader: a pull reader over one JSON text. The record codecs drive it token by token;
// it keeps the position for error messages and the nesting budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vova/client/state/json_error.h"
#include "vova/client/state/secret_text.h"

namespace vova::client {

// A JSON number as written: integers by width, anything else (a fraction, an exponent,
// -0, or an integer beyond 64 bits) as floating point.
struct JsonNumber {
  enum class Kind { kUnsigned, kSigned, kFloat };
  Kind kind = Kind::kUnsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

class JsonReader {
 public:
  // Arrays and objects may nest this many levels minus one.
  static constexpr int kNestingLimit = 128;

  explicit JsonReader(std::string_view input) : input_(input) {}
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // Skips blanks and returns the next byte without consuming it; nullopt at the end.
  std::optional<char> peek_past_whitespace();
  // The next byte without skipping anything.
  std::optional<char> peek() const;
  void eat() { ++index_; }

  // Errors at the current position (after what was consumed) and at the next byte.
  JsonError error_here(std::string message) const;
  JsonError error_at_peek(std::string message) const;
  // Fills in the position of an error raised by a record rule.
  JsonError placed(JsonError error) const;

  // Opening an array or object spends one level of the nesting budget.
  JsonStatus enter();
  void leave() { ++depth_left_; }

  // For a value of the wrong kind: consumes a scalar and describes it ("invalid type:
  // {found}, expected {expected}"), or names an array or object without consuming it.
  JsonError invalid_type_at_peek(std::string_view expected);

  // Typed scalar reads; each fails with the invalid-type message naming `expected`.
  JsonResult<std::string_view> read_string(std::string_view expected);
  JsonResult<bool> read_bool(std::string_view expected);
  JsonResult<JsonNumber> read_number(std::string_view expected);
  // Reads a null if one stands next; false leaves the reader where it was.
  JsonResult<bool> read_null_if_present();

  // Member and element iteration. `first` starts true. True means a key (the reader then
  // stands before its opening quotation mark) or an element follows; false means the
  // closing bracket is next (not consumed).
  JsonResult<bool> object_has_next(bool& first);
  JsonResult<bool> array_has_next(bool& first);
  // Reads a member name (the reader stands before its quotation mark). The view lasts
  // until the next string is read.
  JsonResult<std::string_view> read_key();
  // A member name that holds a decimal integer, such as "2": begin_number_key consumes the
  // opening quotation mark and checks that a number follows, read_number reads it, and
  // end_number_key requires the closing quotation mark right after it.
  JsonStatus begin_number_key();
  JsonStatus end_number_key();
  JsonStatus object_colon();
  JsonStatus end_object();
  JsonStatus end_array();
  // Only blanks may follow the document's value.
  JsonStatus end_document();

  // Skips one well-formed value without building it and without recursion; it costs one
  // byte per open bracket and does not count towards the nesting limit.
  JsonStatus skip_value();
  // Reads one value whole; its arrays and objects count towards the nesting limit.
  JsonResult<nlohmann::json> read_value();

 private:
  JsonStatus expect_literal(std::string_view rest);
  JsonResult<JsonNumber> parse_number();
  JsonResult<double> parse_float_tail(size_t start);
  JsonStatus parse_string_body();
  JsonStatus skip_string_body();
  JsonStatus parse_escape();
  JsonResult<uint16_t> parse_hex4();
  JsonStatus skip_scalar(char peek);

  std::string_view input_;
  size_t index_ = 0;
  int depth_left_ = kNestingLimit;
  // Decoded strings; it may hold message text and key material, so it wipes itself.
  SecretText scratch_;
};

// "floating point `1.0`"-style rendering of a number that is not an integer.
std::string describe_float(double value);
// How a kept value is named in an invalid-type message ("null", "integer `5`", "map", ...).
std::string describe_value(const nlohmann::json& value);
// The invalid-type, invalid-value and invalid-length messages of the record rules.
std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_length_message(size_t count, std::string_view expected);

}  // namespace vova::client

// JsonError: why a JSON record did not read, and where reading stopped.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace vova::client {

// A failed read yields only this error and no part of the record. The message may quote
// text from the input (an unknown variant, a string of the wrong kind), so it is handed
// to the caller and never logged by the reader.
struct JsonError {
  std::string message;
  // 1-based line; column counts the bytes of that line before the position. Line 0 marks
  // an error raised by a record rule whose position the enclosing value fills in.
  uint64_t line = 0;
  uint64_t column = 0;

  static JsonError unplaced(std::string message) { return JsonError{std::move(message), 0, 0}; }
  bool placed() const { return line != 0; }

  // "{message} at line {line} column {column}".
  std::string to_string() const;

  friend bool operator==(const JsonError&, const JsonError&) = default;
};

template <typename T>
using JsonResult = std::expected<T, JsonError>;
using JsonStatus = std::expected<void, JsonError>;

}  // namespace vova::client

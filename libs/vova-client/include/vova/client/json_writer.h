// JsonWriter: appends compact JSON text to a buffer. Writing never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vova::client {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // A member name; the member's value is the next thing written.
  void key(std::string_view name);

  void string(std::string_view text);
  void u64(uint64_t value);
  void i64(int64_t value);
  void boolean(bool value);
  void null();

 private:
  void before_value();

  std::string& out_;
  // One entry per open array or object: whether it holds a value yet.
  std::vector<bool> has_items_;
  bool after_key_ = false;
};

}  // namespace vova::client

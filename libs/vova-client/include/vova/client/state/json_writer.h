// JsonWriter: appends compact JSON text to a buffer. Writing never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vova/client/state/secret_text.h"

namespace vova::client {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(&out, nullptr) {}
  // For records that hold secrets: the text grows in wiping memory, so no outgrown copy of
  // it is left behind.
  explicit JsonWriter(SecretText& out) : out_(nullptr, &out) {}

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
  // Exactly one of the two buffers is set.
  class Output {
   public:
    Output(std::string* plain, SecretText* secret) : plain_(plain), secret_(secret) {}
    void push_back(char c) {
      if (secret_) secret_->push_back(c);
      else plain_->push_back(c);
    }
    void append(std::string_view text) {
      if (secret_) secret_->append(text);
      else plain_->append(text);
    }
    Output& operator+=(std::string_view text) {
      append(text);
      return *this;
    }

   private:
    std::string* plain_;
    SecretText* secret_;
  };

  void before_value();

  Output out_;
  // One entry per open array or object: whether it holds a value yet.
  std::vector<bool> has_items_;
  bool after_key_ = false;
};

}  // namespace vova::client

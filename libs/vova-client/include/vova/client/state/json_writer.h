// JsonWriter: appends compact JSON text to a buffer. Writing never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vova/client/state/secret_text.h"

namespace vova::client {

// Takes a streaming JsonWriter's text piece by piece, in order.
class JsonSink {
 public:
  virtual void take(std::string_view piece) = 0;

 protected:
  ~JsonSink() = default;
};

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(&out, nullptr) {}
  // For records that hold secrets: the text grows in wiping memory, so no outgrown copy of
  // it is left behind.
  explicit JsonWriter(SecretText& out) : out_(nullptr, &out) {}
  // Streaming, for texts too large to hold whole: the text gathers in `buffer` and goes to
  // `sink` before a value whenever the buffer holds `piece_size` bytes or more, and at
  // flush(). A piece may run over `piece_size` by the last value written into it.
  JsonWriter(SecretText& buffer, JsonSink& sink, size_t piece_size)
      : out_(nullptr, &buffer, &sink, piece_size) {}

  // Hands what the buffer holds to the sink; for a streaming writer once the text is done.
  void flush() { out_.hand_over(); }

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
    Output(std::string* plain, SecretText* secret, JsonSink* sink = nullptr, size_t piece_size = 0)
        : plain_(plain), secret_(secret), sink_(sink), piece_size_(piece_size) {}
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
    void hand_over_when_full() {
      if (sink_ && secret_->size() >= piece_size_) hand_over();
    }
    void hand_over() {
      if (!sink_ || secret_->empty()) return;
      sink_->take(*secret_);
      secret_->clear();
    }

   private:
    std::string* plain_;
    SecretText* secret_;
    JsonSink* sink_;  // set for a streaming writer, whose buffer is secret_
    size_t piece_size_;
  };

  void before_value();

  Output out_;
  // One entry per open array or object: whether it holds a value yet.
  std::vector<bool> has_items_;
  bool after_key_ = false;
};

}  // namespace vova::client

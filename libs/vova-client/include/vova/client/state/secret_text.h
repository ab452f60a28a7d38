// Texts that hold secrets or private message content.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "vova/crypto/secure.h"

namespace vova::client {

using WipingString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// A text whose heap blocks are wiped when they are released or outgrown, and whose
// buffer, the string's own inline one included, is wiped when it is dropped. Every text
// made here starts on the heap, so that no secret sits in the inline buffer, whose bytes
// would otherwise stay behind once a longer text moved the contents to the heap.
class SecretText : public WipingString {
 public:
  SecretText() { reserve(kHeapCapacity); }
  explicit SecretText(std::string_view text) {
    reserve(std::max(kHeapCapacity, text.size()));
    append(text);
  }
  SecretText(const char* text) : SecretText(std::string_view(text)) {}  // NOLINT
  SecretText(const char* text, size_t n) : SecretText(std::string_view(text, n)) {}
  SecretText(size_t n, char c) {
    reserve(std::max(kHeapCapacity, n));
    append(n, c);
  }
  SecretText(const WipingString& other) : SecretText(std::string_view(other)) {}  // NOLINT
  SecretText(WipingString&& other) noexcept : WipingString(std::move(other)) {}    // NOLINT
  SecretText(const SecretText& other) : SecretText(std::string_view(other)) {}
  SecretText(SecretText&& other) noexcept : WipingString(std::move(other)) {}
  SecretText& operator=(const SecretText& other) {
    if (this != &other) assign(other.data(), other.size());
    return *this;
  }
  SecretText& operator=(SecretText&& other) noexcept {
    WipingString::operator=(std::move(other));
    return *this;
  }
  SecretText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  SecretText& operator=(const char* text) { return *this = std::string_view(text); }
  ~SecretText() { secure_wipe(data(), capacity()); }

 private:
  // Above the inline buffer of every standard library (15 or 22 characters).
  static constexpr size_t kHeapCapacity = 32;
};

inline SecretText secret_text(std::string_view text) { return SecretText(text); }

// Overwrites the whole capacity with zeros (the inline buffer of short texts included),
// then empties the text.
void wipe_text(SecretText& text);

}  // namespace vova::client

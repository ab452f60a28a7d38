// Texts that hold secrets or private message content.
#pragma once

#include <string>
#include <string_view>

#include "vova/crypto/secure.h"

namespace vova::client {

// A text whose heap blocks are wiped when they are released or outgrown.
using SecretText = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

inline SecretText secret_text(std::string_view text) { return SecretText(text); }

// Overwrites the whole capacity with zeros (the inline buffer of short texts included),
// then empties the text.
void wipe_text(SecretText& text);

}  // namespace vova::client

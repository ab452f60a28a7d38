// Conversation and group ids: the first 16 bytes of a labelled SHA-384 digest, as 32
// lowercase hexadecimal digits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vova::client {

// The id of the direct conversation among these accounts; order and repeats do not matter.
std::string conversation_id(std::vector<std::string> account_ids);

std::string group_id(std::string_view creator, std::string_view nonce);

}  // namespace vova::client

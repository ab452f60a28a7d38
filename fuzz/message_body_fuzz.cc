// Reads arbitrary bytes as the decrypted payload of a message. A body that reads must be
// written back to a text that reads to the same body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vova/client/state/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vova::client;
  auto body = read_message_body(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!body) return 0;
  auto again = read_message_body(to_json(*body));
  if (!again || !(*again == *body)) std::abort();
  return 0;
}

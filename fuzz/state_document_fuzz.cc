// Reads arbitrary bytes as a state document. A document that reads must write back to a
// text that reads to the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vova/client/state/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vova::client;
  auto state = read_state_document(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!state) return 0;
  auto again = read_state_document(write_state_document(*state));
  if (!again || !(*again == *state)) std::abort();
  return 0;
}

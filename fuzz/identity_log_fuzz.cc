// Verifies arbitrary bytes as an identity log: length-prefixed encoded entries, each
// decoded, then the whole chain checked with its signatures. At most 16 entries, so that
// every input stays cheap.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vova/client/identity/account_state.h"
#include "vova/client/identity/log_entry.h"
#include "vova/crypto/canon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vova::client;
  vova::CanonReader reader(vova::ByteView(data, size));
  std::vector<vova::Bytes> entries;
  while (reader.remaining() > 0 && entries.size() < 16) {
    auto entry = reader.read_bytes();
    if (!entry) return 0;
    entries.emplace_back(entry->begin(), entry->end());
  }
  auto log = decode_log_entries(entries);
  if (!log) return 0;
  (void)verify_identity_log(*log);
  return 0;
}

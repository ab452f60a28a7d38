// Decodes arbitrary bytes as a device certificate, revocation, signed prekey, identity-log
// entry or key-set list, picked by the first byte. Whatever decodes must encode back to
// exactly the bytes it came from: each record has one byte form. Signatures are not
// checked, so every input stays cheap.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "vova/client/identity/device_cert.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/identity/revocation.h"
#include "vova/client/identity/signed_prekey.h"
#include "vova/client/identity/suite_key_set.h"

namespace {

template <typename Record>
void round_trip(vova::ByteView input) {
  auto record = Record::decode(input);
  if (!record) return;
  auto bytes = record->encode();
  if (!bytes || vova::ByteView(*bytes).size() != input.size() ||
      !std::equal(input.begin(), input.end(), bytes->begin())) {
    std::abort();
  }
}

void key_set_list(vova::ByteView input) {
  auto sets = vova::client::decode_suite_key_sets(input);
  if (!sets) return;
  auto bytes = vova::client::encode_suite_key_sets(*sets);
  if (!bytes || !std::equal(input.begin(), input.end(), bytes->begin(), bytes->end())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const vova::ByteView input(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0: round_trip<vova::client::DeviceCert>(input); break;
    case 1: round_trip<vova::client::Revocation>(input); break;
    case 2: round_trip<vova::client::SignedPrekey>(input); break;
    case 3: round_trip<vova::client::LogEntry>(input); break;
    case 4: key_set_list(input); break;
  }
  return 0;
}

// Parses arbitrary bytes as a hybrid KEM public key, verifying key or KEM ciphertext of
// the suite the first byte picks. What parses must keep exactly the bytes it came from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vova/crypto/kem.h"
#include "vova/crypto/sig.h"

namespace {

template <typename Key>
void parse(vova::SuiteId suite, vova::ByteView input) {
  auto key = Key::from_bytes(suite, input);
  if (!key) return;
  const vova::Bytes& kept = key->to_bytes();
  if (!std::equal(input.begin(), input.end(), kept.begin(), kept.end())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Suites 1 to 3 and one that does not exist.
  const vova::SuiteId suite = static_cast<vova::SuiteId>(data[0] % 4 + 1);
  const vova::ByteView input(data + 1, size - 1);
  switch ((data[0] >> 2) % 3) {
    case 0: parse<vova::HybridKemPublicKey>(suite, input); break;
    case 1: parse<vova::HybridVerifyingKey>(suite, input); break;
    case 2: parse<vova::HybridKemCiphertext>(suite, input); break;
  }
  return 0;
}

// Reads arbitrary bytes as a key store file or as the decrypted secrets, picked by the
// first byte. What reads must be written back to a text that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vova/client/keystore/keystore.h"
#include "vova/client/keystore/secrets.h"

namespace {

using namespace vova::client;

void keystore_file(std::string_view text) {
  auto file = read_keystore_file(text);
  if (!file) return;
  auto again = read_keystore_file(keystore_file_text(*file));
  if (!again || !(*again == *file)) std::abort();
}

void secrets(std::string_view text) {
  auto read = read_secrets_json(text);
  if (!read) return;
  const SecretText written = write_secrets_json(*read);
  auto again = read_secrets_json(std::string_view(written.data(), written.size()));
  if (!again || !(*again == *read)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    secrets(text);
  } else {
    keystore_file(text);
  }
  return 0;
}

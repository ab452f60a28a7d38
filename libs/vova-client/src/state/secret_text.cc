/*
 * Overwrites a secret text's entire capacity, not only its length, then empties and shrinks it.
 */
#include "vova/client/state/secret_text.h"

namespace vova::client {

void wipe_text(SecretText& text) {
  secure_wipe(text.data(), text.capacity());
  text.clear();
  text.shrink_to_fit();
}

}  // namespace vova::client

/*
 * Clears every field of the secret records in place and reads and writes Secrets as JSON.
 * wipe_list wipes each element and then frees the list's storage, so nothing is left in spare
 * capacity.
 */
#include "vova/client/keystore/secrets.h"

namespace vova::client {
namespace {

// Releasing the storage goes through the wiping allocator, which clears the spare slots.
template <typename T>
void wipe_list(WipingVector<T>& list) {
  for (T& item : list) {
    // Plain texts go through wipe_text; records go through their own wipe.
    if constexpr (std::is_same_v<T, SecretText>) wipe_text(item);
    else item.wipe();
  }
  list.clear();
  // Giving the block back brings capacity to 0, which WipeClearsEveryField checks after a wipe.
  list.shrink_to_fit();
}

}  // namespace

void SuiteSecret::wipe() {
  suite = 0;
  wipe_text(sig);
  wipe_text(kem);
}

void ChannelKeySecret::wipe() {
  wipe_text(group);
  epoch = 0;
  suite = 0;
  wipe_text(seed);
}

void PrekeySecret::wipe() {
  kind = 0;
  suite = 0;
  prekey_id = 0;
  wipe_text(seed);
  created = 0;
}

void Secrets::wipe() {
  wipe_text(device_sig);
  wipe_text(device_kem);
  wipe_list(old_device_kem);
  if (aik) wipe_text(*aik);
  aik.reset();
  aik_suite = 0;
  wipe_list(suite_keys);
  wipe_list(channel_keys);
  for (auto& [fingerprint, prekey] : prekeys) prekey.wipe();
  prekeys.clear();
  kem_keys.clear();
}

SecretText write_secrets_json(const Secrets& secrets) { return to_secret_json(secrets); }

JsonResult<Secrets> read_secrets_json(std::string_view text) {
  return read_json_document<Secrets>(text);
}

}  // namespace vova::client

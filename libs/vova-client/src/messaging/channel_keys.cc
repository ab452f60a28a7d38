/*
 * Manages the group channel keys kept in the secrets: lookup by group and epoch, rebuilding a KEM
 * secret key from the stored seed, and taking in a received key. Taking one in checks the suite
 * and the seed, adds it only once, passes the group to take_old_channel_epochs and saves the
 * keystore. If the save fails, both changes are undone so that memory matches what is on disk.
 */
#include "vova/client/messaging/channel_keys.h"

#include <algorithm>

#include "vova/client/common/base64.h"
#include "vova/client/keystore/channel_epochs.h"
#include "vova/client/keystore/device_keys.h"

namespace vova::client {
namespace {

// The accepted suites are the inclusive range from kSuiteBase to kSuiteUltra.
bool known_suite(uint16_t suite) { return suite >= kSuiteBase && suite <= kSuiteUltra; }

// Returns the first entry matching both group and epoch, or nullptr if there is none.
const ChannelKeySecret* find_channel_key(const Secrets& secrets, std::string_view group_id,
                                         uint64_t epoch) {
  auto found = std::ranges::find_if(secrets.channel_keys, [&](const ChannelKeySecret& entry) {
    return std::string_view(entry.group) == group_id && entry.epoch == epoch;
  });
  return found == secrets.channel_keys.end() ? nullptr : &*found;
}

}  // namespace

ClientResult<HybridKemSecretKey> channel_key(const Client& client, std::string_view group_id,
                                             uint64_t epoch) {
  const ChannelKeySecret* entry = find_channel_key(client.secrets(), group_id, epoch);
  if (!entry)
    return std::unexpected(ClientError::invalid_input("channel key not available on this device"));
  if (!known_suite(entry->suite))
    return std::unexpected(CryptoError::unsupported_suite(entry->suite));
  return kem_secret_from_seed_text(entry->seed, entry->suite);
}

ClientResult<void> accept_channel_key(Client& client, const Control::ChannelKey& received) {
  if (!known_suite(received.suite))
    return std::unexpected(CryptoError::unsupported_suite(received.suite));
  auto seed = base64url_decode_secret(received.seed);
  if (!seed) return std::unexpected(ClientError::invalid_input("channel key"));
  // Only checked: the key is rebuilt from the stored seed when a post arrives.
  if (auto key = HybridKemSecretKey::from_bytes(received.suite, *seed); !key) {
    return std::unexpected(key.error());
  }
  // A group and epoch already held returns success after the checks, changing and saving nothing.
  if (find_channel_key(client.secrets(), received.group, received.epoch)) return {};
  auto& held = client.secrets().channel_keys;
  held.emplace_back(secret_text(received.group), received.epoch, received.suite, received.seed);
  // What take_old_channel_epochs removes is kept so that it can be put back if the save fails.
  auto taken = take_old_channel_epochs(client.secrets(), received.group);
  // A key kept only in memory would pass for stored when its item comes again, and be
  // gone after the next unlock.
  if (auto saved = save_keystore(client); !saved) {
    // Duplicates returned earlier, so only the entry just added matches this group and epoch.
    std::erase_if(held, [&](const ChannelKeySecret& key) {
      return std::string_view(key.group) == received.group && key.epoch == received.epoch;
    });
    restore_channel_epochs(client.secrets(), std::move(taken));
    return saved;
  }
  return {};
}

}  // namespace vova::client

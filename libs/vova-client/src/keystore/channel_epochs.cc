#include "vova/client/keystore/channel_epochs.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

namespace vova::client {

WipingVector<ChannelKeySecret> take_old_channel_epochs(Secrets& secrets, std::string_view group) {
  auto& keys = secrets.channel_keys;
  auto of_group = [&](const ChannelKeySecret& key) { return std::string_view(key.group) == group; };
  std::vector<uint64_t> epochs;
  for (const ChannelKeySecret& key : keys) {
    if (of_group(key)) epochs.push_back(key.epoch);
  }
  WipingVector<ChannelKeySecret> taken;
  if (epochs.size() <= kChannelEpochsKept) return taken;
  std::ranges::nth_element(epochs, epochs.begin() + (kChannelEpochsKept - 1), std::greater<>());
  const uint64_t oldest_kept = epochs[kChannelEpochsKept - 1];
  auto old = [&](const ChannelKeySecret& key) { return of_group(key) && key.epoch < oldest_kept; };
  // In place: a buffer of the library's would hold the seeds outside wiping memory. The
  // order of the keys carries nothing, as no two share a channel and an epoch.
  auto first_old = std::partition(keys.begin(), keys.end(), std::not_fn(old));
  std::move(first_old, keys.end(), std::back_inserter(taken));
  keys.erase(first_old, keys.end());
  return taken;
}

void restore_channel_epochs(Secrets& secrets, WipingVector<ChannelKeySecret> taken) {
  for (ChannelKeySecret& key : taken) secrets.channel_keys.push_back(std::move(key));
}

}  // namespace vova::client

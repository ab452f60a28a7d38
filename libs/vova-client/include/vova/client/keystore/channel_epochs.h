// How many epochs of one channel's key this device keeps. Every change of a channel's
// members brings a key for a new epoch, and any account can make this one a member of a
// channel it owns and send keys for as many epochs as it likes: each kept for ever would
// grow the key store until it no longer opens, and slow the search for the key of every
// item this device holds none for.
#pragma once

#include <cstddef>
#include <string_view>

#include "vova/client/keystore/secrets.h"

namespace vova::client {

// The current epoch and the ones before it whose posts may still be on their way.
inline constexpr size_t kChannelEpochsKept = 16;

// Takes out of `secrets` the keys of the channel `group` beyond its kChannelEpochsKept
// highest epochs, and gives them back, so that a caller whose write of the key store
// fails can put them back.
WipingVector<ChannelKeySecret> take_old_channel_epochs(Secrets& secrets, std::string_view group);

// Puts keys taken by take_old_channel_epochs back.
void restore_channel_epochs(Secrets& secrets, WipingVector<ChannelKeySecret> taken);

}  // namespace vova::client

// One run of fetching this device's inbox: every item processed, the state saved, the
// handled items acknowledged, expired messages swept, the group controls not yet sent to
// every member sent again and the prekeys topped up.
#pragma once

#include <cstdint>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"

namespace vova::client {

// The number of items that produced a stored message. Items that are refused (they fail
// authentication or the rules) are discarded, with one "message_rejected" event for the
// run (their count and the first one's reason); one this device holds no key for is tried
// again after the rest of the batch, which may bring its channel key. Items whose sender's
// log could not be read (the reply did not decode, was too long, or the log failed its
// checks) are refused too, with one event naming their senders; the log is asked for once
// per run. An item whose processing failed for a reason that says nothing about it (the
// network, a server error, the local disk) is neither acknowledged nor recorded as
// refused: it comes again with a later run, until it has been failing for some hours; then
// it is refused with an event naming its sender. Such failures do not fail the run: the
// expiry sweep and the prekey top-up still run.
//
// The state is saved before anything is acknowledged: a failed save acknowledges nothing,
// and the items come again (stored once, as a redelivery is). A run that fetched no item
// and whose record of failing items is unchanged saves nothing. The one-time prekeys used
// leave the key store only after that save, so a crash before it leaves every item
// openable when it comes again. A failed acknowledgement only brings the items again.
ClientResult<uint64_t> sync_inbox(Client& client);

}  // namespace vova::client

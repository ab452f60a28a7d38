/*
 * Builds the metadata of an outgoing envelope of the given kind from this client's account and
 * device ids, stamped with the current Unix time.
 */
#include "vova/client/messaging/sender_meta.h"

#include "vova/client/api/unix_time.h"

namespace vova::client {

EnvelopeMetadata sender_meta(const Client& client, ContentKind kind) {
  EnvelopeMetadata meta =
      EnvelopeMetadata::make(kind, client.state().account_id, client.state().device_id);
  meta.created_at = unix_now();
  return meta;
}

}  // namespace vova::client

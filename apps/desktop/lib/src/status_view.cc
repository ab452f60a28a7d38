/*
 * Gathers the account and device fields of the status view into one JSON object. The fields are
 * read from the client's state and its secrets.
 */
#include "vova/desktop/status_view.h"

namespace vova::desktop {

Json status_view(const client::Client& client) {
  const client::State& state = client.state();
  // Without a pinned own log (a fresh enrollment) there is no account fingerprint yet.
  auto verification = client.own_verification();
  auto device_fingerprint = client.own_device_short_fingerprint();
  // A missing verification or device fingerprint is sent as an empty string, so every key is
  // always present; manager is true only when the secrets hold an aik.
  return Json{
      {"username", state.username},
      {"account_id", state.account_id},
      {"device_id", state.device_id},
      {"device_name", state.device_name},
      {"device_kind", state.device_kind},
      {"manager", client.secrets().aik.has_value()},
      {"fingerprint", verification ? verification->first : ""},
      {"verification_uri", verification ? verification->second : ""},
      {"device_fingerprint", device_fingerprint ? *device_fingerprint : ""},
      {"recovery_acknowledged", state.recovery_acknowledged},
      {"server", state.server},
      {"pending_enrollment", state.pending_enrollment.has_value()},
  };
}

}  // namespace vova::desktop

// The manager device's side of enrolling a new device: checking one open request against
// its commitment and the nonces, and the rows of its listing.
#pragma once

#include <optional>
#include <string>

#include "vova/client/keystore/client_error.h"
#include "vova/client/api/server_records.h"
#include "vova/client/state/state.h"
#include "vova/crypto/bytes.h"

namespace vova::client {

// A request that is not the one this device registered its nonce for, or whose commitment
// does not cover its keys and revealed nonce. It must never be approved.
ClientError enrollment_integrity_error();

// The code for `pending`, or none while a nonce is missing (the device nonce not revealed,
// or no manager nonce of this device). A key field or the commit that does not decode is
// invalid input naming the field; a request that fails its check is the integrity error.
ClientResult<std::optional<std::string>> check_enrollment_request(const State& state,
                                                                  const Pending& pending,
                                                                  ByteView account_fp);

// One row of the manager device's listing. A request that fails its integrity check, or
// whose keys or commit do not decode, stays in the list, flagged and without a code, so
// that one bad row does not hide the others.
struct PendingEnrollment {
  Pending request;
  std::optional<std::string> code;
  bool integrity_failed = false;
};

// What approving the row may rely on: its code (none until both nonces are in), or the
// integrity error for a row that failed its check.
ClientResult<std::optional<std::string>> approval_code(const PendingEnrollment& row);

}  // namespace vova::client

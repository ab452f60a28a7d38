// AccountState: what an identity log proves once every entry has been checked from the
// genesis on.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "vova/client/identity/device_cert.h"
#include "vova/client/identity/identity_error.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/identity/revocation.h"

namespace vova::client {

struct AccountState {
  std::string account_id;
  HybridVerifyingKey aik;  // current after the last entry
  // Every certificate the log added, the latest per device id; revocation removes none.
  std::map<std::string, DeviceCert> devices{};
  std::map<std::string, Revocation> revoked{};  // latest revocation per device id
  uint64_t length = 0;
  Digest48 head{};  // hash of the last entry

  // Certificates neither revoked nor outside their validity window at `now`, in device-id
  // order; they point into this state.
  std::vector<const DeviceCert*> active_devices(int64_t now) const;
};

// Replays the log from its genesis; a log that breaks any rule is refused as a whole.
IdentityResult<AccountState> verify_identity_log(std::span<const LogEntry> log);

// verify_identity_log, and the log must hold the pinned entry `pinned_head` at position
// `pinned_length` - 1 (any valid log extends a pin of length 0); else ForkOrRollback.
IdentityResult<AccountState> verify_log_extends(std::span<const LogEntry> log,
                                                uint64_t pinned_length,
                                                std::span<const uint8_t, 48> pinned_head);

// The state of a log that continues the one `verified` was built from with the entries
// `appended` (the first at position `verified.length`), each checked exactly as
// verify_identity_log checks it there; the entries `verified` stands for are not read
// again. A whole-log replay of the longer log gives the same state or the same error.
IdentityResult<AccountState> extend_verified_state(const AccountState& verified,
                                                   std::span<const LogEntry> appended);

}  // namespace vova::client

// The service's state as rows of the state store, and the state rebuilt from them. Each
// part of the state that outlives a restart (accounts and their logs, prekeys, enrollment
// requests, recovery kits, push registrations, blobs, cloud vault entries, the message
// relay, blob grants) has one entry
// in the table of parts in state_parts.cc: its name, its keys, how the row under a key is
// made from the state and how one row is loaded back. Session tokens, login challenges and
// recovery tokens are short-lived and stay in memory: a client logs in again.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <utility>

#include "state_store.h"

namespace vova::test_server {

struct ServiceState;

// The parts, in the order they are loaded: a part may refer to the parts above it.
enum class StatePart : uint8_t {
  kAccounts,            // by account id
  kPrekeys,             // by device id
  kEnrollments,         // one row, kEnrollmentsKey
  kRecoveryKits,        // by user name
  kPushRegistrations,   // by device id
  kBlobs,               // by blob id
  kVaultEntries,        // by vault_entry_key
  kRelay,               // by relay_key
  kBlobGrants,          // by blob id
};

// Rows by part and key: what changed since the last save.
using ChangedRows = std::set<std::pair<StatePart, std::string>>;

// The enrollment requests are one row, as their order is the order they were filed in.
inline constexpr const char* kEnrollmentsKey = "open";
// The keys of a vault entry's row, by its filing number, and of a relayed message's row, by
// its arrival number: zero-padded, so that the rows sort in that order.
std::string vault_entry_key(uint64_t number);
std::string relay_key(uint64_t number);

// The rows named, as the state now holds them: a row the state no longer holds is none.
// The caller holds the state's mutex.
std::expected<StateChanges, std::string> changed_rows(const ServiceState& state,
                                                      const ChangedRows& changed);

// Every row of every part; the caller holds the state's mutex.
std::expected<StateRows, std::string> state_rows(const ServiceState& state);

// Rebuilds a new service's state from stored rows, part by part in the table's order, under
// the same checks a request gets (an identity log must verify from its genesis). Refuses
// rows of a part it does not know. On failure the state is partly loaded and must not serve.
std::expected<void, std::string> load_state_rows(ServiceState& state, const StateRows& rows);

}  // namespace vova::test_server

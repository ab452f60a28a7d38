// The service's state as rows of the state store, and the state rebuilt from them. Each
// part of the state that outlives a restart (accounts and their logs, prekeys, enrollment
// requests, recovery kits, push registrations, blobs, cloud vault entries, the message
// relay, blob grants) has one entry
// in the table of parts in state_parts.cc: its name, the rows it saves and how one row is
// loaded back. Session tokens, login challenges and
// recovery tokens are short-lived and stay in memory: a client logs in again.
#pragma once

#include <expected>
#include <string>

#include "state_store.h"

namespace vova::test_server {

struct ServiceState;

// Every row of every part; the caller holds the state's mutex.
std::expected<StateRows, std::string> state_rows(const ServiceState& state);

// Rebuilds a new service's state from stored rows, part by part in the table's order, under
// the same checks a request gets (an identity log must verify from its genesis). Refuses
// rows of a part it does not know. On failure the state is partly loaded and must not serve.
std::expected<void, std::string> load_state_rows(ServiceState& state, const StateRows& rows);

}  // namespace vova::test_server

// Where messaging hands a received call signal over to the call feature. Until that
// feature fills it in, a call signal is taken as handled and leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vova/client/keystore/client.h"
#include "vova/client/state/control.h"
#include "vova/crypto/suite.h"

namespace vova::client {

// A call signal of a direct conversation of two (the caller has checked that); it never
// fails: a signal that does not fit is dropped.
void apply_call_control(Client& client, Control control, const std::string& from_account,
                        int64_t sent_at, SuiteId suite, const std::vector<std::string>& members);

}  // namespace vova::client

/*
 * apply_call_control ignores all of its arguments and does nothing.
 */
#include "vova/client/messaging/control_seams.h"

namespace vova::client {

void apply_call_control(Client&, Control, const std::string&, int64_t, SuiteId,
                        const std::vector<std::string>&) {}

}  // namespace vova::client

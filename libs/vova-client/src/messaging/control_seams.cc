#include "vova/client/messaging/control_seams.h"

namespace vova::client {

ClientResult<std::optional<StoredMessage>> receive_group_message(Client&, OpenedMessage) {
  return std::nullopt;
}

void apply_call_control(Client&, Control, const std::string&, int64_t, SuiteId,
                        const std::vector<std::string>&) {}

ClientResult<ChannelDelivery> channel_delivery(Client&, const GroupMeta&) {
  return std::unexpected(ClientError::invalid_input("channel key not available on this device"));
}

}  // namespace vova::client

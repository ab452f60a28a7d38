#include "vova/client/messaging/group_delivery.h"

#include <span>
#include <utility>

#include "vova/client/messaging/channel_keys.h"
#include "vova/client/messaging/group_control.h"

namespace vova::client {
namespace {

// Whether the control can still do its work: its group is held, and a channel key is one
// this device still keeps.
bool still_wanted(const Client& client, const UnsentGroupControl& unsent) {
  if (!client.state().groups.contains(unsent.group)) return false;
  const auto* key = std::get_if<Control::ChannelKey>(&unsent.control.value);
  return key == nullptr || channel_key(client, unsent.group, key->epoch).has_value();
}

}  // namespace

ClientResult<void> deliver_group_controls(Client& client, const GroupMeta& group,
                                          std::vector<GroupControlSend> sends, SuiteId suite) {
  // What is kept for the group goes first, so members get the controls in order where
  // they can; an account that still cannot get them holds up no one else.
  (void)resend_group_controls(client, group.id);
  ClientResult<void> result;
  bool kept = false;
  for (GroupControlSend& send : sends) {
    if (result) result = send_group_control(client, send.control, group, send.recipients, suite);
    if (result) continue;
    client.state().unsent_group_controls.push_back(UnsentGroupControl{
        group.id, std::move(send.control), suite, std::move(send.recipients)});
    kept = true;
  }
  if (kept) {
    if (auto saved = save_state(client); !saved) return saved;
  }
  return result;
}

ClientResult<void> resend_group_controls(Client& client, std::optional<std::string_view> group) {
  auto& unsent = client.state().unsent_group_controls;
  ClientResult<void> result;
  bool changed = false;
  bool offline = false;
  for (auto entry = unsent.begin(); entry != unsent.end() && !offline;) {
    if (group && entry->group != *group) {
      ++entry;
      continue;
    }
    auto& recipients = entry->recipients;
    if (!still_wanted(client, *entry)) recipients.clear();
    const GroupMeta* record = recipients.empty() ? nullptr : &client.state().groups.at(entry->group);
    for (auto account = recipients.begin(); account != recipients.end();) {
      auto sent = send_group_control(client, entry->control, *record, std::span(&*account, 1),
                                     entry->suite);
      if (sent) {
        account = recipients.erase(account);
        changed = true;
        continue;
      }
      if (result) result = sent;
      // Without the network no other account gets it either.
      offline = sent.error().kind() == ClientErrorKind::Network;
      if (offline) break;
      ++account;
    }
    if (recipients.empty()) {
      entry = unsent.erase(entry);
      changed = true;
    } else {
      ++entry;
    }
  }
  if (changed) {
    if (auto saved = save_state(client); !saved) return saved;
  }
  return result;
}

}  // namespace vova::client

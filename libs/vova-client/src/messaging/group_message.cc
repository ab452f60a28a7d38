#include "vova/client/messaging/group_message.h"

#include <algorithm>
#include <string>
#include <vector>

#include "messaging/refusal.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/messaging/channel_keys.h"
#include "vova/client/messaging/group_meta_apply.h"
#include "vova/client/messaging/group_notices.h"
#include "vova/client/messaging/learned_contacts.h"

namespace vova::client {
namespace {

bool listed(const std::vector<std::string>& ids, const std::string& id) {
  return std::ranges::find(ids, id) != ids.end();
}

// A sender first seen as "unknown-..." gets the name the group's owner gave it.
void name_unknown_sender(State& state, const GroupMeta& group, const std::string& sender) {
  auto contact = state.contacts.find(sender);
  if (contact == state.contacts.end() || !contact->second.username.starts_with("unknown-")) return;
  auto name = group.names.find(sender);
  if (name == group.names.end()) return;
  contact->second.username = learned_contact_name(state, name->second + " (via " + group.name + ")");
}

// The group record as held before an item changed it. An item whose write to the disk
// fails comes again; the record it brought must then be new again, or its notice would
// never be stored. A refusal keeps the record: the item is discarded, and an owner's newer
// record (one that removed this account, say) still holds. Only a record that the incoming
// one may replace is copied: most items carry the version held already.
class RecordRestore {
 public:
  RecordRestore(std::map<std::string, GroupMeta>& groups, const GroupMeta& incoming)
      : groups_(groups), id_(incoming.id) {
    auto held = groups.find(id_);
    new_group_ = held == groups.end();
    if (!new_group_ && held->second.version < incoming.version) before_ = held->second;
  }

  std::unexpected<ClientError> failed(ClientError error) {
    // A refusal keeps the record; a failed write takes it back.
    if (error.kind() == ClientErrorKind::Io) {
      if (new_group_) {
        groups_.erase(id_);
      } else if (before_) {
        groups_[id_] = std::move(*before_);
      }
    }
    return std::unexpected(std::move(error));
  }

 private:
  std::map<std::string, GroupMeta>& groups_;
  std::string id_;
  bool new_group_ = false;
  std::optional<GroupMeta> before_;
};

}  // namespace

ClientResult<std::optional<StoredMessage>> receive_group_message(Client& client,
                                                                 OpenedMessage opened,
                                                                 HeldMessageIds& held_ids) {
  const std::string& sender = opened.from_account;
  if (opened.body.conv != opened.body.group->id) return refuse("group conversation id");
  State& state = client.state();
  RecordRestore restore(state.groups, *opened.body.group);
  auto notice = apply_group_meta(client, *opened.body.group, sender);
  if (!notice) return std::unexpected(notice.error());
  auto held = state.groups.find(opened.body.conv);
  if (held == state.groups.end()) return refuse("unknown group");
  // From here on the group as this device holds it decides, never the carried copy.
  const GroupMeta group = held->second;
  name_unknown_sender(state, group, sender);
  const bool owner = listed(group.owners, sender);
  if (!owner && !listed(group.members, sender)) return refuse("sender is not a group member");
  const bool channel = group.kind == GroupKind::kChannel;
  const bool own_member = listed(group.members, state.account_id);

  const std::optional<Control>& control = opened.body.control;
  if (!control) {
    if (!own_member) return refuse("message for a group I left");
    if (channel && !owner) return refuse("only channel owners can post");
  } else if (const auto* key = std::get_if<Control::ChannelKey>(&control->value)) {
    if (!owner || key->group != group.id || !channel || !own_member) {
      return refuse("channel key from a non-owner");
    }
    if (auto accepted = accept_channel_key(client, *key); !accepted) {
      return restore.failed(accepted.error());
    }
    if (!*notice) {
      upsert_group_conversation(client, group);
      if (auto saved = save_state(client); !saved) return restore.failed(saved.error());
      return std::nullopt;
    }
  } else if (std::holds_alternative<Control::GroupUpdate>(control->value)) {
    if (!owner) return refuse("group update from a non-owner");
    // The first record of a group this device did not know yet: the member was added.
    if (!*notice && !state.conversations.contains(group.id)) {
      const std::string actor_name = group_member_name(state, group, sender, owner_fallback_name());
      *notice = actor_name + " added you to \"" + group.name + "\"";
    }
  } else {
    return refuse("call signaling inside a group");
  }

  upsert_group_conversation(client, group);
  const bool carried_control = control.has_value();
  if (carried_control) {
    opened.body.control.reset();
    opened.body.text.reset();
  }
  StoredMessage message =
      stored_message(std::move(opened), std::move(*notice), static_cast<int64_t>(unix_now()));
  if (carried_control && !message.notice) {
    if (auto saved = save_state(client); !saved) return restore.failed(saved.error());
    return std::nullopt;
  }
  Conversation& conversation = state.conversations.at(group.id);
  conversation.members = group.members;
  held_ids.append_once(conversation, message);
  return message;
}

}  // namespace vova::client

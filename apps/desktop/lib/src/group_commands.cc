// The group commands: a group's or channel's members, making a group or channel, and an
// owner's change of its members. Each change is stored and saved here before it is sent
// to the members, so a failed send leaves this device's record as the owner meant it, and
// what could not be sent goes out again later.
#include <algorithm>
#include <string>
#include <vector>

#include "command_groups.h"
#include "vova/client/keystore/client_checks.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/messaging/channel_keys.h"
#include "vova/client/messaging/group_delivery.h"
#include "vova/client/messaging/group_creation.h"
#include "vova/client/messaging/group_meta_apply.h"
#include "vova/client/messaging/group_notices.h"
#include "vova/client/messaging/learned_contacts.h"
#include "vova/client/vault/seal_file.h"
#include "vova/crypto/suite.h"
#include "vova/desktop/args.h"
#include "vova/desktop/user_error_text.h"

namespace vova::desktop {
namespace {

using client::ClientError;
using client::GroupKind;
using client::GroupMeta;

// A linear search, fine for the short member and owner lists it is used on.
bool listed(const std::vector<std::string>& ids, const std::string& id) {
  return std::ranges::find(ids, id) != ids.end();
}

// Sorts, then drops adjacent repeats, giving each id once; used to merge old and new members.
std::vector<std::string> sorted_unique(std::vector<std::string> ids) {
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// std::erase drops every copy of the id, not only the first.
std::vector<std::string> without(std::vector<std::string> ids, const std::string& id) {
  std::erase(ids, id);
  return ids;
}

// A member with no contact entry, this account included, is shown with state "verified".
Json group_member_view(const client::State& state, const GroupMeta& group, const std::string& id) {
  auto contact = state.contacts.find(id);
  return Json{{"account_id", id},
              {"name", client::group_member_name(state, group, id)},
              {"owner", listed(group.owners, id)},
              {"state", contact != state.contacts.end() ? client::to_value(contact->second.state)
                                                        : Json("verified")}};
}

// An unknown group id gives the plain text "No such group", while a missing id argument is
// returned as its argument error.
CommandResult group_info(client::Client& client, const Json& args) {
  auto id = arg_str(args, "id");
  if (!id) return std::unexpected(id.error());
  const client::State& state = client.state();
  auto held = state.groups.find(*id);
  if (held == state.groups.end()) return command_error("No such group");
  const GroupMeta& group = held->second;
  Json members = Json::array();
  for (const std::string& member : group.members) {
    members.push_back(group_member_view(state, group, member));
  }
  return Json{{"id", group.id},
              {"name", group.name},
              {"kind", client::to_value(group.kind)},
              {"version", group.version},
              {"epoch", group.epoch},
              {"is_owner", listed(group.owners, state.account_id)},
              {"members", std::move(members)}};
}

// The names the listed ids are shown under in `group`: its names entry, else 8 characters.
std::vector<std::string> listed_names(const GroupMeta& group, const std::vector<std::string>& ids) {
  std::vector<std::string> names;
  for (const std::string& id : ids) {
    auto named = group.names.find(id);
    // An id missing from names is cut to its first 8 characters, for example "abcdef0123" becomes
    // "abcdef01"; shorter ids are kept whole.
    names.push_back(named != group.names.end() ? named->second : id.substr(0, 8));
  }
  return names;
}

// Sends the record to the members and, for a channel, the key of its current epoch to
// `key_recipients`; what cannot be sent now is kept and sent again later.
client::ClientResult<void> spread_group(client::Client& client, const GroupMeta& group,
                                        const std::vector<std::string>& recipients,
                                        const std::vector<std::string>& key_recipients,
                                        SuiteId suite, std::string summary,
                                        const client::SecretText& seed) {
  // The group update always goes out; a channel also sends its current-epoch key, possibly to a
  // different list of members than the update.
  std::vector<client::GroupControlSend> sends;
  sends.push_back({client::Control{client::Control::GroupUpdate{std::move(summary)}}, recipients});
  if (group.kind == GroupKind::kChannel) {
    sends.push_back(
        {client::Control{client::Control::ChannelKey{group.id, group.epoch, suite, seed}},
         key_recipients});
  }
  return client::deliver_group_controls(client, group, std::move(sends), suite);
}

// Builds the record, makes a channel's first key, stores the group, its conversation and a notice,
// saves the state, and only then sends to the members.
CommandResult create_group(client::Client& client, const Json& args) {
  // Any kind other than "channel", including a missing one, makes a plain group.
  const GroupKind kind =
      arg_opt_str(args, "kind") == "channel" ? GroupKind::kChannel : GroupKind::kGroup;
  client::State& state = client.state();
  SuiteId suite = client::default_file_suite(state);
  if (auto level = arg_opt_str(args, "level")) {
    auto parsed = parse_security_level(*level);
    if (!parsed) return command_error("unknown level");
    suite = *parsed;
  }
  auto name = arg_str(args, "name");
  if (!name) return std::unexpected(name.error());
  const std::vector<std::string> given = arg_list(args, "members");

  if (auto session = client.ensure_session(); !session) return failed(session.error());
  // The chosen level must be one this device holds keys for; an unknown level name fails earlier
  // with "unknown level".
  if (const auto held = client::held_suites(client.secrets());
      std::ranges::find(held, suite) == held.end()) {
    return failed(ClientError::invalid_input("this device has no " +
                                             std::string(suite_level_name(suite)) + " keys"));
  }
  auto made = client::new_group_record(state, *name, kind, given);
  if (!made) return failed(made.error());
  GroupMeta group = std::move(*made);
  // This account is left out of the sends; for a new group the same list gets both the record and,
  // for a channel, the key.
  const std::vector<std::string> recipients = without(group.members, state.account_id);
  client::SecretText seed;
  if (kind == GroupKind::kChannel) {
    auto rotated = client::rotate_channel_key(client, group, suite);
    if (!rotated) return failed(rotated.error());
    seed = std::move(*rotated);
  }

  state.groups[group.id] = group;
  client::upsert_group_conversation(client, group);
  const std::string what = kind == GroupKind::kChannel ? "the channel" : "the group";
  if (auto noted = client::add_group_notice(client, group,
                                            "You created " + what + " \"" + group.name + "\"");
      !noted) {
    return failed(noted.error());
  }
  if (auto saved = client::save_state(client); !saved) return failed(saved.error());
  // "created" is the summary carried by the group update control.
  if (auto sent = spread_group(client, group, recipients, recipients, suite, "created", seed);
      !sent) {
    return failed(sent.error());
  }
  return Json{{"conv", group.id}};
}

// Only an owner may change members and may not remove themself; each added id must already be a
// contact, so an unknown one fails before any state changes.
CommandResult update_group(client::Client& client, const Json& args) {
  auto id = arg_str(args, "id");
  if (!id) return std::unexpected(id.error());
  const std::vector<std::string> add = arg_list(args, "add");
  const std::vector<std::string> remove = arg_list(args, "remove");
  if (auto session = client.ensure_session(); !session) return failed(session.error());
  client::State& state = client.state();
  auto held = state.groups.find(*id);
  if (held == state.groups.end()) return failed(ClientError::not_found("group"));
  const GroupMeta old_group = held->second;
  if (!listed(old_group.owners, state.account_id)) {
    return failed(ClientError::invalid_input("only owners can change members"));
  }
  if (listed(remove, state.account_id)) {
    return failed(ClientError::invalid_input("an owner cannot remove themself"));
  }
  client::MemberChange change{.add = {}, .remove = remove};
  for (const std::string& member : add) {
    auto contact = state.contacts.find(member);
    if (contact == state.contacts.end()) return failed(ClientError::not_found("contact " + member));
    // Each added member is carried with the username stored on their contact.
    change.add.emplace_back(member, contact->second.username);
  }
  GroupMeta group = client::changed_members(old_group, change);
  // The changed record is validated before anything is stored or sent.
  if (auto valid = client::validate_group_meta(group); !valid) return failed(valid.error());
  if (auto learnt = client::learn_member(client, group); !learnt) return failed(learnt.error());

  SuiteId suite = client::default_file_suite(state);
  client::SecretText seed;
  if (group.kind == GroupKind::kChannel) {
    // A channel's new key uses the suite of the key it holds for the current epoch, not the
    // account's default suite.
    auto current = client::channel_key(client, group.id, group.epoch);
    if (!current) return failed(current.error());
    suite = current->suite();
    auto rotated = client::rotate_channel_key(client, group, suite);
    if (!rotated) return failed(rotated.error());
    seed = std::move(*rotated);
  }
  state.groups[group.id] = group;
  // Names are looked up in the changed record; any id without an entry there is shown by its first
  // 8 characters.
  const std::vector<std::string> parts =
      client::member_change_parts(listed_names(group, add), listed_names(group, remove));
  if (auto noted =
          client::add_group_notice(client, group, "You " + client::joined_text(parts, " and "));
      !noted) {
    return failed(noted.error());
  }
  if (auto saved = client::save_state(client); !saved) return failed(saved.error());

  // The update goes to old and new members alike, so removed members learn of the change, but the
  // channel key goes only to those still in the group.
  std::vector<std::string> everyone = old_group.members;
  everyone.insert(everyone.end(), group.members.begin(), group.members.end());
  const std::vector<std::string> recipients =
      without(sorted_unique(std::move(everyone)), state.account_id);
  if (auto sent = spread_group(client, group, recipients, without(group.members, state.account_id),
                               suite, client::joined_text(parts, "; "), seed);
      !sent) {
    return failed(sent.error());
  }
  // The reply carries the version of the changed record.
  return Json{{"version", group.version}};
}

}  // namespace

// These three are registered as account commands under these names.
void add_group_commands(CommandSet& set) {
  set.account_commands["group_info"] = group_info;
  set.account_commands["create_group"] = create_group;
  set.account_commands["update_group"] = update_group;
}

}  // namespace vova::desktop

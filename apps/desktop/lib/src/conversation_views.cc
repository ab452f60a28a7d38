/*
 * Builds the JSON that the conversation screens show from stored client state: one row per
 * conversation for the list, and one object per message. The list row's last message and the
 * message order both use the same key, the sender's sent_at with the arrival time breaking ties,
 * so a message stored late still shows in its sent place. message_view takes the decision to show
 * content as its open flag, which message_is_open computes. last_text and protected_preview_title
 * apply matching rules to the list preview, so protected incoming content appears only as a fixed
 * title while it is unread.
 */
#include "conversation_views.h"

#include <algorithm>
#include <utility>

#include "vova/client/vault/file_naming.h"
#include "vova/crypto/suite.h"

namespace vova::desktop {
namespace {

using client::StoredMessage;

// The secret text becomes a plain string only here, where it enters the JSON; an absent text
// becomes JSON null.
Json optional_text(const std::optional<client::SecretText>& text) {
  return text ? Json(std::string(*text)) : Json(nullptr);
}

template <typename T>
Json optional_value(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A contact's nickname, else its user name; nothing for an account that is no contact.
std::optional<std::string> contact_name(const client::State& state, const std::string& account_id) {
  auto contact = state.contacts.find(account_id);
  if (contact == state.contacts.end()) return std::nullopt;
  return contact->second.display_name.value_or(contact->second.username);
}

// Joins every member other than this account with ", ". A member that is no contact shows as the
// first eight characters of its id. If this account is the only member, the title is empty.
std::string direct_title(const client::State& state, const client::Conversation& conversation) {
  std::string title;
  for (const std::string& member : conversation.members) {
    if (member == state.account_id) continue;
    if (!title.empty()) title += ", ";
    title += contact_name(state, member).value_or(member.substr(0, 8));
  }
  return title;
}

// The order of checks matters: a notice wins, an expired message reads "Message deleted", and an
// outgoing one shows its own text whatever its policy. Only then is an incoming message checked,
// and there hidden lines give the fixed title even after reading, while a read-once or
// delete-after-reading policy does so only until read_at is set.
Json last_text(const StoredMessage* last) {
  if (last == nullptr) return nullptr;
  if (last->notice) return *last->notice;
  if (last->expired) return "Message deleted";
  if (last->outgoing) return optional_text(last->body.text);
  const client::MessagePolicy& policy = last->body.policy;
  const bool protected_unread =
      !last->read_at && (policy.read_once || policy.expire_after_read_secs.has_value());
  if (last->body.brinted || protected_unread) return protected_preview_title(*last);
  return optional_text(last->body.text);
}

Json attachment_view(const client::Attachment& attachment) {
  // The sender chose the name: the page shows it as it is, but offers only the safe bare
  // name as the place to save it.
  return Json{{"name", attachment.name},
              {"save_name", client::safe_file_name(attachment.name)},
              {"size", attachment.size},
              {"mime", optional_value(attachment.mime)}};
}

// The arrival time breaks ties within a second; equal keys keep the stored order.
std::pair<int64_t, int64_t> sent_order_key(const StoredMessage& message) {
  return {message.body.sent_at, message.at};
}

}  // namespace

std::vector<const StoredMessage*> messages_in_sent_order(const client::Conversation& conversation) {
  std::vector<const StoredMessage*> ordered;
  for (const StoredMessage& message : conversation.messages) ordered.push_back(&message);
  // stable_sort keeps stored order for equal (sent_at, at) pairs. The pointers refer into
  // conversation.messages, so they stay valid only while that vector is unchanged.
  std::ranges::stable_sort(ordered, {}, [](const StoredMessage* m) { return sent_order_key(*m); });
  return ordered;
}

std::string protected_preview_title(const StoredMessage& message) {
  // Either hidden lines still in the body or a non-zero total gives this title, so it holds even
  // when body.brinted is empty but brinted_total is set.
  if (message.body.brinted || message.brinted_total != 0) return "Rariv-Oduzeze message";
  if (message.body.policy.read_once) return "View-once message";
  return "Protected message";
}

bool message_is_open(const StoredMessage& message) {
  // Checked before hidden lines, so an outgoing or expired message counts as open even when its
  // body holds hidden lines.
  if (message.outgoing || message.expired) return true;
  if (message.body.brinted) return false;
  const client::MessagePolicy& policy = message.body.policy;
  return message.read_at || (!policy.read_once && !policy.expire_after_read_secs);
}

Json conversation_view(const client::State& state, const client::Conversation& conversation) {
  auto group = state.groups.find(conversation.id);
  const client::GroupMeta* record = group != state.groups.end() ? &group->second : nullptr;
  const StoredMessage* last = nullptr;
  for (const StoredMessage& message : conversation.messages) {
    // The test !(a < b) lets a later stored message with an equal key replace the earlier one. For
    // keys (100,5) stored twice, the second wins, the same message a stable sort would place last.
    if (last == nullptr || !(sent_order_key(message) < sent_order_key(*last))) last = &message;
  }
  // With no group record, owner is false and member is true, and the title comes from the other
  // members.
  return Json{{"id", conversation.id},
              {"members", conversation.members},
              {"title", record ? record->name : direct_title(state, conversation)},
              {"kind", record ? client::to_value(record->kind) : Json("direct")},
              {"owner", record != nullptr && contains(record->owners, state.account_id)},
              {"member", record == nullptr || contains(record->members, state.account_id)},
              {"last_text", last_text(last)},
              {"last_at", last ? Json(last->at) : Json(nullptr)},
              {"count", conversation.messages.size()},
              {"last_has_attachment", last != nullptr && !last->body.attachments.empty()}};
}

Json message_view(const client::State& state, const StoredMessage& message, bool open) {
  Json attachments = Json::array();
  // Attachments are listed only for open or outgoing messages, but attachment_count always gives
  // the real number, so a locked message can still tell that it carries files.
  if (open || message.outgoing) {
    for (const client::Attachment& attachment : message.body.attachments) {
      attachments.push_back(attachment_view(attachment));
    }
  }
  const client::MessagePolicy& policy = message.body.policy;
  // locked is false for an expired message, so a consumed view-once message reads as expired
  // rather than locked.
  return Json{{"id", message.body.id},
              {"text", open ? optional_text(message.body.text) : Json(nullptr)},
              {"attachments", std::move(attachments)},
              {"attachment_count", message.body.attachments.size()},
              {"outgoing", message.outgoing},
              {"from", contact_name(state, message.from_account).value_or("You")},
              {"sender_state", client::to_value(message.sender_state)},
              {"at", message.at},
              {"level", std::string(suite_level_name(message.suite))},
              {"policy", Json{{"read_once", policy.read_once},
                              {"expires_at", optional_value(policy.expires_at)},
                              {"expire_after_read", optional_value(policy.expire_after_read_secs)},
                              {"no_forward", policy.no_forward},
                              {"no_copy", policy.no_copy},
                              {"screen_protect", policy.screen_protect}}},
              {"read_at", optional_value(message.read_at)},
              {"expired", message.expired},
              {"locked", !open && !message.expired},
              {"brinted", message.brinted_total != 0},
              {"brinted_total", message.brinted_total},
              {"brinted_revealed", message.brinted_revealed},
              {"notice", optional_value(message.notice)}};
}

}  // namespace vova::desktop

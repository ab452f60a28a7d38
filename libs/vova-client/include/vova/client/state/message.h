// Messages: the body every recipient device reads, its policy and attachments, and the
// stored message and conversation this device keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vova/client/state/control.h"
#include "vova/client/state/group.h"
#include "vova/client/state/json_codec.h"
#include "vova/client/state/secret_text.h"
#include "vova/client/state/trust.h"

namespace vova::client {

// An attachment entry, kept inside a MessageBody. Only key lives in wiping memory, so wipe_message
// can zero it while blob_id, name and size stay readable.
struct Attachment {
  std::string blob_id;
  SecretText key;  // the one-time KEM secret that opens the attachment's envelope
  std::string name;
  uint64_t size = 0;
  std::optional<std::string> mime;
  uint16_t suite = 1;
  bool operator==(const Attachment&) const = default;
};

// blob_id, key, name and size must be present. A missing mime stays empty and a missing suite
// stays 1. Fields are matched in the order kFields lists them.
template <>
struct RecordSpec<Attachment> {
  static constexpr std::string_view kName = "Attachment";
  static constexpr size_t kArrayMinimum = 5;
  static constexpr auto kFields = std::tuple{
      required_field("blob_id", &Attachment::blob_id), required_field("key", &Attachment::key),
      required_field("name", &Attachment::name),       required_field("size", &Attachment::size),
      defaulted_field("mime", &Attachment::mime),      defaulted_field("suite", &Attachment::suite)};
};

// Restrictions carried with a message body. Each field here is defaulted, so an absent policy or
// an empty object reads as no restriction and no expiry.
struct MessagePolicy {
  bool read_once = false;
  std::optional<int64_t> expires_at;
  std::optional<uint64_t> expire_after_read_secs;
  bool no_forward = false;
  bool no_copy = false;
  bool screen_protect = false;
  bool operator==(const MessagePolicy&) const = default;
};

template <>
struct RecordSpec<MessagePolicy> {
  static constexpr std::string_view kName = "MessagePolicy";
  // Zero lets an array form end after any value, and each member left out keeps its default.
  static constexpr size_t kArrayMinimum = 0;
  static constexpr auto kFields = std::tuple{
      defaulted_field("read_once", &MessagePolicy::read_once),
      defaulted_field("expires_at", &MessagePolicy::expires_at),
      defaulted_field("expire_after_read_secs", &MessagePolicy::expire_after_read_secs),
      defaulted_field("no_forward", &MessagePolicy::no_forward),
      defaulted_field("no_copy", &MessagePolicy::no_copy),
      defaulted_field("screen_protect", &MessagePolicy::screen_protect)};
};

// The body encrypted for every recipient device. Protected content sits in SecretText, the text
// and the brinted lines, so it can be wiped in place without reallocating.
struct MessageBody {
  uint8_t v = 1;
  std::string id;
  std::string conv;
  std::vector<std::string> members;
  std::optional<SecretText> text;
  std::vector<Attachment> attachments;
  int64_t sent_at = 0;
  MessagePolicy policy;
  std::optional<std::vector<SecretText>> brinted;  // the lines of an Rariv-Oduzeze message
  std::optional<GroupMeta> group;
  std::optional<Control> control;
  bool operator==(const MessageBody&) const = default;
};

// Seven values, through sent_at, are the least an array form holds. So the defaulted text, which
// stands between required fields, must still be written there. Policy, brinted, group and control
// may be cut off and take their defaults.
template <>
struct RecordSpec<MessageBody> {
  static constexpr std::string_view kName = "MessageBody";
  static constexpr size_t kArrayMinimum = 7;
  static constexpr auto kFields = std::tuple{
      required_field("v", &MessageBody::v),
      required_field("id", &MessageBody::id),
      required_field("conv", &MessageBody::conv),
      required_field("members", &MessageBody::members),
      defaulted_field("text", &MessageBody::text),
      required_field("attachments", &MessageBody::attachments),
      required_field("sent_at", &MessageBody::sent_at),
      defaulted_field("policy", &MessageBody::policy),
      defaulted_field("brinted", &MessageBody::brinted),
      defaulted_field("group", &MessageBody::group),
      defaulted_field("control", &MessageBody::control)};
};

// A message as this device keeps it: the body plus sender, direction, times and the marks that
// wipe_message changes. brinted_total and brinted_revealed are plain counts that outlive a wipe.
struct StoredMessage {
  MessageBody body;
  std::string from_account;
  std::string from_device;
  bool outgoing = false;
  std::optional<std::string> server_id;
  // kVerified is only the in-memory default. The record lists sender_state as required, so reading
  // never falls back to it.
  TrustState sender_state = TrustState::kVerified;
  int64_t at = 0;
  std::optional<int64_t> read_at;
  bool expired = false;
  uint64_t brinted_total = 0;
  uint64_t brinted_revealed = 0;
  // When the member is absent, suite reads as 1, as in Attachment.
  uint16_t suite = 1;
  std::optional<std::string> notice;
  bool operator==(const StoredMessage&) const = default;
};

// As with MessageBody, seven values, up to at, are the least an array form holds. That includes
// the defaulted server_id in fifth place.
template <>
struct RecordSpec<StoredMessage> {
  static constexpr std::string_view kName = "StoredMessage";
  static constexpr size_t kArrayMinimum = 7;
  static constexpr auto kFields = std::tuple{
      required_field("body", &StoredMessage::body),
      required_field("from_account", &StoredMessage::from_account),
      required_field("from_device", &StoredMessage::from_device),
      required_field("outgoing", &StoredMessage::outgoing),
      defaulted_field("server_id", &StoredMessage::server_id),
      required_field("sender_state", &StoredMessage::sender_state),
      required_field("at", &StoredMessage::at),
      defaulted_field("read_at", &StoredMessage::read_at),
      defaulted_field("expired", &StoredMessage::expired),
      defaulted_field("brinted_total", &StoredMessage::brinted_total),
      defaulted_field("brinted_revealed", &StoredMessage::brinted_revealed),
      defaulted_field("suite", &StoredMessage::suite),
      defaulted_field("notice", &StoredMessage::notice)};
};

// Messages are kept as whole StoredMessage records. A wiped message therefore keeps its place in
// the list.
struct Conversation {
  std::string id;
  std::vector<std::string> members;
  std::vector<StoredMessage> messages;
  bool operator==(const Conversation&) const = default;
};

// All three members are required, so an array form must hold every one of them.
template <>
struct RecordSpec<Conversation> {
  static constexpr std::string_view kName = "Conversation";
  static constexpr size_t kArrayMinimum = 3;
  static constexpr auto kFields = std::tuple{required_field("id", &Conversation::id),
                                             required_field("members", &Conversation::members),
                                             required_field("messages", &Conversation::messages)};
};

// Reads the decrypted payload of a message envelope: one body, then only blanks.
inline JsonResult<MessageBody> read_message_body(std::string_view payload) {
  // On failure the result holds only a JsonError and no partial body. Its message may quote
  // payload text, so it goes to the caller rather than a log.
  return read_json_document<MessageBody>(payload);
}

// Removes a message's protected content: the text, the remaining lines and the attachment
// keys are overwritten with zeros before they are dropped, and the message is marked
// expired. Ids, members, times, policy, group and notice stay, so the conversation still
// shows that a message was there. Wiping twice changes nothing more.
void wipe_message(StoredMessage& message);

}  // namespace vova::client

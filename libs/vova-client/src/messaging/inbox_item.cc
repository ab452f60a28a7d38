/*
 * Turns one inbox item into a stored message or a handled call signal. process_inbox_item checks
 * the size, decodes the envelope, picks the own key named in the header, makes the sender id
 * canonical, and adds a first-seen sender as a provisional contact. receive_from then verifies the
 * sender's identity and signer, opens the envelope, reads and checks the body, applies the
 * stranger allowance, and sends the message down the group or direct path. InboxRun carries state
 * across the items of one run: sender identities, failed senders, own keys, consumed prekeys,
 * stranger byte totals and held ids. retire_prekeys removes consumed prekeys and puts them back if
 * the save fails.
 */
#include "vova/client/messaging/inbox_item.h"

#include <algorithm>

#include "messaging/refusal.h"
#include "messaging/stranger_allowance.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/calls/call_control.h"
#include "vova/client/common/base64.h"
#include "vova/client/common/uuid.h"
#include "vova/client/identity/signer_directory.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/messaging/group_message.h"
#include "vova/client/messaging/conversations.h"
#include "vova/client/messaging/learned_contacts.h"
#include "vova/client/messaging/message_envelope_limit.h"
#include "vova/client/messaging/send_message.h"
#include "vova/client/messaging/send_policy.h"
#include "vova/client/state/ids.h"
#include "vova/envelope/header.h"
#include "vova/envelope/open.h"

namespace vova::client {
namespace {

// With 256 members a direct message is taken, and with 257 it is refused as "member ids".
constexpr size_t kMaxDirectMembers = 256;

// The sender's verified account state and the trust it is stored with, once per run. A
// contact whose identity changed or broke is refused until the user accepts it.
using SenderIdentity = std::pair<std::shared_ptr<const AccountState>, TrustState>;

// The own account is trusted from its own identity. Any other sender is refreshed, and a changed
// credential, a warning or a missing account state is returned as needs-reverification.
ClientResult<SenderIdentity> fetch_sender_identity(Client& client, const std::string& sender) {
  if (sender == client.state().account_id) {
    auto own = client.own_identity();
    if (!own) return std::unexpected(own.error());
    return SenderIdentity{std::make_shared<const AccountState>(std::move(*own)), TrustState::kVerified};
  }
  auto refreshed = client.refresh_contact(sender);
  if (!refreshed) return std::unexpected(refreshed.error());
  if (refreshed->state == TrustState::kCredentialChanged || refreshed->state == TrustState::kWarning ||
      !refreshed->account) {
    return std::unexpected(ClientError::needs_reverification(sender));
  }
  return SenderIdentity{std::move(refreshed->account), refreshed->state};
}

// Each sender is looked up once per run. A failure is cached in failed_senders, so later items
// from the same sender fail at once without another log fetch. Needs-reverification is the
// exception and is not cached there.
ClientResult<const SenderIdentity*> sender_identity(Client& client, const std::string& sender,
                                                    InboxRun& run) {
  if (auto known = run.senders.find(sender); known != run.senders.end()) return &known->second;
  auto fetched = fetch_sender_identity(client, sender);
  if (!fetched) {
    // A contact waiting for the user's approval is no failure to read its log.
    if (fetched.error().kind() != ClientErrorKind::NeedsReverification) {
      run.failed_senders.emplace(sender, fetched.error());
    }
    return std::unexpected(fetched.error());
  }
  return &run.senders.emplace(sender, std::move(*fetched)).first->second;
}

// A hit on any recipient fingerprint reuses the cached key. Otherwise the key found is cached
// under its own public key's fingerprint.
ClientResult<OwnKemKey> own_key_for(Client& client, const std::vector<Digest48>& recipients,
                                    InboxRun& run) {
  for (const Digest48& recipient : recipients) {
    if (auto known = run.keys.find(recipient); known != run.keys.end()) return known->second;
  }
  auto found = own_kem_key_for(client, recipients);
  if (!found) return std::unexpected(found.error());
  run.keys.emplace(found->key.public_key().fingerprint(), *found);
  return found;
}

bool is_call_control(const Control& control) {
  return std::holds_alternative<Control::CallOffer>(control.value) ||
         std::holds_alternative<Control::CallAnswer>(control.value) ||
         std::holds_alternative<Control::CallEnd>(control.value);
}

// An Rariv-Oduzeze message no sender may send, in a direct conversation or a group: too
// few or too many lines, a text or files beside its lines, or a level below Ultra.
ClientResult<void> check_roriv_message(const OpenedMessage& opened) {
  const MessageBody& body = opened.body;
  // A message without brinted lines has nothing to check here.
  if (!body.brinted) return {};
  // The inbox tests show that 500 lines are taken and 501 are refused.
  if (body.brinted->empty() || body.brinted->size() > kMaxRorivLines || body.text ||
      !body.attachments.empty()) {
    return refuse("malformed Rariv-Oduzeze message");
  }
  if (opened.suite != kSuiteUltra) return refuse("Rariv-Oduzeze message below Ultra level");
  return {};
}

// Takes the ids by value and returns them sorted, so member lists can be compared regardless of
// order.
std::vector<std::string> sorted(std::vector<std::string> ids) {
  std::ranges::sort(ids);
  return ids;
}

ClientResult<std::optional<StoredMessage>> receive_direct_message(Client& client,
                                                                  OpenedMessage opened,
                                                                  InboxRun& run) {
  const MessageBody& body = opened.body;
  const auto& members = body.members;
  auto has = [&](const std::string& id) { return std::ranges::find(members, id) != members.end(); };
  // Both this account and the sender must be listed as members.
  if (!has(client.state().account_id) || !has(opened.from_account)) {
    return refuse("membership mismatch");
  }
  // Call control is handled before the member-count checks. It needs exactly two members whose
  // conversation id matches body.conv.
  if (body.control) {
    if (!is_call_control(*body.control)) return refuse("control message outside a group");
    if (members.size() != 2 || conversation_id(members) != body.conv) {
      return refuse("call signaling outside a direct conversation");
    }
    // Only the control is moved out, so `members` still refers to intact data. The return of
    // nullopt means nothing is stored.
    apply_call_control(client, std::move(opened.body.control).value(), opened.from_account,
                       body.sent_at, opened.suite, members);
    return std::nullopt;
  }
  // has_noncanonical_id refuses, for example, an upper-case member id.
  if (members.size() > kMaxDirectMembers || has_noncanonical_id(members)) {
    return refuse("member ids");
  }
  if (conversation_id(members) != body.conv) return refuse("conversation id does not match members");
  auto& conversations = client.state().conversations;
  if (auto held = conversations.find(body.conv);
      held != conversations.end() && sorted(held->second.members) != sorted(members)) {
    return refuse("conversation members changed");
  }
  // The opened message is moved into stored_message, so from here on only message.body is read.
  StoredMessage message =
      stored_message(std::move(opened), std::nullopt, static_cast<int64_t>(unix_now()));
  // operator[] creates a missing conversation, and a new one, seen by its empty id, takes the id
  // and members from the message.
  Conversation& conversation = conversations[message.body.conv];
  if (conversation.id.empty()) {
    conversation.id = message.body.conv;
    conversation.members = message.body.members;
  }
  // A redelivered message is not appended twice, yet it is still returned, so it is answered
  // again.
  run.held_ids.append_once(conversation, message);
  return message;
}

// Opening and taking the item once its sender is known: the sender's devices must have
// signed it as a message of theirs.
ClientResult<std::optional<StoredMessage>> receive_from(Client& client, const InboxItem& item,
                                                        const std::string& sender, ByteView envelope,
                                                        const OwnKemKey& own_key, InboxRun& run) {
  auto identity = sender_identity(client, sender, run);
  if (!identity) return std::unexpected(identity.error());
  const auto& [sender_account, sender_trust] = **identity;

  const auto now = static_cast<int64_t>(unix_now());
  // Signers come only from the sender's own account state, so a device of any other account is not
  // found and the open is refused as unknown_signer.
  const SignerDirectory signers = trusted_signers(std::span(sender_account.get(), 1), false, now);
  auto opened = open_envelope(envelope, own_key.key, client.accepted_suites(),
                              directory_lookup(signers));
  if (!opened) return std::unexpected(opened.error());
  auto signer = signers.find(opened->signer_fingerprint);
  if (signer == signers.end()) return std::unexpected(EnvelopeError::unknown_signer());
  const EnvelopeMetadata& meta = opened->metadata;
  // The envelope's metadata must name the signing device's account and device and the Message
  // kind, so a File kind is refused.
  if (meta.sender_account != signer->second.account_id ||
      meta.sender_device != signer->second.device_id || meta.kind != ContentKind::Message) {
    return refuse("sender metadata mismatch");
  }
  // Only one-time prekeys are recorded. Later items in this run aimed at the same key fail at the
  // prekey check in process_inbox_item, and the prekey itself is removed only by retire_prekeys.
  if (own_key.prekey_entry) {
    auto prekey = client.secrets().prekeys.find(*own_key.prekey_entry);
    if (prekey != client.secrets().prekeys.end() && prekey->second.kind == kOneTimePrekey) {
      run.consumed_prekeys.push_back(*own_key.prekey_entry);
    }
  }

  const std::string_view plaintext(reinterpret_cast<const char*>(opened->plaintext.data()),
                                   opened->plaintext.size());
  // Above the sending limit: kept, it would be sealed again with every save for ever.
  if (plaintext.size() > kMaxMessageBody) return refuse("message too large");
  auto body = read_message_body(plaintext);
  // Any parse failure gives the single refusal "message body".
  if (!body) return refuse("message body");
  OpenedMessage message{.body = std::move(*body),
                        .from_account = signer->second.account_id,
                        .from_device = signer->second.device_id,
                        .suite = opened->header.suite,
                        .server_id = item.message_id,
                        .sender_state = sender_trust};
  // These rules run before the group or direct branch, so group messages keep them too.
  if (auto roriv = check_roriv_message(message); !roriv) return std::unexpected(roriv.error());
  // A non-control message from a stranger is counted against kStrangerAllowance. The total starts
  // from stored_bytes_from once per sender per run and then grows by each item's plaintext size.
  if (!message.body.control && is_stranger(client.state(), sender)) {
    auto [held, first] = run.stranger_bytes.try_emplace(sender);
    if (first) held->second = stored_bytes_from(client.state(), sender);
    if (held->second + plaintext.size() > kStrangerAllowance) {
      return refuse("too much kept from a sender you have not accepted");
    }
    held->second += plaintext.size();
  }
  if (message.body.group) return receive_group_message(client, std::move(message), run.held_ids);
  return receive_direct_message(client, std::move(message), run);
}

}  // namespace

ClientResult<std::optional<StoredMessage>> process_inbox_item(Client& client, const InboxItem& item,
                                                              InboxRun& run) {
  auto& consumed = run.consumed_prekeys;
  // Longer than anything a sender can post: decoding it would only cost memory.
  if (item.envelope.size() > longest_message_envelope_text()) return refuse("message too large");
  auto envelope = base64url_decode_public(item.envelope);
  if (!envelope) return refuse("envelope encoding");
  auto header = read_envelope_header(*envelope, client.accepted_suites());
  if (!header) return std::unexpected(header.error());
  auto own_key = own_key_for(client, header->recipient_fingerprints(), run);
  if (!own_key) return std::unexpected(own_key.error());
  // A one-time prekey already used in this run opens nothing more, so the item is treated as not
  // addressed to this device.
  if (own_key->prekey_entry && std::ranges::find(consumed, *own_key->prekey_entry) != consumed.end()) {
    return std::unexpected(EnvelopeError::not_recipient());
  }

  auto uuid = parse_uuid(item.sender_account);
  if (!uuid) return refuse("sender id");
  // Turning the id into canonical text gives the caches and contacts one key per account.
  const std::string sender = canonical_uuid_text(*uuid);
  // A sender that failed earlier in this run gets the same error back without another attempt.
  if (auto failed = run.failed_senders.find(sender); failed != run.failed_senders.end()) {
    return std::unexpected(failed->second);
  }
  const bool first_seen =
      sender != client.state().account_id && !client.state().contacts.contains(sender);
  if (first_seen) {
    // A failure to add the learned contact is cached like a failed identity fetch.
    if (auto added = add_learned_contact(client, sender, unknown_sender_name(sender)); !added) {
      run.failed_senders.emplace(sender, added.error());
      return std::unexpected(added.error());
    }
  }
  auto outcome = receive_from(client, item, sender, *envelope, *own_key, run);
  // A sender first seen in this item stays a contact only once the item verified and was
  // taken: a forged item naming any account leaves no trace of it.
  if (!outcome && first_seen) client.state().contacts.erase(sender);
  return outcome;
}

ClientResult<void> retire_prekeys(Client& client, std::span<const std::string> consumed) {
  // With nothing consumed, the keystore is not saved.
  if (consumed.empty()) return {};
  auto& prekeys = client.secrets().prekeys;
  // Taken out, not erased: when the file keeps them, so must memory, or the items they
  // opened could not be opened again when they come back.
  std::vector<std::map<std::string, PrekeySecret>::node_type> taken;
  for (const std::string& entry : consumed) {
    // An entry that is missing, or listed twice, yields an empty node and is skipped.
    if (auto node = prekeys.extract(entry)) taken.push_back(std::move(node));
  }
  auto saved = save_keystore(client);
  if (!saved) {
    // If the save fails the extracted prekeys are put back, so memory keeps matching the keystore
    // file.
    for (auto& node : taken) prekeys.insert(std::move(node));
  }
  return saved;
}

}  // namespace vova::client

/*
 * Sends text or files from this device to a group, a channel or a set of contacts, and records the
 * sent copy in local history. send_message first checks the session, the send policy, the held
 * suite keys and the input. It then resolves the audience, seals and uploads each attachment, and
 * builds and size-checks the body. Next it picks the target devices: the channel key and addresses
 * for a channel, otherwise verified prekeys per device. The body is sealed and posted before the
 * stored copy is appended and saved, so a failed save can leave the message posted but missing
 * from history.
 */
#include "vova/client/messaging/send_message.h"

#include <algorithm>
#include <system_error>

#include "vova/client/api/path_segment.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/base64.h"
#include "vova/client/common/uuid.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/messaging/channel_delivery.h"
#include "vova/client/messaging/envelope_posting.h"
#include "vova/client/messaging/group_delivery.h"
#include "vova/client/messaging/learned_contacts.h"
#include "vova/client/messaging/recipient_bundles.h"
#include "vova/client/messaging/sender_meta.h"
#include "vova/client/state/ids.h"
#include "vova/client/vault/account_files.h"
#include "vova/client/vault/blob_upload.h"
#include "vova/client/vault/file_naming.h"
#include "vova/client/vault/seal_file.h"
#include "vova/envelope/seal.h"

namespace vova::client {
namespace {

// Attachment blobs outlive a message with a deletion time by at least this much, so that a
// recipient syncing just before it can still fetch them.
constexpr int64_t kMinBlobLifetime = 60;

// This std::string overload takes reasons built at run time.
std::unexpected<ClientError> refuse(std::string reason) {
  return std::unexpected(ClientError::invalid_input(std::move(reason)));
}

std::string level_keys_refusal(SuiteId suite) {
  return "this device has no " + std::string(suite_level_name(suite)) + " keys";
}

// Who a message goes to: the members it names, the recipients of its content, and the
// group record when it is a group post.
struct Audience {
  // The conversation id the body and the stored copy use.
  std::string conv;
  std::vector<std::string> members;
  // For a group, every member but this account; for a direct send, the to list exactly as given.
  std::vector<std::string> recipients;
  std::optional<GroupMeta> group;
};

// A conv that names a held group wins. Any other conv must equal the id derived from the contacts,
// so a direct conversation can be addressed either way.
ClientResult<Audience> resolve_audience(Client& client, const OutgoingMessage& message) {
  const State& state = client.state();
  if (message.conv) {
    if (auto held = state.groups.find(*message.conv); held != state.groups.end()) {
      const GroupMeta& group = held->second;
      auto is = [](const std::vector<std::string>& ids, const std::string& id) {
        return std::ranges::find(ids, id) != ids.end();
      };
      if (!is(group.members, state.account_id)) {
        return refuse("you are no longer a member of this group");
      }
      if (group.kind == GroupKind::kChannel) {
        if (!is(group.owners, state.account_id)) return refuse("only channel owners can post");
        if (message.options.brinted) return refuse("Rariv-Oduzeze messages are for direct and group chats");
      }
      // A failure here stops the send before anything is uploaded.
      if (auto learnt = learn_member(client, group); !learnt) return std::unexpected(learnt.error());
      Audience audience{group.id, group.members, {}, group};
      std::ranges::copy_if(group.members, std::back_inserter(audience.recipients),
                           [&](const std::string& id) { return id != state.account_id; });
      return audience;
    }
  }
  // Also reached when conv names no held group, so such a send still needs a to list.
  if (message.to.empty()) return refuse("no recipients");
  for (const std::string& account : message.to) {
    if (!state.contacts.contains(account)) {
      return std::unexpected(ClientError::not_found("contact " + account));
    }
  }
  // Sorted and deduplicated with this account added. For example, to = {bob, bob} from alice gives
  // members {alice, bob}, so order and repeats in to do not change the conversation id.
  std::vector<std::string> members = message.to;
  members.push_back(state.account_id);
  std::ranges::sort(members);
  members.erase(std::unique(members.begin(), members.end()), members.end());
  std::string conv = conversation_id(members);
  if (message.conv && *message.conv != conv) return refuse("conversation does not match its members");
  return Audience{std::move(conv), std::move(members), message.to, std::nullopt};
}

// Seals one file to a new key of its own, uploads it and lets the other members fetch it.
ClientResult<Attachment> send_attachment(Client& client, const std::filesystem::path& path,
                                         SuiteId suite, std::optional<int64_t> expires_at,
                                         std::optional<int64_t> blob_lifetime,
                                         const std::vector<std::string>& grantees) {
  // A new key for each file, so every attachment opens on its own with the key placed in the body.
  auto key = HybridKemSecretKey::generate(suite);
  if (!key) return std::unexpected(key.error());
  std::error_code error;
  // Read before sealing, so Attachment.size is the size of the plain file.
  const uint64_t size = std::filesystem::file_size(path, error);
  if (error) return std::unexpected(error);
  auto temp = temp_path(client, "att");
  if (!temp) return std::unexpected(temp.error());
  if (auto sealed = seal_file(client, path, *temp, {key->public_key()}, suite); !sealed) {
    return std::unexpected(sealed.error());
  }
  auto blob_id = upload_blob_parts(client, blob_lifetime, *temp, "transfer", std::nullopt, {});
  std::filesystem::remove(*temp, error);  // a leftover in tmp is harmless
  if (!blob_id) return std::unexpected(blob_id.error());
  // Grants fetch rights to every member except this account; expires_at goes out as JSON null when
  // the message has no deletion time.
  const nlohmann::json grant = {{"account_ids", grantees},
                                {"expires_at", expires_at ? nlohmann::json(*expires_at) : nullptr}};
  if (auto granted = client.api().post_json("/blobs/" + path_segment(*blob_id) + "/grants", grant);
      !granted) {
    return std::unexpected(granted.error());
  }
  std::string name = display_file_name(path);
  std::optional<std::string> mime = mime_for_path(name);
  return Attachment{.blob_id = std::move(*blob_id),
                    .key = base64url_encode_secret(key->to_bytes()),
                    .name = std::move(name),
                    .size = size,
                    .mime = std::move(mime),
                    .suite = suite};
}

// The devices the body goes to and the keys it is sealed to, keys[i] for addresses[i];
// a channel post has one key for all its addresses.
struct Delivery {
  std::vector<HybridKemPublicKey> keys;
  std::vector<DeviceAddress> addresses;
};

ClientResult<Delivery> prepare_delivery(Client& client, const std::vector<std::string>& accounts,
                                        SuiteId suite) {
  auto bundles = fetch_bundles(client, accounts, suite);
  if (!bundles) return std::unexpected(bundles.error());
  const std::string& self = client.state().account_id;
  // all_of is also true on an empty list, so this refuses both when no device was reachable and
  // when only this account's devices were.
  if (std::ranges::all_of(bundles->addresses,
                          [&](const DeviceAddress& address) { return address.account_id == self; })) {
    return refuse("recipients have no active devices");
  }
  // Skipped devices do not fail the send. They are logged as a security event with their count;
  // for example, 2 gives "2 device(s) could not receive this …".
  if (bundles->skipped > 0) {
    const std::string level(suite_level_name(suite));
    push_security_event(client.state(), "prekey_missing",
                        std::to_string(bundles->skipped) + " device(s) could not receive this " +
                            level + " message (no valid " + level +
                            " keys) and did not get it.");
  }
  return Delivery{std::move(bundles->keys), std::move(bundles->addresses)};
}

}  // namespace

ClientResult<StoredMessage> send_message(Client& client, const OutgoingMessage& message) {
  if (auto session = client.ensure_session(); !session) return std::unexpected(session.error());
  const SendOptions& options = message.options;
  auto policy = check_send_policy(options, static_cast<int64_t>(unix_now()));
  if (!policy) return std::unexpected(policy.error());
  // The policy's suite must be one this device holds keys for, or the send is refused before any
  // upload.
  const std::vector<SuiteId> held = held_suites(client.secrets());
  if (std::ranges::find(held, policy->suite) == held.end()) {
    return refuse(level_keys_refusal(policy->suite));
  }
  // A brinted message needs non-blank text and no files.
  if (options.brinted &&
      (!message.files.empty() || !message.text || is_blank_text(*message.text))) {
    return refuse("an Rariv-Oduzeze message is text only");
  }
  for (const std::filesystem::path& file : message.files) {
    // A file under the account's own folder is refused with the forwarding message.
    if (is_inside_account_dir(client, file)) {
      return refuse("this file was shared with forwarding disabled");
    }
  }
  const auto t0 = static_cast<int64_t>(unix_now());
  std::optional<int64_t> blob_lifetime;
  // The blob lifetime never drops below kMinBlobLifetime. A deletion time 30 s after t0 gives 60,
  // and 3600 s gives 3600; with no deletion time there is no lifetime.
  if (options.expires_at) blob_lifetime = std::max(*options.expires_at - t0, kMinBlobLifetime);

  auto audience = resolve_audience(client, message);
  if (!audience) return std::unexpected(audience.error());
  // A member that has not got the group's latest record or channel key gets it before the
  // post; one that still cannot get it does not hold the post up.
  if (audience->group) (void)resend_group_controls(client, audience->group->id);
  const bool channel = audience->group && audience->group->kind == GroupKind::kChannel;
  std::optional<ChannelDelivery> channel_post;
  SuiteId suite = policy->suite;
  if (channel) {
    // A channel post uses the suite of the channel key, which can differ from the policy's suite.
    auto delivery = channel_delivery(client, *audience->group);
    if (!delivery) return std::unexpected(delivery.error());
    suite = delivery->key.suite();
    channel_post = std::move(*delivery);
  }

  // Every member except this account is granted access to the attachments.
  std::vector<std::string> grantees;
  std::ranges::copy_if(audience->members, std::back_inserter(grantees),
                       [&](const std::string& id) { return id != client.state().account_id; });
  MessageBody body;
  for (const std::filesystem::path& file : message.files) {
    auto attachment = send_attachment(client, file, suite, options.expires_at, blob_lifetime, grantees);
    if (!attachment) return std::unexpected(attachment.error());
    body.attachments.push_back(std::move(*attachment));
  }
  auto id = new_random_uuid();
  if (!id) return std::unexpected(id.error());
  if (options.brinted) {
    // For a brinted send, the text goes only into body.brinted and never into body.text.
    auto lines = roriv_lines(*message.text);
    if (!lines) return std::unexpected(lines.error());
    body.brinted = std::move(*lines);
  } else if (message.text) {
    body.text = SecretText(*message.text);
  }
  body.v = 1;
  body.id = std::move(*id);
  body.conv = audience->conv;
  body.members = audience->members;
  // Read after the uploads, so sent_at can be later than t0.
  body.sent_at = static_cast<int64_t>(unix_now());
  body.policy = policy->policy;
  body.group = audience->group;
  const SecretText encoded = to_secret_json(body);
  // The limit applies to the encoded JSON, including attachment keys and names, not to the text
  // alone.
  if (encoded.size() > kMaxMessageBody) return refuse("message too long; send as a file");

  Delivery delivery;
  if (channel_post) {
    delivery.keys = {channel_post->key};
    delivery.addresses = std::move(channel_post->addresses);
  } else {
    auto prepared = prepare_delivery(
        client, options.brinted ? audience->recipients : audience->members, suite);
    if (!prepared) return std::unexpected(prepared.error());
    delivery = std::move(*prepared);
  }
  auto keys = device_keys_for_suite(client.secrets(), suite);
  if (!keys) return std::unexpected(keys.error());
  const EnvelopeMetadata meta = sender_meta(client, ContentKind::Message);
  const ByteView plaintext(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size());
  const SealTo seal = message_sealer(keys->signing, meta, plaintext, suite);
  const PostTo post = [&](std::span<const DeviceAddress> to, ByteView envelope) {
    return post_envelopes(client, options.expires_at, to, envelope, "message");
  };
  const ClientResult<nlohmann::json> reply = [&]() -> ClientResult<nlohmann::json> {
    // A non-channel post hands the per-device keys and addresses to seal_and_post.
    if (!channel_post) return seal_and_post(delivery.keys, delivery.addresses, seal, post);
    // A channel post is one envelope, sealed to the channel key, for all its addresses.
    auto envelope = seal(delivery.keys);
    if (!envelope) return std::unexpected(envelope.error());
    return post(delivery.addresses, *envelope);
  }();
  if (!reply) return std::unexpected(reply.error());

  StoredMessage stored;
  // Counted before the lines are dropped next; the stored copy keeps only the count, not the
  // lines.
  stored.brinted_total = body.brinted ? body.brinted->size() : 0;
  stored.body = std::move(body);
  stored.body.brinted.reset();
  stored.from_account = client.state().account_id;
  stored.from_device = client.state().device_id;
  stored.outgoing = true;
  const nlohmann::json& posted = *reply;
  // server_id is set only when the reply is an object with a string message_id; otherwise it stays
  // unset.
  if (posted.is_object() && posted.contains("message_id") && posted["message_id"].is_string()) {
    stored.server_id = posted["message_id"].get<std::string>();
  }
  stored.sender_state = TrustState::kVerified;
  stored.at = static_cast<int64_t>(unix_now());
  // A sent brinted message is stored as already expired on this side.
  stored.expired = options.brinted;
  stored.suite = suite;
  // operator[] creates the conversation on the first send; its id and members are rewritten on
  // every send.
  Conversation& conversation = client.state().conversations[audience->conv];
  conversation.id = audience->conv;
  conversation.members = audience->members;
  conversation.messages.push_back(stored);
  // The message is already posted at this point, so an error here does not mean nothing was sent.
  if (auto saved = save_state(client); !saved) return std::unexpected(saved.error());
  return stored;
}

}  // namespace vova::client

// Fixture of the tests where two clients talk through the service over TLS: Alice and Bob
// know each other, and Bob's prekeys are on the server.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "api/service_test_support.h"
#include "vova/client/api/server_records.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/keystore/state_file.h"
#include "vova/client/common/base64.h"
#include "vova/envelope/seal.h"
#include "vova/client/messaging/send_message.h"
#include "vova/client/state/ids.h"

namespace vova::client::testing {

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class MessageExchangeTest : public ServiceTest {
 protected:
  MessageExchangeTest() {
    add_contact(alice, bob_account);
    add_contact(bob, alice_account);
    auto uploaded = bob.replenish_prekeys();
    EXPECT_TRUE(uploaded) << uploaded.error().message();
  }

  ClientResult<StoredMessage> send_text(Client& from, const ServerAccount& to, std::string text) {
    return send_message(from, OutgoingMessage{.to = {to.account_id}, .text = std::move(text)});
  }

  size_t requests_to(std::string_view method, std::string_view target) const {
    size_t n = 0;
    for (const auto& request : server.requests()) {
      if (request.method == method && request.target == target) ++n;
    }
    return n;
  }

  // A folder in place of state.bin: the save's final rename fails.
  void break_saves(const ScratchDir& dir) {
    const auto path = account_file_paths(dir.path()).state;
    std::filesystem::remove(path);
    std::filesystem::create_directories(path / "blocked");
  }

  // An inbox item from the first device of `from` to Bob's device key of `suite`, carrying
  // `body` as it is, as if the relay had delivered it.
  InboxItem item_from(const ServerAccount& from, std::string_view body, SuiteId suite = kSuiteBase,
                      ContentKind kind = ContentKind::Message) {
    auto keys = device_keys_for_suite(from.devices[0].keys.secrets, suite);
    EXPECT_TRUE(keys);
    const ServerDevice& to = bob_account.devices[0];
    HybridKemPublicKey recipient = to.keys.kem.public_key();
    for (const SuiteKeySet& set : to.keys.key_sets) {
      if (set.suite() == suite) recipient = set.kem_public_key;
    }
    SealParams params{.recipients = {recipient},
                      .signer = keys->signing,
                      .metadata = EnvelopeMetadata::make(kind, from.account_id,
                                                         from.devices[0].device_id),
                      .suite = suite};
    auto envelope = seal_envelope(params, ByteView(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
    EXPECT_TRUE(envelope);
    return InboxItem{"relay-id", from.account_id, from.devices[0].device_id,
                     base64url_encode(*envelope), 0};
  }
  InboxItem item_from_alice(std::string_view body, SuiteId suite = kSuiteBase,
                            ContentKind kind = ContentKind::Message) {
    return item_from(alice_account, body, suite, kind);
  }

  // A channel Alice made with Bob as its other member, at version 1 and epoch 1.
  GroupMeta alices_channel() const {
    GroupMeta channel;
    channel.creator = alice_account.account_id;
    channel.nonce = "0123456789abcdef0123456789abcdef";
    channel.id = group_id(channel.creator, channel.nonce);
    channel.name = "News";
    channel.kind = GroupKind::kChannel;
    channel.owners = {channel.creator};
    channel.members = {alice_account.account_id, bob_account.account_id};
    std::ranges::sort(channel.members);
    channel.version = 1;
    channel.epoch = 1;
    channel.names = {{alice_account.account_id, "alice"}, {bob_account.account_id, "bob"}};
    return channel;
  }

  const std::vector<StoredMessage>& conversation_of(Client& client, const std::string& conv) {
    return client.state().conversations.at(conv).messages;
  }

  ServerAccount alice_account = register_account("alice");
  ServerAccount bob_account = register_account("bob");
  ScratchDir alice_dir, bob_dir, files;
  Client alice = open_client(alice_account, alice_dir);
  Client bob = open_client(bob_account, bob_dir);
};

}  // namespace vova::client::testing

// Two accounts of one device each on an in-process test server over plain HTTP, contacts
// of each other, and the 200 message envelopes an inbox run of the messaging benchmarks
// receives: what those benchmarks and the product benchmark share.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "loopback_account.h"
#include "vova/client/messaging/envelope_posting.h"
#include "vova/client/messaging/sender_meta.h"
#include "vova/client/state/ids.h"
#include "vova/envelope/seal.h"
#include "vova/test_server/api_service.h"
#include "vova/test_server/test_server.h"

namespace vova::bench {

inline constexpr size_t kInboxItems = 200;

// Alice and Bob on one server, contacts of each other; Bob's prekeys are uploaded.
struct Exchange {
  test_server::TestServer server{{.transport = test_server::Transport::kPlainHttp}};
  test_server::ApiService service{server};
  Scratch scratch{"vova-messaging-bench"};
  std::optional<BenchAccount> alice_account = make_account(1);
  std::optional<BenchAccount> bob_account = make_account(1);
  std::optional<client::Client> alice;
  std::optional<client::Client> bob;
  bool ready = false;

  Exchange() {
    if (!alice_account || !bob_account) return;
    auto alice_log = client::encode_log_entries(alice_account->log);
    auto bob_log = client::encode_log_entries(bob_account->log);
    if (!alice_log || !bob_log || !service.create_account("alice", *alice_log) ||
        !service.create_account("bob", *bob_log) || !server.start()) {
      return;
    }
    alice = open_client(*alice_account, 0, scratch.path() / "alice", server.port(), "alice");
    bob = open_client(*bob_account, 0, scratch.path() / "bob", server.port(), "bob");
    if (!alice || !bob) return;
    befriend(*alice, *bob_account, "bob");
    befriend(*bob, *alice_account, "alice");
    ready = alice->ensure_session() && bob->ensure_session() && bob->replenish_prekeys();
  }

  static void befriend(client::Client& owner, const BenchAccount& other, const std::string& username) {
    auto verified = client::verify_identity_log(other.log);
    owner.state().contacts[other.account_id] = client::Contact{
        .account_id = other.account_id,
        .username = username,
        .display_name = std::nullopt,
        .pin = client::pin_for(*verified, true),
        .state = client::TrustState::kVerified,
        .events = {}};
  }
};

inline Exchange& exchange() {
  static Exchange made;
  return made;
}

inline HybridKemPublicKey device_kem_key(const BenchAccount& account, SuiteId suite) {
  for (const client::SuiteKeySet& set : account.devices.front().keys.key_sets) {
    if (set.suite() == suite) return set.kem_public_key;
  }
  return account.devices.front().keys.kem.public_key();
}

// 200 message envelopes from Alice's device to Bob's device key of the suite.
inline std::vector<Bytes> seal_messages(Exchange& ex, SuiteId suite) {
  auto keys = client::device_keys_for_suite(ex.alice->secrets(), suite);
  if (!keys) return {};
  const std::vector<std::string> members = {ex.alice_account->account_id, ex.bob_account->account_id};
  std::vector<Bytes> out;
  for (size_t i = 0; i < kInboxItems; ++i) {
    client::MessageBody body;
    body.id = *client::new_random_uuid();
    body.conv = client::conversation_id(members);
    body.members = members;
    body.text = client::secret_text("message number " + std::to_string(i) + std::string(200, '.'));
    const client::SecretText json = client::to_secret_json(body);
    SealParams params{.recipients = {device_kem_key(*ex.bob_account, suite)},
                      .signer = keys->signing,
                      .metadata = client::sender_meta(*ex.alice, ContentKind::Message),
                      .suite = suite};
    auto sealed = seal_envelope(params, ByteView(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
    if (!sealed) return {};
    out.push_back(std::move(*sealed));
  }
  return out;
}

// Posts the envelopes from Alice to Bob's device, one request each as separate sends
// would, and empties Bob's conversations so that his next sync stores every one anew.
inline bool post_to_bob(Exchange& ex, std::span<const Bytes> envelopes) {
  const client::DeviceAddress bob_device{ex.bob_account->account_id, ex.bob_account->devices.front().device_id};
  for (const Bytes& envelope : envelopes) {
    if (!client::post_envelopes(*ex.alice, std::nullopt, std::span(&bob_device, 1), envelope, "message")) {
      return false;
    }
  }
  ex.bob->state().conversations.clear();
  return true;
}

}  // namespace vova::bench

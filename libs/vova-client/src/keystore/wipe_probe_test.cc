// Secrets and private texts leave no copies in released memory (see release_probe.h).
// Texts that fit a string's inline buffer never reach the heap, so those are checked in
// storage the test owns.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "keystore/test_support.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/state/message.h"
#include "vova/client/keystore/client_checks.h"
#include "vova/envelope/open.h"
#include "vova/testing/release_probe.h"

namespace vova::client {
namespace {

using WatchReleases = vova::testing::ReleaseProbe;
using vova::testing::kReleaseMarker;

// The marker repeated to `n` characters.
std::string marked(size_t n) {
  std::string out;
  while (out.size() < n) out += kReleaseMarker;
  out.resize(n);
  return out;
}

bool holds_marker(const unsigned char* bytes, size_t n) {
  return std::search(bytes, bytes + n, kReleaseMarker.begin(), kReleaseMarker.end()) != bytes + n;
}

// A probe that sees no release proves nothing: a marked text in the library's plain
// string, released unwiped, must be counted.
TEST(WipeProbe, CountsAMarkedTextReleasedUnwiped) {
  std::optional<std::string> plain = marked(200);
  WatchReleases watch;
  plain.reset();
  EXPECT_EQ(watch.unwiped(), 1);
}

TEST(WipeProbe, SavingTheStateLeavesNoCopyOfItsTexts) {
  testing::ScratchDir dir;
  State state;
  state.device_name = marked(5000);
  Client client = testing::make_client(dir.path(), testing::sample_secrets(), state);
  WatchReleases watch;
  ASSERT_TRUE(save_state(client));
  EXPECT_EQ(watch.unwiped(), 0);
}

TEST(WipeProbe, ReadingAChannelKeyOrCallSecretLeavesNoCopy) {
  MessageBody channel_key;
  channel_key.control = Control{Control::ChannelKey{"group", 1, 1, SecretText(marked(200))}};
  MessageBody call_offer;
  call_offer.control = Control{Control::CallOffer{"call", "sdp", false, SecretText(marked(20))}};
  for (const MessageBody& body : {channel_key, call_offer}) {
    const std::string text = to_json(body);
    WatchReleases watch;
    {
      auto read = read_message_body(text);
      ASSERT_TRUE(read) << read.error().to_string();
      EXPECT_EQ(*read, body);
    }
    EXPECT_EQ(watch.unwiped(), 0) << text.substr(0, 80);
  }
}

TEST(WipeProbe, OpeningAnEnvelopeOfSeveralChunksIntoMemoryLeavesNoCopy) {
  testing::ScratchDir dir;
  Client client = testing::make_client(dir.path(), testing::device().secrets);
  auto own = device_keys_for_suite(client.secrets(), kSuiteBase);
  const std::string secret = marked(3 * 64 * 1024 + 100);
  auto sealed = seal_object(client, ContentKind::Provisioning, {own->kem.public_key()}, as_bytes(secret));
  ASSERT_TRUE(sealed) << sealed.error().message();
  auto header = read_header(*sealed, client.accepted_suites());
  auto key = own_kem_key_for(client, header->recipient_fingerprints());
  ASSERT_TRUE(key);
  const HybridVerifyingKey signer = own->signing.verifying_key();
  WatchReleases watch;
  {
    auto opened = open_envelope(*sealed, key->key, client.accepted_suites(),
                                [&](const Digest48&) { return std::optional(signer); });
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->plaintext.size(), secret.size());
  }
  EXPECT_EQ(watch.unwiped(), 0);
}

// Short texts live in the string's inline buffer, inside the object: dropping the object
// must wipe them there, as must a text that outgrew that buffer.
TEST(WipeProbe, ShortSecretTextsAndPassphrasesAreWipedWhereTheyLived) {
  alignas(SecretText) unsigned char text_storage[sizeof(SecretText)];
  auto* text = new (text_storage) SecretText(kReleaseMarker);
  ASSERT_TRUE(holds_marker(reinterpret_cast<const unsigned char*>(text->data()), text->size()));
  text->~SecretText();
  EXPECT_FALSE(holds_marker(text_storage, sizeof text_storage));

  auto* grown = new (text_storage) SecretText();
  grown->append(kReleaseMarker);
  grown->append(marked(100));
  grown->~SecretText();
  EXPECT_FALSE(holds_marker(text_storage, sizeof text_storage));

  alignas(KeystoreProtector) unsigned char protector_storage[sizeof(KeystoreProtector)];
  auto* protector = new (protector_storage) KeystoreProtector(passphrase_protector(kReleaseMarker));
  protector->~KeystoreProtector();
  EXPECT_FALSE(holds_marker(protector_storage, sizeof protector_storage));

  WatchReleases watch;
  { KeystoreProtector copied = passphrase_protector(kReleaseMarker); }
  EXPECT_EQ(watch.unwiped(), 0);
}

}  // namespace
}  // namespace vova::client

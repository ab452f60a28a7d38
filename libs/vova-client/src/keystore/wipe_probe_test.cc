// Secrets and private texts leave no copies in released memory. Every heap block released
// while a probe watches is searched for a marker that only the test's secrets carry;
// finding it means a copy was released without being wiped. Texts that fit a string's
// inline buffer never reach the heap, so those are checked in storage the test owns.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "keystore/test_support.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/state/message.h"
#include "vova/client/keystore/client_checks.h"
#include "vova/envelope/open.h"

namespace {

std::atomic<bool> g_watch{false};
std::atomic<int> g_unwiped{0};
constexpr std::string_view kMarker = "Qx7!seed!7xQ";

void release(void* p) {
  if (p != nullptr && g_watch) {
    const char* bytes = static_cast<const char*>(p);
    const size_t n = malloc_usable_size(p);
    if (std::search(bytes, bytes + n, kMarker.begin(), kMarker.end()) != bytes + n) ++g_unwiped;
  }
  std::free(p);
}

}  // namespace

void* operator new(size_t n) {
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }

namespace vova::client {
namespace {

class WatchReleases {
 public:
  WatchReleases() {
    g_unwiped = 0;
    g_watch = true;
  }
  ~WatchReleases() { g_watch = false; }
  int unwiped() const { return g_unwiped; }
};

// The marker repeated to `n` characters.
std::string marked(size_t n) {
  std::string out;
  while (out.size() < n) out += kMarker;
  out.resize(n);
  return out;
}

bool holds_marker(const unsigned char* bytes, size_t n) {
  return std::search(bytes, bytes + n, kMarker.begin(), kMarker.end()) != bytes + n;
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
  auto* text = new (text_storage) SecretText(kMarker);
  ASSERT_TRUE(holds_marker(reinterpret_cast<const unsigned char*>(text->data()), text->size()));
  text->~SecretText();
  EXPECT_FALSE(holds_marker(text_storage, sizeof text_storage));

  auto* grown = new (text_storage) SecretText();
  grown->append(kMarker);
  grown->append(marked(100));
  grown->~SecretText();
  EXPECT_FALSE(holds_marker(text_storage, sizeof text_storage));

  alignas(KeystoreProtector) unsigned char protector_storage[sizeof(KeystoreProtector)];
  auto* protector = new (protector_storage) KeystoreProtector(passphrase_protector(kMarker));
  protector->~KeystoreProtector();
  EXPECT_FALSE(holds_marker(protector_storage, sizeof protector_storage));

  WatchReleases watch;
  { KeystoreProtector copied = passphrase_protector(kMarker); }
  EXPECT_EQ(watch.unwiped(), 0);
}

}  // namespace
}  // namespace vova::client

// Sealing for more devices than one envelope can address.
#include "vova/client/messaging/envelope_posting.h"

#include <gtest/gtest.h>

#include "vova/client/identity/signer_directory.h"
#include "vova/envelope/open.h"
#include "vova/envelope/seal.h"

namespace vova::client {
namespace {

// Parallel vectors: index i in each one describes the same device.
struct Devices {
  std::vector<HybridKemSecretKey> secrets;
  std::vector<HybridKemPublicKey> keys;
  std::vector<DeviceAddress> addresses;
};

// Made once: 1100 key pairs take a while.
const Devices& devices() {
  // A static local is built on the first call and shared by both tests.
  static const Devices all = [] {
    Devices d;
    for (int i = 0; i < 1100; ++i) {
      d.secrets.push_back(*HybridKemSecretKey::generate(kSuiteBase));
      d.keys.push_back(d.secrets.back().public_key());
      // Every device shares one account and has its own device id.
      d.addresses.push_back({"account", "device-" + std::to_string(i)});
    }
    return d;
  }();
  return all;
}

// Records what each post was given, so that batches can be checked afterwards.
struct Posted {
  std::vector<DeviceAddress> to;
  Bytes envelope;
};

TEST(SealAndPost, OneEnvelopeUpToTheRecipientLimitThenOnePerBatch) {
  const HybridSigningKey signer = *HybridSigningKey::generate(kSuiteBase);
  const Bytes plaintext = {'h', 'i'};
  // Every batch is sealed with the same signer, so one verifying key opens them all.
  const SealTo seal = [&](std::span<const HybridKemPublicKey> to) -> ClientResult<Bytes> {
    SealParams params{.recipients = {to.begin(), to.end()}, .signer = signer,
                      .metadata = EnvelopeMetadata::make(ContentKind::Message, "a", "d")};
    auto sealed = seal_envelope(params, plaintext);
    if (!sealed) return std::unexpected(sealed.error());
    return std::move(*sealed);
  };
  struct Case {
    size_t devices;
    std::vector<size_t> batches;
  };
  // 1 and 1024 fit in a single envelope, while 1025 and 1100 go over the recipient limit and split
  // into 1000 plus the rest.
  for (const Case& c : {Case{1, {1}}, Case{1024, {1024}}, Case{1025, {1000, 25}},
                        Case{1100, {1000, 100}}}) {
    std::vector<Posted> posted;
    const PostTo post = [&](std::span<const DeviceAddress> to, ByteView envelope) -> ClientResult<nlohmann::json> {
      posted.push_back({{to.begin(), to.end()}, {envelope.begin(), envelope.end()}});
      // The reply counts the posts so far, so the returned value shows it came from the last post.
      return nlohmann::json{{"n", posted.size()}};
    };
    const auto& d = devices();
    auto reply = seal_and_post(std::span(d.keys).first(c.devices),
                               std::span(d.addresses).first(c.devices), seal, post);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (nlohmann::json{{"n", c.batches.size()}}));
    ASSERT_EQ(posted.size(), c.batches.size()) << c.devices;
    size_t first = 0;
    for (size_t b = 0; b < posted.size(); ++b) {
      // last is the index of the batch's final device; the next batch starts just after it.
      const size_t last = first + c.batches[b] - 1;
      EXPECT_EQ(posted[b].to.front(), d.addresses[first]);
      EXPECT_EQ(posted[b].to.size(), c.batches[b]);
      // The batch's first and last devices open it; the device after the batch does not.
      for (size_t device : {first, last}) {
        EXPECT_TRUE(open_envelope(posted[b].envelope, d.secrets[device], supported_suites(),
                                  resolve_single_signer(signer.verifying_key())))
            << c.devices << " batch " << b << " device " << device;
      }
      // The device after a batch belongs to the next one, and opening this envelope with its key
      // must fail with NotRecipient.
      if (last + 1 < c.devices) {
        auto stranger = open_envelope(posted[b].envelope, d.secrets[last + 1], supported_suites(),
                                      resolve_single_signer(signer.verifying_key()));
        ASSERT_FALSE(stranger);
        EXPECT_EQ(stranger.error().kind(), EnvelopeErrorKind::NotRecipient);
      }
      first = last + 1;
    }
  }
}

TEST(SealAndPost, FailedSealPostsNothing) {
  const SealTo seal = [](std::span<const HybridKemPublicKey>) -> ClientResult<Bytes> {
    return std::unexpected(ClientError::invalid_input("no"));
  };
  size_t posts = 0;
  const PostTo post = [&](std::span<const DeviceAddress>, ByteView) -> ClientResult<nlohmann::json> {
    ++posts;
    return nlohmann::json();
  };
  const auto& d = devices();
  // Sealing fails on the first batch, so post is never called.
  EXPECT_FALSE(seal_and_post(std::span(d.keys).first(3), std::span(d.addresses).first(3), seal, post));
  EXPECT_EQ(posts, 0u);
}

}  // namespace
}  // namespace vova::client

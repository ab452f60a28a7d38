/*
 * Runs the rewrap tests through both entry points, in memory and from a file into a temporary
 * file, using a fixture that seals one envelope for the base-suite device. `rewrap_via` also
 * checks that the returned count is the output size, and that a failed in-memory rewrap leaves the
 * vector empty. Between them the tests check which header bytes change, which recipients can open
 * the result, that a damaged body is passed through, the order of the refusals, and that the
 * in-memory form appends to the vector.
 */
#include "vova/envelope/rewrap.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace vova::envelope_test {
namespace {

// Prefix, the 2-byte recipient count and one 1225-byte stanza: the header length for one recipient
// at the base suite. Everything after it is body.
constexpr size_t kSuite1Header = kHeaderPrefixSize + 2 + 1225;

// Selects which `rewrap_envelope` overload the helper calls.
enum class RewrapVia { kMemory, kFile };

// Rewraps through one instance; the new envelope, or the error.
EnvelopeResult<Bytes> rewrap_via(RewrapVia via, ByteView envelope, const HybridKemSecretKey& key,
                                 std::vector<HybridKemPublicKey> recipients) {
  if (via == RewrapVia::kMemory) {
    Bytes out;
    auto n = rewrap_envelope(envelope, out, key, kAll, recipients);
    if (!n) {
      // A failed in-memory rewrap must leave the output vector as it was, here empty.
      EXPECT_TRUE(out.empty());
      return std::unexpected(n.error());
    }
    EXPECT_EQ(*n, out.size());
    return out;
  }
  ScratchDir dir;
  write_file(dir / "old", envelope);
  // The result is written to a temporary file, which only becomes `new` once committed.
  auto temp = TempFile::create_beside(dir / "new");
  auto n = rewrap_envelope(open_reader(dir / "old"), temp->writer(), key, kAll, recipients);
  if (!n) return std::unexpected(n.error());
  EXPECT_TRUE(temp->commit());
  Bytes out = read_file_bytes(dir / "new");
  EXPECT_EQ(*n, out.size());
  return out;
}

// The fields are built once per test; `a` and `b` are further base-suite devices, distinct from
// `self`.
class Rewrap : public ::testing::TestWithParam<RewrapVia> {
 protected:
  const Device& self = device(kSuiteBase);
  const Device& a = device(kSuiteBase, "a");
  const Device& b = device(kSuiteBase, "b");
  const Bytes plaintext = pattern(3000);
  const Bytes envelope = *seal_envelope(params_for(kSuiteBase), plaintext);
};

TEST_P(Rewrap, SameRecipientChangesOnlyTheStanza) {
  auto rewrapped = rewrap_via(GetParam(), envelope, self.kem, {self.kem_public});
  ASSERT_TRUE(rewrapped) << rewrapped.error().message();
  ASSERT_EQ(rewrapped->size(), envelope.size());
  // Prefix, count and fingerprint stay; the KEM ciphertext and wrapped key are new.
  const size_t stanza_start = kHeaderPrefixSize + 2 + 1 + 48;
  // Everything up to and including the fingerprint is identical for the same recipient.
  EXPECT_TRUE(std::equal(envelope.begin(), envelope.begin() + stanza_start, rewrapped->begin()));
  // Everything after the one-stanza header, which is the body, is copied unchanged.
  EXPECT_TRUE(std::equal(envelope.begin() + kSuite1Header, envelope.end(),
                         rewrapped->begin() + kSuite1Header));
  // Something inside the stanza must still differ, which shows the key was wrapped afresh.
  EXPECT_NE(*rewrapped, envelope);
  auto opened = open_envelope(*rewrapped, self.kem, kAll, trusting_self(kSuiteBase));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(Bytes(opened->plaintext.begin(), opened->plaintext.end()), plaintext);
  // The signature from the original seal still verifies after readdressing.
  EXPECT_EQ(opened->signer_fingerprint, self.verifier.fingerprint());
}

TEST_P(Rewrap, NewListOpensAndOldRecipientDoesNot) {
  auto rewrapped = rewrap_via(GetParam(), envelope, self.kem, {a.kem_public, b.kem_public});
  ASSERT_TRUE(rewrapped);
  // The new header lists the fingerprints in the order the recipients were given.
  EXPECT_EQ(read_envelope_header(*rewrapped, kAll)->recipient_fingerprints(),
            (std::vector{a.kem_public.fingerprint(), b.kem_public.fingerprint()}));
  for (const Device* d : {&a, &b}) {
    auto opened = open_envelope(*rewrapped, d->kem, kAll, trusting_self(kSuiteBase));
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(Bytes(opened->plaintext.begin(), opened->plaintext.end()), plaintext);
    EXPECT_EQ(opened->signer_fingerprint, self.verifier.fingerprint());
  }
  // `self` sealed the envelope, but it is no longer on the list, so it cannot open it.
  auto self_open = open_envelope(*rewrapped, self.kem, kAll, trusting_self(kSuiteBase));
  ASSERT_FALSE(self_open);
  EXPECT_EQ(self_open.error(), EnvelopeError::not_recipient());
}

// The body is copied unexamined: damage shows only when the result is opened.
TEST_P(Rewrap, DamagedBodyIsCopiedAsItIs) {
  struct Case {
    const char* name;
    Bytes input;
    EnvelopeError open_error;
  };
  // One extra zero byte after the signature block.
  Bytes longer = envelope;
  longer.push_back(0);
  const Case cases[] = {
      {"byte_after_signature", longer, EnvelopeError::invalid_format("trailing data")},
      {"body_cut", Bytes(envelope.begin(), envelope.end() - 100), EnvelopeError::truncated()},
  };
  for (const Case& c : cases) {
    auto rewrapped = rewrap_via(GetParam(), c.input, self.kem, {a.kem_public});
    ASSERT_TRUE(rewrapped) << c.name;
    // The same size holds because one stanza replaces one stanza and the body is copied whole.
    EXPECT_EQ(rewrapped->size(), c.input.size()) << c.name;
    auto opened = open_envelope(*rewrapped, a.kem, kAll, trusting_self(kSuiteBase));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.open_error) << c.name;
  }
}

TEST_P(Rewrap, CheckOrder) {
  // A single byte is too short to hold any header.
  const Bytes unreadable = {'X'};
  struct Case {
    const char* name;
    ByteView input;
    const HybridKemSecretKey& key;
    std::vector<HybridKemPublicKey> recipients;
    EnvelopeError error;
  };
  // Each case breaks every later check too, so the expected error shows which check runs first.
  const Case cases[] = {
      {"none_even_when_unreadable", unreadable, self.kem, {}, EnvelopeError::invalid_format("recipient count")},
      {"1025_even_when_unreadable", unreadable, self.kem,
       std::vector<HybridKemPublicKey>(1025, a.kem_public), EnvelopeError::invalid_format("recipient count")},
      {"header_error", unreadable, self.kem, {a.kem_public}, EnvelopeError::truncated()},
      // Checked before unwrapping: the key given is not even a recipient.
      {"recipient_of_suite_2", envelope, a.kem, {b.kem_public, device(kSuiteStrong).kem_public},
       EnvelopeError::invalid_format("recipient suite mismatch")},
      {"not_a_recipient", envelope, a.kem, {b.kem_public}, EnvelopeError::not_recipient()},
  };
  for (const Case& c : cases) {
    auto r = rewrap_via(GetParam(), c.input, c.key, c.recipients);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error().message();
  }
}

// Names the instances "memory" and "file", for example `Instances/Rewrap.CheckOrder/file`.
INSTANTIATE_TEST_SUITE_P(Instances, Rewrap, ::testing::Values(RewrapVia::kMemory, RewrapVia::kFile),
                         [](const auto& test) {
                           return test.param == RewrapVia::kMemory ? "memory" : "file";
                         });

TEST(RewrapMemory, AppendsToWhatTheVectorHeld) {
  const Device& self = device(kSuiteBase);
  const Bytes envelope = *seal_envelope(params_for(kSuiteBase), pattern(10));
  // Pre-existing bytes, which the rewrap must keep in front of what it appends.
  Bytes out = {1, 2, 3};
  auto n = rewrap_envelope(envelope, out, self.kem, kAll, std::vector{self.kem_public});
  ASSERT_TRUE(n);
  // The returned count excludes the 3 bytes already held.
  EXPECT_EQ(*n + 3, out.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), Bytes({1, 2, 3}));
}

}  // namespace
}  // namespace vova::envelope_test

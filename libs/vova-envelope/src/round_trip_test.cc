// Every seal instance against every open instance, at every suite, for the plaintext sizes
// around the chunk boundaries.
#include <gtest/gtest.h>

#include <tuple>

#include "test_support.h"

namespace vova::envelope_test {
namespace {

// A named plaintext size; the name becomes part of the test instance's name.
struct Size {
  const char* name;
  size_t bytes;
};

// Sizes on each side of the chunk boundary. An exact multiple must not gain an empty trailing
// chunk, and an empty plaintext still gets one chunk.
constexpr Size kSizes[] = {
    {"empty", 0},
    {"one_chunk", 100},
    {"exactly_chunk", kChunk},
    {"chunk_plus_one", kChunk + 1},
    {"multi_chunk", 3 * kChunk + 5},
    {"exact_multiple", 4 * kChunk},
};

class RoundTrip : public ::testing::TestWithParam<std::tuple<SuiteId, Size>> {};

// Envelope length from the layout: header, metadata block, chunks, signature block.
size_t expected_length(SuiteId suite, size_t plaintext, size_t metadata) {
  // One stanza: a byte, the 48-byte fingerprint, then the KEM ciphertext and the wrapped key, each
  // with a 4-byte length prefix.
  const size_t stanza = 1 + 48 + 4 + kem_ciphertext_limit(suite) + 4 + kWrappedKeySize;
  // Rounds up, and an empty plaintext still has one (empty) final chunk. For example, 3 × kChunk +
  // 5 gives 4 chunks and 4 × kChunk gives 4.
  const size_t chunks = plaintext == 0 ? 1 : (plaintext + kChunk - 1) / kChunk;
  // The signature block is a length prefix, fingerprint, length-prefixed signature and a 16-byte
  // tag.
  const size_t signature_block = 4 + 48 + 4 + hybrid_signature_size(suite) + 16;
  // Each chunk costs 21 bytes beyond its plaintext: a kind byte, a 4-byte length prefix and a
  // 16-byte tag. The metadata block adds a 4-byte prefix and a 16-byte tag.
  return kHeaderPrefixSize + 2 + stanza + 4 + metadata + 16 + chunks * 21 + plaintext +
         signature_block;
}

TEST_P(RoundTrip, EverySealOpensThroughEveryOpen) {
  const auto [suite, size] = GetParam();
  const SealParams params = params_for(suite, kChunk);
  const Bytes plaintext = pattern(size.bytes);

  // The in-memory seal is the reference that every other seal instance must match byte for byte.
  const Sealed reference = seal_via(SealVia::kMemory, params, plaintext);
  ASSERT_TRUE(reference.envelope) << reference.envelope.error().message();
  EXPECT_EQ(reference.envelope->size(),
            expected_length(suite, size.bytes, params.metadata.encode()->size()));

  for (SealVia seal : {SealVia::kAttachment, SealVia::kFile, SealVia::kPipe}) {
    SCOPED_TRACE(name_of(seal));
    const Sealed sealed = seal_via(seal, params, plaintext);
    ASSERT_TRUE(sealed.envelope) << sealed.envelope.error().message();
    // Seals differ in their random draws, so byte equality requires `seal_via` to give every run
    // the same draws.
    EXPECT_EQ(*sealed.envelope, *reference.envelope);
  }

  for (OpenVia open : {OpenVia::kMemory, OpenVia::kToPipe, OpenVia::kVerifyOnly,
                       OpenVia::kToFile}) {
    SCOPED_TRACE(name_of(open));
    const Opened opened = open_via(open, *reference.envelope, device(suite).kem, {1, 2, 3},
                                   trusting_self(suite));
    ASSERT_TRUE(opened.result) << opened.result.error().message();
    EXPECT_EQ(opened.result->plaintext_len, size.bytes);
    EXPECT_EQ(opened.result->metadata, params.metadata);
    EXPECT_EQ(opened.result->signer_fingerprint, device(suite).verifier.fingerprint());
    EXPECT_EQ(opened.result->header.suite, suite);
    // The verify-only path checks the envelope but delivers no plaintext.
    EXPECT_EQ(opened.delivered, open == OpenVia::kVerifyOnly ? Bytes() : plaintext);
  }
}

// Each of suites 1, 2 and 3 is crossed with every size; names look like `suite2_chunk_plus_one`.
INSTANTIATE_TEST_SUITE_P(
    AllSuites, RoundTrip, ::testing::Combine(::testing::Values(1, 2, 3), ::testing::ValuesIn(kSizes)),
    [](const auto& test) {
      return "suite" + std::to_string(std::get<0>(test.param)) + "_" + std::get<1>(test.param).name;
    });

// Chunk boundaries come from the plaintext alone, never from how a source split it.
TEST(SealSources, OneBytePerReadGivesTheSameEnvelope) {
  const SealParams params = params_for(kSuiteBase, kChunk);
  const Bytes plaintext = pattern(2 * kChunk + 17);
  const Bytes reference = *seal_via(SealVia::kMemory, params, plaintext).envelope;
  // Read steps of one byte, seven bytes, and one byte either side of a chunk, so a read can end
  // inside or across a chunk.
  for (size_t step : {size_t{1}, size_t{7}, size_t{kChunk - 1}, size_t{kChunk + 1}}) {
    TricklingSource source(plaintext, step);
    Bytes envelope;
    VectorSink sink(envelope);
    // Seed 7 has to reproduce the draws behind the reference, or the envelopes could not be equal.
    auto outcome = with_seed(7, [&] { return seal_envelope(params, source, sink); });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(envelope, reference) << "step " << step;
  }
}

// The callback receives the running total once per chunk.
TEST(SealProgress, ReportsTheRunningTotalOncePerChunk) {
  const SealParams params = params_for(kSuiteBase, kChunk);
  struct Case {
    size_t plaintext;
    std::vector<uint64_t> calls;
  };
  const Case cases[] = {
      {0, {0}},
      {kChunk, {kChunk}},
      {kChunk + 1, {kChunk, kChunk + 1}},
      {3 * kChunk, {kChunk, 2 * kChunk, 3 * kChunk}},
  };
  for (const Case& c : cases) {
    const Sealed sealed = seal_via(SealVia::kAttachment, params, pattern(c.plaintext));
    ASSERT_TRUE(sealed.envelope);
    EXPECT_EQ(sealed.progress, c.calls) << c.plaintext;
  }
}

TEST(SealRandomness, TwoSealsShareNothingButTheLayout) {
  const SealParams params = params_for(kSuiteBase, kChunk);
  const Bytes plaintext = pattern(kChunk + 3);
  auto a = seal_envelope(params, plaintext);
  auto b = seal_envelope(params, plaintext);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->size(), b->size());
  // The header is read accepting suite 1 only, the suite these seals used.
  auto ha = read_envelope_header(*a, {1});
  auto hb = read_envelope_header(*b, {1});
  ASSERT_TRUE(ha && hb);
  EXPECT_NE(ha->prefix.envelope_id, hb->prefix.envelope_id);
  EXPECT_NE(ha->prefix.nonce_prefix, hb->prefix.nonce_prefix);
  EXPECT_NE(ha->prefix.key_commitment, hb->prefix.key_commitment);
  // The only stanza's KEM ciphertext and wrapped key differ as well, since both depend on fresh
  // randomness.
  EXPECT_NE(ha->stanzas[0].kem_ciphertext, hb->stanzas[0].kem_ciphertext);
  EXPECT_NE(ha->stanzas[0].wrapped_key, hb->stanzas[0].wrapped_key);
}

// The draws of a seal, in order: content key, envelope id, nonce prefix, then the KEM's.
TEST(SealRandomness, DrawsKeyIdAndNoncePrefixFirst) {
  const SealParams params = params_for(kSuiteBase, kChunk);
  // A deterministic source that also records the size of each request.
  testing::DeterministicRandom random(as_bytes("draws"));
  {
    testing::ScopedRandomSource scope(random.as_fill());
    ASSERT_TRUE(seal_envelope(params, pattern(10)));
  }
  ASSERT_GE(random.requests().size(), 3u);
  // The requests are 32 bytes for the content key, then 16 for the envelope id and 7 for the nonce
  // prefix, in the order `seal_envelope` draws them.
  EXPECT_EQ(random.requests()[0], 32u);
  EXPECT_EQ(random.requests()[1], 16u);
  EXPECT_EQ(random.requests()[2], 7u);
}

}  // namespace
}  // namespace vova::envelope_test

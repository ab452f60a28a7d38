/*
 * Tests `seal_envelope` and the length functions. A table of refusals, each built lazily, shows
 * that every check fires before any random draw, read or write, and in which order the checks run.
 * Further tests seal at the accepted limits, pin exact envelope sizes, and compare announced
 * lengths with real ones. They also show how random, source and sink failures propagate, that no
 * plaintext is left unwiped in chunk buffers, and what the signed transcript covers.
 */
#include "vova/envelope/seal.h"

#include <gtest/gtest.h>

#include <functional>

#include "forge.h"
#include "test_support.h"
#include "vova/testing/release_watch.h"

namespace vova::envelope_test {
namespace {

// A list of `n` copies of one key, for recipient-count cases.
std::vector<HybridKemPublicKey> copies(const HybridKemPublicKey& key, size_t n) {
  return std::vector<HybridKemPublicKey>(n, key);
}

// The parameters are built through a function, so the devices are only created when the test runs.
struct Refusal {
  const char* name;
  std::function<SealParams()> params;
  EnvelopeError error;
};

// Each refusal also breaks every later check, so the table shows which check comes first.
const Refusal kRefusals[] = {
    {"no_recipients",
     [] {
       SealParams p = params_for(kSuiteBase);
       p.recipients.clear();
       // The chunk size and suite are broken too, so the recipient count must be checked first.
       p.chunk_size = 1023;
       p.suite = 0;
       return p;
     },
     EnvelopeError::invalid_format("recipient count")},
    {"1025_recipients",
     [] { return params_for(kSuiteBase, 1023, copies(device(kSuiteBase).kem_public, 1025)); },
     EnvelopeError::invalid_format("recipient count")},
    {"chunk_1023",
     [] {
       SealParams p = params_for(kSuiteBase, 1023);
       // Suite 0 is also out of range, so the chunk size is checked before the suite.
       p.suite = 0;
       return p;
     },
     EnvelopeError::invalid_format("chunk size")},
    {"chunk_16777217", [] { return params_for(kSuiteBase, 16777217); },
     EnvelopeError::invalid_format("chunk size")},
    {"suite_0",
     [] {
       SealParams p = params_for(kSuiteBase);
       p.suite = 0;
       return p;
     },
     CryptoError::unsupported_suite(0)},
    {"suite_4",
     [] {
       SealParams p = params_for(kSuiteBase);
       // One past the highest suite.
       p.suite = 4;
       return p;
     },
     CryptoError::unsupported_suite(4)},
    {"signer_of_suite_1_for_suite_2",
     [] {
       SealParams p = params_for(kSuiteBase);
       // The signer stays a suite-1 key while the envelope asks for suite 2.
       p.suite = kSuiteStrong;
       return p;
     },
     EnvelopeError::invalid_format("signer suite mismatch")},
    {"recipients_of_suites_1_2_1",
     [] {
       // The second recipient alone is of the wrong suite, so every recipient is checked, not just
       // the first.
       return params_for(kSuiteBase, kMinChunkSize,
                         {device(1).kem_public, device(2).kem_public, device(1).kem_public});
     },
     EnvelopeError::invalid_format("recipient suite mismatch")},
    {"metadata_of_65521_bytes",
     [] {
       SealParams p = params_for(kSuiteBase);
       const size_t base = p.metadata.encode()->size();
       // The `extra` field is grown so that the encoding exceeds `kMaxMetadataEncoding`.
       p.metadata.extra = Bytes(kMaxMetadataEncoding + 1 - base);
       return p;
     },
     EnvelopeError::invalid_format("field exceeds limit")},
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class SealRefusal : public ::testing::TestWithParam<Refusal> {};

// Refused before anything is drawn, read or written: with a failing random source the
// error is still the check's own, and the sink is untouched.
TEST_P(SealRefusal, BeforeAnythingIsDrawnReadOrWritten) {
  const Refusal& refusal = GetParam();
  const SealParams params = refusal.params();
  // The source fails the test if it is ever read.
  class UnreadSource final : public ByteSource {
   public:
    IoResult<size_t> read(MutableByteView) override {
      ADD_FAILURE() << "source read";
      return 0;
    }
  } source;
  Bytes written;
  VectorSink sink(written);
  // If any draw happened before the refusal, the error would be the random failure instead of the
  // check's own.
  testing::ScopedRandomSource no_random(testing::failing_random());
  auto r = seal_envelope(params, source, sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), refusal.error) << r.error().message();
  // Nothing at all has reached the sink.
  EXPECT_TRUE(written.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, SealRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

// The limits themselves are accepted and open.
TEST(SealLimits, LargestValuesOpen) {
  const Device& self = device(kSuiteBase);
  struct Case {
    const char* name;
    SealParams params;
  };
  SealParams max_metadata = params_for(kSuiteBase);
  // The metadata is padded up to exactly the maximum encoding size.
  max_metadata.metadata.extra = Bytes(kMaxMetadataEncoding - max_metadata.metadata.encode()->size());
  Case cases[] = {
      {"1024_recipients", params_for(kSuiteBase, kMinChunkSize, copies(self.kem_public, 1024))},
      {"chunk_16777216", params_for(kSuiteBase, kMaxChunkSize)},
      {"metadata_of_65520_bytes", max_metadata},
  };
  for (const Case& c : cases) {
    auto envelope = seal_envelope(c.params, pattern(3000));
    ASSERT_TRUE(envelope) << c.name << ": " << envelope.error().message();
    // A download announced as 3000 plaintext bytes may grow this far and no further.
    EXPECT_LE(envelope->size(), longest_envelope_length(3000, c.params.recipients.size())) << c.name;
    auto opened = open_envelope(*envelope, self.kem, kAll, trusting_self(kSuiteBase));
    ASSERT_TRUE(opened) << c.name << ": " << opened.error().message();
    EXPECT_EQ(Bytes(opened->plaintext.begin(), opened->plaintext.end()), pattern(3000));
    EXPECT_EQ(opened->metadata, c.params.metadata);
  }
}

TEST(SealLayout, EmptyPlaintextAtSuite1Is4807Bytes) {
  SealParams params = params_for(kSuiteBase);
  // Fixed metadata, so the layout's size does not depend on defaults.
  params.metadata = EnvelopeMetadata::make(ContentKind::Message, "a", "b");
  auto envelope = seal_envelope(params, {});
  ASSERT_TRUE(envelope);
  // A single recipient, an empty final chunk and a signature at suite 1 add up to this fixed size.
  EXPECT_EQ(envelope->size(), 4807u);
}

// The announced length must be the sealed length at every chunk boundary, recipient count
// and suite, or an upload announced before sealing would be refused at its end.
TEST(SealLayout, AnnouncedLengthIsTheSealedLength) {
  struct Case {
    SuiteId suite;
    size_t recipients;
    std::vector<size_t> sizes;
  };
  // The sizes sit on both sides of multiples of 1024 at the minimum chunk size, for several
  // recipient counts and suites.
  const std::vector<Case> cases = {
      {kSuiteBase, 1, {0, 1, 1023, 1024, 1025, 2048, 3 * 1024 + 7}},
      {kSuiteBase, 3, {0, 1024, 1025}},
      {kSuiteStrong, 2, {0, 1, 2049}},
      {kSuiteUltra, 1, {0, 1025}},
  };
  for (const Case& c : cases) {
    const SealParams params = params_for(c.suite, kMinChunkSize, copies(device(c.suite).kem_public, c.recipients));
    for (size_t size : c.sizes) {
      auto announced = sealed_envelope_length(params, size);
      auto envelope = seal_envelope(params, pattern(size));
      ASSERT_TRUE(announced && envelope) << c.suite << " " << size;
      EXPECT_EQ(*announced, envelope->size()) << "suite " << c.suite << ", " << c.recipients
                                              << " recipients, " << size << " bytes";
    }
  }
}

TEST(SealLayout, AnnouncedLengthRefusesWhatSealingRefuses) {
  SealParams params = params_for(kSuiteBase);
  // The largest plaintext whose final chunk still gets a permitted counter; one more byte needs
  // one more chunk, which is refused.
  EXPECT_TRUE(sealed_envelope_length(params, uint64_t{0xFFFFFFFF} * kMinChunkSize));
  EXPECT_FALSE(sealed_envelope_length(params, uint64_t{0xFFFFFFFF} * kMinChunkSize + 1));
  params.recipients.clear();
  // Parameter checks run before any length arithmetic.
  EXPECT_FALSE(sealed_envelope_length(params, 10));
}

TEST(SealFailures, RandomSourceFailureReturnsNothing) {
  const SealParams params = params_for(kSuiteBase);
  testing::ScopedRandomSource failing(testing::failing_random());
  auto r = seal_envelope(params, pattern(10));
  ASSERT_FALSE(r);
  // The random failure reaches the caller wrapped in an `EnvelopeError`.
  EXPECT_EQ(r.error(), EnvelopeError(CryptoError::rng_failure()));
}

TEST(SealFailures, SourceAndSinkErrorsAreIo) {
  class BrokenSource final : public ByteSource {
   public:
    IoResult<size_t> read(MutableByteView out) override {
      // Gives 1500 bytes one at a time, then fails every read.
      if (given_ >= 1500) return std::unexpected(IoError{"read failed"});
      out[0] = 1;
      ++given_;
      return 1;
    }

   private:
    size_t given_ = 0;
  } source;
  Bytes written;
  VectorSink sink(written);
  auto r = seal_envelope(params_for(kSuiteBase), source, sink);
  ASSERT_FALSE(r);
  // The read error is returned unchanged inside an `EnvelopeError`.
  EXPECT_EQ(r.error(), EnvelopeError(IoError{"read failed"}));

  class FullSink final : public ByteSink {
   public:
    IoResult<size_t> write(ByteView bytes) override {
      // Accepts 2000 bytes in total, then refuses any write that would go past that.
      if (taken_ + bytes.size() > 2000) return std::unexpected(IoError{"no space"});
      taken_ += bytes.size();
      return bytes.size();
    }
    IoResult<void> flush() override { return {}; }

   private:
    size_t taken_ = 0;
  } full;
  const Bytes plaintext = pattern(5000);
  SliceSource plain(plaintext);
  r = seal_envelope(params_for(kSuiteBase), plain, full);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EnvelopeError(IoError{"no space"}));
}

// The chunk buffers wipe only what was read into them: whatever the plaintext's length
// against the chunk size, and after a source that fails part-way through a chunk, no
// released block still holds plaintext.
TEST(SealFailures, ChunkBuffersLeaveNoPlaintextBehind) {
  // A source of `length` marker bytes that then fails, or ends.
  class MarkedSource final : public ByteSource {
   public:
    MarkedSource(size_t length, bool fails) : length_(length), fails_(fails) {}
    IoResult<size_t> read(MutableByteView out) override {
      // Once `length_` bytes are given, a read returns 0 (end of data) or, for a failing source,
      // an error.
      const size_t n = std::min(out.size(), length_ - given_);
      if (n == 0 && fails_) return std::unexpected(IoError{"read failed"});
      for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(
            testing::kReleaseMarker[(given_ + i) % testing::kReleaseMarker.size()]);
      }
      given_ += n;
      return n;
    }

   private:
    size_t length_;
    bool fails_;
    size_t given_ = 0;
  };
  struct Case {
    size_t length;
    bool fails;
  };
  // Less than a chunk, exactly one chunk, one chunk plus 100 bytes, three whole chunks, and a
  // failure part-way through the second chunk.
  const Case cases[] = {{100, false},  {kMinChunkSize, false}, {kMinChunkSize + 100, false},
                        {3 * kMinChunkSize, false}, {kMinChunkSize + 100, true}};
  for (const Case& c : cases) {
    Bytes written;
    // The probe is created before the seal, so it sees every block the seal releases.
    testing::ReleaseProbe watch;
    {
      MarkedSource source(c.length, c.fails);
      VectorSink sink(written);
      auto r = seal_envelope(params_for(kSuiteBase), source, sink);
      // Only the failing source should make the seal fail.
      EXPECT_EQ(r.has_value(), !c.fails) << c.length;
    }
    // Checked after the scope closes, once the source and the sink are gone.
    EXPECT_EQ(watch.unwiped(), 0) << c.length << (c.fails ? " failing" : "");
  }
}

// The transcript leaves out the count and the stanzas: readdressing keeps the signature.
TEST(SealTranscript, StanzasAreNotSigned) {
  const Device& self = device(kSuiteBase);
  const Device& other = device(kSuiteBase, "other");
  Bytes envelope = *seal_envelope(params_for(kSuiteBase), pattern(2000));
  auto header = read_envelope_header(envelope, kAll);
  // The length of the original one-stanza header; everything after it is copied as the body.
  const size_t header_len = kHeaderPrefixSize + 2 + 1225;
  Bytes readdressed;
  VectorSink sink(readdressed);
  CountingWriter out(sink);
  // Two stanzas, the second one a copy of the first: opens for self, signature intact.
  std::vector<Stanza> stanzas = {header->stanzas[0], header->stanzas[0]};
  // The first stanza now names another device, so `self` can only open the envelope through the
  // second copy.
  stanzas[0].recipient_fingerprint = other.kem_public.fingerprint();
  ASSERT_TRUE(write_envelope_header(out, header->prefix, stanzas));
  // The body is copied unchanged behind the new two-stanza header.
  readdressed.insert(readdressed.end(), envelope.begin() + header_len, envelope.end());
  // Opening checks the signature, so success shows the stanzas and their count are outside the
  // signed transcript.
  auto opened = open_envelope(readdressed, self.kem, kAll, trusting_self(kSuiteBase));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(Bytes(opened->plaintext.begin(), opened->plaintext.end()), pattern(2000));
}

// The signature is over the transcript rebuilt here part by part, on one thread: header
// prefix, metadata ciphertext, then kind byte and ciphertext of every chunk in order.
TEST(SealTranscript, SignatureCoversEveryChunkInOrder) {
  const Device& self = device(kSuiteBase);
  const Bytes envelope = *seal_envelope(params_for(kSuiteBase), pattern(10 * kMinChunkSize + 1));
  const Parts parts = split(envelope);
  // 10 full chunks plus one final chunk holding 1 byte.
  ASSERT_EQ(parts.chunks.size(), 11u);
  // The transcript label is spelled out here rather than taken from `labels::kTranscript`.
  LabelledHasher transcript("vova/v1/envelope/sig");
  transcript.add_part(parts.header.prefix.encode());
  transcript.add_part(parts.metadata);
  for (const Chunk& chunk : parts.chunks) {
    transcript.add_part(ByteView(&chunk.kind, 1));
    transcript.add_part(chunk.sealed);
  }
  const Digest48 digest = transcript.finish();

  const Forger forger(parts.header, self.kem);
  // Opens block 0 in the signature domain with `self`'s KEM key, the same nonce choice the seal
  // used.
  const SecretBytes block = forger.open(0, BlockDomain::kSignature, parts.signature);
  CanonReader in(block);
  // The block's layout matches `signature_plaintext`: the fingerprint, then the length-prefixed
  // signature.
  EXPECT_EQ(*in.read_array48(), self.verifier.fingerprint());
  const ByteView signature = *in.read_bytes();
  // Verifies against the digest rebuilt above, with the signature context spelled out.
  EXPECT_TRUE(hybrid_verify(self.verifier, as_bytes("vova-envelope-v1"), digest, signature));
}

}  // namespace
}  // namespace vova::envelope_test

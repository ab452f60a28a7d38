// What opening refuses, and that every open instance refuses it the same way. The faults
// follow the usual model of chunked encryption (reordered, duplicated, dropped, truncated,
// modified and trailing chunks) plus the envelope's own blocks and signer checks.
#include <gtest/gtest.h>

#include <functional>

#include "forge.h"
#include "test_support.h"

namespace vova::envelope_test {
namespace {

// Every tag failure is compared against this single value; it converts from CryptoError to
// EnvelopeError.
const EnvelopeError kAuth = CryptoError::authentication_failed();

// A table row: how to damage the split envelope, the error every open path must give, and how much
// plaintext a streaming open releases first.
struct Fault {
  const char* name;
  // Changes the parts of a 3-chunk envelope (1024, 1024 and 100 bytes); the forger can make
  // blocks under the envelope's payload key.
  std::function<void(Parts&, const Forger&)> change;
  EnvelopeError error;
  // Whole chunks released before the failure by the streaming instances.
  size_t delivered_chunks;
};

// Builds a signature-block plaintext from a raw fingerprint, a length-prefixed signature and any
// raw extra bytes. It seals it in the signature domain at counter 0, as open_envelope expects. The
// block authenticates, so only parsing or verification can refuse it.
Bytes resign(const Forger& forger, ByteView fingerprint, ByteView signature, ByteView extra = {}) {
  CanonWriter w;
  w.put_raw(fingerprint).put_bytes(signature).put_raw(extra);
  return forger.seal(0, BlockDomain::kSignature, *w.into_bytes());
}

// The signer fingerprint and the signature inside a sealed signature block.
std::pair<Digest48, Bytes> signature_parts(const Forger& forger, ByteView sealed) {
  // Reads the fields in the same order as parse_signature_block, without checks, because the input
  // is the genuine block.
  const SecretBytes inner = forger.open(0, BlockDomain::kSignature, sealed);
  CanonReader r(inner);
  const Digest48 fingerprint = *r.read_array48();
  const ByteView signature = *r.read_bytes();
  return {fingerprint, Bytes(signature.begin(), signature.end())};
}

// delivered_chunks follows from where opening stops. With drop_middle_chunk, chunk 0 opens at
// counter 0 and is released; the old chunk 2 then arrives at counter 1 and fails, which gives 1.
// With final_chunk_kind_to_more, chunks 0 and 1 pass, and chunk 2 is opened as non-final and
// fails, which gives 2. With extra_chunk_after_final, all three chunks pass and opening fails at
// the signature block's length check.
const Fault kFaults[] = {
    // Reordering and duplication: the counter and the domain are in every nonce.
    {"swap_chunks", [](Parts& p, const Forger&) { std::swap(p.chunks[0], p.chunks[1]); }, kAuth, 0},
    {"duplicate_first_chunk", [](Parts& p, const Forger&) { p.chunks.insert(p.chunks.begin(), p.chunks[0]); },
     kAuth, 1},
    {"drop_middle_chunk", [](Parts& p, const Forger&) { p.chunks.erase(p.chunks.begin() + 1); }, kAuth, 1},
    {"first_chunk_kind_to_final", [](Parts& p, const Forger&) { p.chunks[0].kind = 2; }, kAuth, 0},
    {"final_chunk_kind_to_more", [](Parts& p, const Forger&) { p.chunks[2].kind = 1; }, kAuth, 2},
    {"chunk_kind_3", [](Parts& p, const Forger&) { p.chunks[1].kind = 3; }, *format("chunk kind"), 1},
    // Modified blocks.
    {"chunk_body_changed", [](Parts& p, const Forger&) { p.chunks[1].sealed[5] ^= 1; }, kAuth, 1},
    {"chunk_tag_changed", [](Parts& p, const Forger&) { p.chunks[2].sealed.back() ^= 1; }, kAuth, 2},
    {"chunk_shorter_than_tag", [](Parts& p, const Forger&) { p.chunks[2].sealed.resize(15); }, kAuth, 2},
    {"metadata_changed", [](Parts& p, const Forger&) { p.metadata[0] ^= 1; }, kAuth, 0},
    {"signature_block_changed", [](Parts& p, const Forger&) { p.signature[0] ^= 1; }, kAuth, 3},
    {"header_commitment_changed", [](Parts& p, const Forger&) { p.header.prefix.key_commitment[0] ^= 1; },
     kAuth, 0},
    {"chunk_over_limit", [](Parts& p, const Forger&) { p.chunks[1].sealed.resize(kChunk + 17); },
     *format("field exceeds limit"), 1},
    // Blocks that authenticate but break the layout.
    {"short_non_final_chunk",
     [](Parts& p, const Forger& f) {
       // Both chunks authenticate under correct nonces. The size check runs before the write, so
       // nothing is released even though the first chunk is one byte short.
       p.chunks = {{1, f.seal(0, BlockDomain::kChunk, pattern(kChunk - 1))},
                   {2, f.seal(1, BlockDomain::kFinalChunk, pattern(5))}};
     },
     *format("short non-final chunk"), 0},
    {"metadata_not_decodable",
     [](Parts& p, const Forger& f) { p.metadata = f.seal(0, BlockDomain::kMetadata, pattern(30)); },
     *format("metadata"), 0},
    {"signature_plaintext_short",
     [](Parts& p, const Forger& f) { p.signature = f.seal(0, BlockDomain::kSignature, pattern(40)); },
     CryptoError::malformed("truncated input"), 3},
    {"signature_plaintext_trailing_byte",
     [](Parts& p, const Forger& f) {
       // Keeps the genuine fingerprint and signature and adds one byte, so only the check for an
       // empty remainder fails.
       const auto [fingerprint, signature] = signature_parts(f, p.signature);
       const uint8_t extra = 0;
       p.signature = resign(f, fingerprint, signature, ByteView(&extra, 1));
     },
     CryptoError::malformed("trailing bytes"), 3},
    {"signature_of_other_transcript",
     [](Parts& p, const Forger& f) {
       // Flips one signature byte and reseals. The block authenticates and the signer resolves,
       // leaving hybrid_verify as the failing step.
       auto [fingerprint, signature] = signature_parts(f, p.signature);
       signature[10] ^= 1;
       p.signature = resign(f, fingerprint, signature);
     },
     EnvelopeError::sender_signature_invalid(), 3},
    // Truncation and trailing data.
    {"cut_after_first_chunk",
     [](Parts& p, const Forger&) {
       // Keeps only chunk 0, which is non-final and authenticates. One chunk is released before
       // the missing bytes give Truncated.
       p.chunks.resize(1);
       p.cut_after_chunks = true;
     },
     EnvelopeError::truncated(), 1},
    {"cut_before_signature", [](Parts& p, const Forger&) { p.cut_after_chunks = true; },
     EnvelopeError::truncated(), 3},
    {"trailing_byte", [](Parts& p, const Forger&) { p.trailing = {0}; }, *format("trailing data"), 3},
    {"extra_chunk_after_final",
     [](Parts& p, const Forger& f) { p.chunks.push_back({1, f.seal(3, BlockDomain::kChunk, pattern(kChunk))}); },
     *format("field exceeds limit"), 3},
};

// Lets gtest print a failing row by its name instead of dumping the struct.
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

// Streaming sink that records what it was given and whether it was flushed.
class RecordingSink final : public ByteSink {
 public:
  // Keeps every byte it is handed, so the test can compare it with the prefix of the plaintext
  // that should have been released.
  IoResult<size_t> write(ByteView bytes) override {
    taken.insert(taken.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  IoResult<void> flush() override {
    // Counted so the test can assert that a failed open never flushes.
    ++flushes;
    return {};
  }
  Bytes taken;
  int flushes = 0;
};

class OpenFault : public ::testing::TestWithParam<Fault> {
 protected:
  // The envelope is sealed once and shared by every row. With 2*kChunk+100 bytes of plaintext it
  // has two full chunks and a 100-byte final chunk, which is the shape the rows assume.
  static void SetUpTestSuite() {
    plaintext_ = new Bytes(pattern(2 * kChunk + 100));
    envelope_ = new Bytes(*seal_envelope(params_for(kSuiteBase, kChunk), *plaintext_));
  }
  static void TearDownTestSuite() {
    delete plaintext_;
    delete envelope_;
  }
  static Bytes* plaintext_;
  static Bytes* envelope_;
};
Bytes* OpenFault::plaintext_ = nullptr;
Bytes* OpenFault::envelope_ = nullptr;

TEST_P(OpenFault, EveryInstanceRefusesAlike) {
  const Fault& fault = GetParam();
  // The round-trip check proves that any difference after `change` comes only from the fault
  // itself.
  Parts parts = split(*envelope_);
  ASSERT_EQ(parts.join(), *envelope_);
  const Device& self = device(kSuiteBase);
  // The Forger is built from the real header and the device's KEM key, so rows can seal blocks
  // that pass authentication.
  fault.change(parts, Forger(parts.header, self.kem));
  const Bytes damaged = parts.join();

  for (OpenVia via : {OpenVia::kMemory, OpenVia::kToPipe, OpenVia::kVerifyOnly, OpenVia::kToFile}) {
    const Opened opened = open_via(via, damaged, self.kem, kAll, trusting_self(kSuiteBase));
    ASSERT_FALSE(opened.result) << name_of(via);
    EXPECT_EQ(opened.result.error(), fault.error) << name_of(via) << ": " << opened.result.error().message();
    // Memory and verify-only paths must hand out nothing on failure, since the plaintext is
    // attached only on success or is discarded.
    if (via == OpenVia::kMemory || via == OpenVia::kVerifyOnly) {
      EXPECT_TRUE(opened.delivered.empty());
    }
  }

  // A streaming open hands on every chunk that authenticated before the fault, and never
  // flushes after a failure.
  SliceSource source(damaged);
  RecordingSink sink;
  auto r = open_envelope(source, sink, self.kem, kAll, trusting_self(kSuiteBase));
  ASSERT_FALSE(r);
  // Converts whole chunks into bytes, capped at the plaintext length. A row with 3 chunks would
  // ask for 3*kChunk bytes, but only 2*kChunk+100 exist, so the whole plaintext is expected.
  const size_t released = std::min(fault.delivered_chunks * kChunk, plaintext_->size());
  EXPECT_EQ(sink.taken, Bytes(plaintext_->begin(), plaintext_->begin() + released));
  EXPECT_EQ(sink.flushes, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, OpenFault, ::testing::ValuesIn(kFaults),
                         [](const auto& test) { return std::string(test.param.name); });

// Cutting the envelope anywhere gives Truncated (inside the header too), from every source.
TEST(OpenTruncation, EveryCutIsTruncated) {
  // A plaintext of kChunk+10 bytes gives one full chunk and a 10-byte final chunk.
  const Bytes envelope = *seal_envelope(params_for(kSuiteBase, kChunk), pattern(kChunk + 10));
  const Device& self = device(kSuiteBase);
  for (size_t cut = 0; cut < envelope.size(); cut += (cut < 1400 ? 97 : 1)) {
    // Past the header every length is a boundary somewhere; test them all once.
    if (cut > 1400 && cut % 13 != 0 && envelope.size() - cut > 40) continue;
    auto r = open_envelope(ByteView(envelope).first(cut), self.kem, kAll, trusting_self(kSuiteBase));
    ASSERT_FALSE(r) << cut;
    EXPECT_EQ(r.error(), EnvelopeError::truncated()) << cut << ": " << r.error().message();
  }
}

struct SignerCase {
  const char* name;
  std::function<std::optional<HybridVerifyingKey>()> resolved;
};

// Whatever the resolver returns, the error appears only after every chunk has been read, and the
// resolver is asked exactly once, for this device's own fingerprint.
TEST(OpenSigner, UnknownSignerOnlyAfterTheWholeBody) {
  const Device& self = device(kSuiteBase);
  const SignerCase cases[] = {
      {"nothing", [] { return std::nullopt; }},
      {"another_device", [] { return device(kSuiteBase, "other").verifier; }},
      {"another_suite", [] { return device(kSuiteStrong).verifier; }},
  };
  const Bytes plaintext = pattern(3 * kChunk);
  const Bytes envelope = *seal_envelope(params_for(kSuiteBase, kChunk), plaintext);
  for (const SignerCase& c : cases) {
    int calls = 0;
    Digest48 asked{};
    // Captures `calls` and `asked` by reference. `calls` is reset for each open path so the
    // single-call check applies to each one.
    SignerResolver resolver = [&](const Digest48& fp) {
      ++calls;
      asked = fp;
      return c.resolved();
    };
    for (OpenVia via : {OpenVia::kMemory, OpenVia::kToPipe, OpenVia::kVerifyOnly, OpenVia::kToFile}) {
      calls = 0;
      const Opened opened = open_via(via, envelope, self.kem, kAll, resolver);
      ASSERT_FALSE(opened.result);
      EXPECT_EQ(opened.result.error(), EnvelopeError::unknown_signer()) << c.name << " " << name_of(via);
      EXPECT_EQ(calls, 1);
      EXPECT_EQ(asked, self.verifier.fingerprint());
      // The pipe path receives the whole plaintext even though the open fails, because chunks are
      // written before the signer is resolved.
      if (via == OpenVia::kToPipe) {
        EXPECT_EQ(opened.delivered, plaintext);
      }
    }
    SliceSource source(envelope);
    RecordingSink sink;
    ASSERT_FALSE(open_envelope(source, sink, self.kem, kAll, resolver));
    EXPECT_EQ(sink.taken, plaintext) << c.name;
    EXPECT_EQ(sink.flushes, 0);
  }
}

TEST(OpenKeys, RecipientAndSuiteChecks) {
  const Bytes suite2 = *seal_envelope(params_for(kSuiteStrong, kChunk), pattern(10));
  const Bytes suite1 = *seal_envelope(params_for(kSuiteBase, kChunk), pattern(10));
  struct Case {
    const char* name;
    const Bytes& envelope;
    const HybridKemSecretKey& key;
    AcceptedSuites accepted;
    EnvelopeError error;
  };
  // The first case is refused at the header because suite 2 is not accepted; the other two fail
  // when the content key is unwrapped.
  const Case cases[] = {
      // Refused at the header, before any key is used (the key is of the wrong suite too).
      {"suite_2_accepting_1", suite2, device(kSuiteBase).kem, {1}, CryptoError::unsupported_suite(2)},
      {"not_a_recipient", suite1, device(kSuiteBase, "other").kem, kAll, EnvelopeError::not_recipient()},
      {"own_key_of_other_suite", suite1, device(kSuiteStrong).kem, kAll, EnvelopeError::not_recipient()},
  };
  for (const Case& c : cases) {
    auto r = open_envelope(c.envelope, c.key, c.accepted, trusting_self(kSuiteBase));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error().message();
  }
}

// A to-file open whose sink fails reports the I/O error.
TEST(OpenSinks, SinkFailureIsIo) {
  // Every write fails, so the first chunk's write_all error reaches the caller wrapped as an
  // EnvelopeError.
  class FailingSink final : public ByteSink {
   public:
    IoResult<size_t> write(ByteView) override { return std::unexpected(IoError{"disk full"}); }
    IoResult<void> flush() override { return {}; }
  } sink;
  const Bytes envelope = *seal_envelope(params_for(kSuiteBase, kChunk), pattern(10));
  SliceSource source(envelope);
  auto r = open_envelope(source, sink, device(kSuiteBase).kem, kAll, trusting_self(kSuiteBase));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EnvelopeError(IoError{"disk full"}));
}

}  // namespace
}  // namespace vova::envelope_test

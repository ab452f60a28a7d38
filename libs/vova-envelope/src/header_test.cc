/*
 * Checks the header codec against hand-built byte strings. RawHeader and RawStanza describe a
 * header whose fields can lie, such as a length claiming more bytes than follow or an encoding cut
 * short; encode turns them into bytes with fixed fill values. Each row of kCases alters the
 * default header and names the expected error, or acceptance. One parameterised test runs every
 * row through a slice, a file and a one-byte-at-a-time source, which must all agree. Further tests
 * round-trip the writer, pin the per-suite limits, and drive CountingWriter through a sink that
 * splits, interrupts or refuses writes.
 */
#include "vova/envelope/header.h"

#include <gtest/gtest.h>

#include <functional>

#include "test_support.h"
#include "vova/crypto/canon.h"

namespace vova::envelope_test {
namespace {

// Defaults form a suite 1 stanza at its KEM limit of 1120 bytes with a 48-byte wrapped key. The
// length fields are what the header announces and the present fields are how many bytes actually
// follow, so they can differ to model truncation.
struct RawStanza {
  uint8_t type = 1;
  uint32_t kem_length = 1120;
  size_t kem_present = 1120;  // bytes actually following the length
  uint32_t wrapped_length = 48;
  size_t wrapped_present = 48;
};

struct RawHeader {
  std::string magic = "VOVA";
  uint16_t version = 1;
  uint16_t suite = 1;
  uint32_t chunk_size = 65536;
  uint16_t count = 1;
  std::vector<RawStanza> stanzas = {RawStanza{}};
  // Cut the encoding after this many bytes (no cut when npos).
  size_t cut = std::string::npos;
};

// The prefix is 67 bytes (4 + 2 + 2 + 16 + 4 + 7 + 32), and the count brings the offset to 69; the
// cut values in kCases rely on this. Each stanza's fingerprint is filled with its 1-based
// position.
Bytes encode(const RawHeader& h) {
  CanonWriter out;
  out.put_raw(as_bytes(h.magic)).put_u16(h.version).put_u16(h.suite);
  out.put_raw(Bytes(16, 0xE1)).put_u32(h.chunk_size).put_raw(Bytes(7, 0x70)).put_raw(Bytes(32, 0xC0));
  out.put_u16(h.count);
  uint8_t fill = 0;
  for (const RawStanza& s : h.stanzas) {
    out.put_u8(s.type).put_raw(Bytes(48, ++fill));
    out.put_u32(s.kem_length).put_raw(Bytes(s.kem_present, 0x4B));
    out.put_u32(s.wrapped_length).put_raw(Bytes(s.wrapped_present, 0x57));
  }
  Bytes bytes = *out.into_bytes();
  // A cut at or past the end leaves the bytes whole.
  if (h.cut < bytes.size()) bytes.resize(h.cut);
  return bytes;
}


// One row: how to change the default header, the error expected (nullopt when the header must
// parse), and the suites the reader accepts, all three by default.
struct Case {
  const char* name;
  std::function<void(RawHeader&)> change;
  std::optional<EnvelopeError> error;  // nullopt: accepted
  AcceptedSuites accepted = {1, 2, 3};
};

const std::optional<EnvelopeError> kTruncated = EnvelopeError::truncated();

// Cut offsets follow encode's layout. 20 falls inside the envelope id (bytes 8 to 23). 28 ends
// right after the chunk size, so its check must fire before the missing nonce prefix is noticed.
// 60 falls in the commitment. 1294 is 69 plus one full default stanza (1 + 48 + 4 + 1120 + 4 + 48
// = 1225), ending just before the second stanza's type byte.
const Case kCases[] = {
    {"valid", [](RawHeader&) {}, std::nullopt},
    {"three_bytes", [](RawHeader& h) { h.cut = 3; }, kTruncated},
    {"bad_magic", [](RawHeader& h) { h.magic = "VOVB"; h.cut = 4; }, format("bad magic")},
    {"version_2_then_nothing", [](RawHeader& h) { h.version = 2; h.cut = 6; },
     EnvelopeError::unsupported_version(2)},
    {"suite_2_not_accepted", [](RawHeader& h) { h.suite = 2; },
     EnvelopeError(CryptoError::unsupported_suite(2)), {1}},
    {"suite_0", [](RawHeader& h) { h.suite = 0; }, EnvelopeError(CryptoError::unsupported_suite(0)),
     {0, 1, 2, 3, 4}},
    {"suite_4", [](RawHeader& h) { h.suite = 4; }, EnvelopeError(CryptoError::unsupported_suite(4)),
     {0, 1, 2, 3, 4}},
    {"cut_in_envelope_id", [](RawHeader& h) { h.cut = 20; }, kTruncated},
    {"chunk_1023", [](RawHeader& h) { h.chunk_size = 1023; }, format("chunk size")},
    {"chunk_0_then_nothing", [](RawHeader& h) { h.chunk_size = 0; h.cut = 28; },
     format("chunk size")},
    {"chunk_16777217", [](RawHeader& h) { h.chunk_size = 16777217; }, format("chunk size")},
    {"chunk_1024", [](RawHeader& h) { h.chunk_size = 1024; }, std::nullopt},
    {"chunk_16777216", [](RawHeader& h) { h.chunk_size = 16777216; }, std::nullopt},
    {"cut_in_commitment", [](RawHeader& h) { h.cut = 60; }, kTruncated},
    {"count_0_then_nothing", [](RawHeader& h) { h.count = 0; h.cut = 69; },
     format("recipient count")},
    {"count_1025", [](RawHeader& h) { h.count = 1025; }, format("recipient count")},
    {"count_1024",
     [](RawHeader& h) {
       // With 1024 stanzas of 1225 bytes the header is 69 + 1254400 = 1254469 bytes, and each
       // source must read it whole.
       h.count = 1024;
       h.stanzas.assign(1024, RawStanza{});
     },
     std::nullopt},
    {"end_before_stanza_type", [](RawHeader& h) { h.count = 2; h.cut = 1294; }, kTruncated},
    {"stanza_type_0", [](RawHeader& h) { h.stanzas[0].type = 0; }, format("unknown stanza type")},
    {"stanza_type_2", [](RawHeader& h) { h.stanzas[0].type = 2; }, format("unknown stanza type")},
    {"cut_in_fingerprint", [](RawHeader& h) { h.cut = 69 + 1 + 20; }, kTruncated},
    {"kem_1121_nothing_follows",
     [](RawHeader& h) { h.stanzas[0] = {.kem_length = 1121, .kem_present = 0, .wrapped_length = 0, .wrapped_present = 0}; },
     format("field exceeds limit")},
    {"kem_shorter_than_suite", [](RawHeader& h) { h.stanzas[0].kem_length = h.stanzas[0].kem_present = 5; },
     std::nullopt},
    {"kem_suite_2_limit",
     [](RawHeader& h) {
       h.suite = 2;
       // 1600 exceeds suite 1's limit of 1120, so this passes only because the limit follows the
       // header's suite.
       h.stanzas[0].kem_length = h.stanzas[0].kem_present = 1600;
     },
     std::nullopt},
    {"kem_suite_2_over_limit",
     [](RawHeader& h) {
       h.suite = 2;
       // One byte over the suite 2 limit is refused from the announced length alone.
       h.stanzas[0].kem_length = h.stanzas[0].kem_present = 1601;
     },
     format("field exceeds limit")},
    {"kem_announces_more_than_remains", [](RawHeader& h) { h.stanzas[0].kem_present = 100; h.cut = 69 + 1 + 48 + 4 + 100; },
     kTruncated},
    {"wrapped_65", [](RawHeader& h) { h.stanzas[0].wrapped_length = h.stanzas[0].wrapped_present = 65; },
     format("field exceeds limit")},
    {"wrapped_64", [](RawHeader& h) { h.stanzas[0].wrapped_length = h.stanzas[0].wrapped_present = 64; },
     std::nullopt},
    {"wrapped_0", [](RawHeader& h) { h.stanzas[0].wrapped_length = h.stanzas[0].wrapped_present = 0; },
     std::nullopt},
    {"wrapped_cut", [](RawHeader& h) { h.stanzas[0].wrapped_present = 10; }, kTruncated},
};

// Lets gtest print a failing row by its name instead of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HeaderReader : public ::testing::TestWithParam<Case> {};

// The slice reader, the buffered file reader and a source that trickles one byte per read
// must agree on every input.
TEST_P(HeaderReader, SameResultFromEverySource) {
  const Case& c = GetParam();
  RawHeader raw;
  c.change(raw);
  Bytes bytes = encode(raw);
  // Bytes after the header stay unread.
  const Bytes after = {0xAA, 0xBB};
  // Trailing bytes are added only to uncut inputs, to show whether the reader stops exactly at the
  // header's end.
  if (raw.cut == std::string::npos) bytes.insert(bytes.end(), after.begin(), after.end());

  ScratchDir dir;
  write_file(dir / "envelope", bytes);
  FileReader file = open_reader(dir / "envelope");
  SliceSource slice(bytes);
  TricklingSource trickle(bytes, 1);

  const auto from_slice = read_envelope_header(slice, c.accepted);
  const auto from_file = read_envelope_header(file, c.accepted);
  const auto from_trickle = read_envelope_header(trickle, c.accepted);
  // All three sources must give equal results, errors included, so short reads never change the
  // outcome.
  EXPECT_EQ(from_file, from_slice);
  EXPECT_EQ(from_trickle, from_slice);
  if (c.error) {
    ASSERT_FALSE(from_slice.has_value());
    EXPECT_EQ(from_slice.error(), *c.error) << from_slice.error().message();
    return;
  }
  ASSERT_TRUE(from_slice.has_value()) << from_slice.error().message();
  EXPECT_EQ(from_slice->prefix.suite, raw.suite);
  EXPECT_EQ(from_slice->prefix.chunk_size, raw.chunk_size);
  EXPECT_EQ(from_slice->stanzas.size(), raw.count);
  // The slice must be left just before the two trailing bytes, and the file reader must still
  // yield them next.
  EXPECT_EQ(Bytes(slice.rest().begin(), slice.rest().end()), after);
  uint8_t next[2];
  ASSERT_EQ(read_full(file, next).value(), 2u);
  EXPECT_EQ(Bytes(next, next + 2), after);
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderReader, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(HeaderWriter, WritesWhatTheReaderReadsBack) {
  EnvelopeHeader header;
  // Aggregate order is suite 2, envelope id, chunk size 4096, nonce prefix, commitment; the bytes
  // not listed stay zero.
  header.prefix = {2, {1, 2, 3}, 4096, {9, 9}, {7}};
  for (uint8_t i = 1; i <= 3; ++i) {
    Stanza s;
    s.recipient_fingerprint.fill(i);
    // KEM lengths of 10, 20 and 30 differ per stanza, so a mixed-up length would show on
    // read-back.
    s.kem_ciphertext = Bytes(10 * i, i);
    s.wrapped_key = Bytes(48, i);
    header.stanzas.push_back(s);
  }
  Bytes bytes;
  VectorSink sink(bytes);
  CountingWriter out(sink);
  ASSERT_TRUE(write_envelope_header(out, header.prefix, header.stanzas));
  // The writer's running count must equal what the sink received.
  EXPECT_EQ(out.count(), bytes.size());
  EXPECT_EQ(ByteView(bytes).first(8).size(), 8u);
  // Magic, then version 1 and suite 2, both big-endian.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), Bytes({'V', 'O', 'V', 'A', 0, 1, 0, 2}));

  auto read = read_envelope_header(bytes, {2});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, header);
  const auto fingerprints = read->recipient_fingerprints();
  ASSERT_EQ(fingerprints.size(), 3u);
  for (uint8_t i = 0; i < 3; ++i) EXPECT_EQ(fingerprints[i], header.stanzas[i].recipient_fingerprint);
}

TEST(HeaderLimits, PerSuiteTable) {
  EXPECT_EQ(kem_ciphertext_limit(1), 1120u);
  EXPECT_EQ(kem_ciphertext_limit(2), 1600u);
  // Suite 3 adds FrodoKEM and HQC: 1600 + 21696 + 14421.
  EXPECT_EQ(kem_ciphertext_limit(3), 37717u);
  for (SuiteId suite : {1, 2, 3}) {
    EXPECT_EQ(kem_ciphertext_limit(suite), hybrid_kem_ciphertext_size(suite));
    // The signature block allows 80 bytes beyond the hybrid signature.
    EXPECT_EQ(signature_block_limit(suite), hybrid_signature_size(suite) + 80);
  }
}

// A byte sink that takes a few bytes at a time, is interrupted now and then, and can be
// told to stop taking anything.
class ChoppySink final : public ByteSink {
 public:
  explicit ChoppySink(bool stall) : stall_(stall) {}
  // Every third call fails as interrupted. In stall mode every call after the fourth takes
  // nothing; otherwise each call takes up to 5 bytes.
  IoResult<size_t> write(ByteView bytes) override {
    if (++calls_ % 3 == 0) return std::unexpected(IoError{"interrupted", true});
    if (stall_ && calls_ > 4) return 0;
    const size_t n = std::min<size_t>(bytes.size(), 5);
    taken.insert(taken.end(), bytes.begin(), bytes.begin() + n);
    return n;
  }
  IoResult<void> flush() override { return {}; }
  Bytes taken;

 private:
  bool stall_;
  int calls_ = 0;
};

TEST(CountingWriter, RetriesInterruptedAndPartialWrites) {
  ChoppySink sink(false);
  CountingWriter out(sink);
  const Bytes bytes = pattern(37);
  // 37 bytes need eight accepted calls (seven of 5, one of 2), with every third call interrupted,
  // so write_all must retry both short and interrupted writes.
  ASSERT_TRUE(out.write_all(bytes));
  EXPECT_EQ(sink.taken, bytes);
  EXPECT_EQ(out.count(), 37u);
}

TEST(CountingWriter, SinkThatTakesNothingFails) {
  ChoppySink sink(true);
  CountingWriter out(sink);
  // Calls 1, 2 and 4 take 5 bytes each and call 3 is interrupted. From call 5 on nothing is taken,
  // so write_all fails with 15 bytes written, and its count must match.
  auto r = out.write_all(pattern(37));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "failed to write whole buffer");
  EXPECT_EQ(out.count(), sink.taken.size());
}

}  // namespace
}  // namespace vova::envelope_test

/*
 * Tests the canonical writer and reader: the bytes of each field kind, a round trip of a record
 * holding every field kind, and the error text and position each read leaves on short, oversized,
 * overflowing or invalid input. Errors are compared by kind and exact detail, so a case refused
 * for a different reason still fails.
 */
#include "vova/crypto/canon.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vova {
namespace {

// Fails the test when the writer has failed and returns empty bytes, so the comparison fails too.
Bytes written(CanonWriter& w) {
  auto bytes = w.into_bytes();
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or(Bytes{});
}

void expect_malformed(const CryptoError& error, const char* text) {
  EXPECT_EQ(error.kind(), CryptoErrorKind::Malformed);
  EXPECT_EQ(error.detail(), text);
}

TEST(CanonWriter, FieldEncodings) {
  struct Case {
    const char* name;
    void (*put)(CanonWriter&);
    Bytes expected;
  };
  const Case cases[] = {
      {"u8", [](CanonWriter& w) { w.put_u8(0xAB); }, {0xAB}},
      {"u16", [](CanonWriter& w) { w.put_u16(0x0102); }, {0x01, 0x02}},
      {"u32", [](CanonWriter& w) { w.put_u32(0x01020304); }, {1, 2, 3, 4}},
      {"u64", [](CanonWriter& w) { w.put_u64(1); }, {0, 0, 0, 0, 0, 0, 0, 1}},
      {"empty bytes", [](CanonWriter& w) { w.put_bytes({}); }, {0, 0, 0, 0}},
      {"bytes", [](CanonWriter& w) { w.put_string("ab"); }, {0, 0, 0, 2, 'a', 'b'}},
      {"raw", [](CanonWriter& w) { w.put_string("").put_raw(as_bytes("xy")); },
       {0, 0, 0, 0, 'x', 'y'}},
  };
  for (const Case& c : cases) {
    CanonWriter w;
    c.put(w);
    EXPECT_EQ(written(w), c.expected) << c.name;
  }
}

// A record with every kind of field, and its decoder written the way every decoder of the
// system is: first failure ends it, and bytes left over refuse the record.
struct Sample {
  uint8_t a;
  uint16_t b;
  uint32_t c;
  uint64_t d;
  Bytes blob;
  std::string text;
  std::array<uint8_t, 48> digest;
  Bytes fixed;
};

Bytes encode(const Sample& s) {
  CanonWriter w;
  w.put_u8(s.a).put_u16(s.b).put_u32(s.c).put_u64(s.d).put_bytes(s.blob).put_string(s.text);
  // The digest and fixed fields are raw, so the decoder must know their lengths, 48 and 3.
  w.put_raw(s.digest).put_raw(s.fixed);
  return written(w);
}

CryptoResult<Sample> decode(ByteView in) {
  CanonReader r(in);
  Sample s;
  auto a = r.read_u8();
  if (!a) return std::unexpected(a.error());
  auto b = r.read_u16();
  if (!b) return std::unexpected(b.error());
  auto c = r.read_u32();
  if (!c) return std::unexpected(c.error());
  auto d = r.read_u64();
  if (!d) return std::unexpected(d.error());
  auto blob = r.read_bytes();
  if (!blob) return std::unexpected(blob.error());
  auto text = r.read_string();
  if (!text) return std::unexpected(text.error());
  auto digest = r.read_array48();
  if (!digest) return std::unexpected(digest.error());
  auto fixed = r.read_fixed(3);
  if (!fixed) return std::unexpected(fixed.error());
  // Every field was read, yet extra bytes still refuse the record.
  if (r.remaining() != 0) return std::unexpected(CryptoError::malformed("trailing bytes"));
  return Sample{*a, *b, *c, *d, Bytes(blob->begin(), blob->end()), std::string(*text), *digest,
                Bytes(fixed->begin(), fixed->end())};
}

Sample sample() {
  // The text has multibyte UTF-8, so read_string is tested past ASCII.
  Sample s{0x80, 0xBEEF, 0xDEADBEEF, 0x0102030405060708, {9, 8, 7}, "grüße", {}, {1, 2, 3}};
  for (size_t i = 0; i < 48; ++i) s.digest[i] = static_cast<uint8_t>(i);
  return s;
}

TEST(CanonRecord, RoundTrips) {
  Sample s = sample();
  auto back = decode(encode(s));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->a, s.a);
  EXPECT_EQ(back->b, s.b);
  EXPECT_EQ(back->c, s.c);
  EXPECT_EQ(back->d, s.d);
  EXPECT_EQ(back->blob, s.blob);
  EXPECT_EQ(back->text, s.text);
  EXPECT_EQ(back->digest, s.digest);
  EXPECT_EQ(back->fixed, s.fixed);
}

TEST(CanonRecord, EveryTruncationIsRefused) {
  Bytes full = encode(sample());
  // Every proper prefix, from empty to one byte short, must fail as truncated; the blob and text
  // lengths are small, so no prefix can fail as field too large instead.
  for (size_t len = 0; len < full.size(); ++len) {
    auto r = decode(ByteView(full).first(len));
    ASSERT_FALSE(r.has_value()) << len;
    expect_malformed(r.error(), "truncated input");
  }
}

TEST(CanonRecord, AByteLeftOverIsRefused) {
  Bytes full = encode(sample());
  // One extra byte after a complete record.
  full.push_back(0);
  auto r = decode(full);
  ASSERT_FALSE(r.has_value());
  expect_malformed(r.error(), "trailing bytes");
}

TEST(CanonReader, FailedFixedReadKeepsPosition) {
  const Bytes in = {0xAA, 0x01, 0x02, 0x03};
  CanonReader r(in);
  ASSERT_EQ(*r.read_u8(), 0xAA);
  // Three bytes remain where four are needed, so the read fails and the position stays at 1.
  auto u32 = r.read_u32();
  ASSERT_FALSE(u32.has_value());
  expect_malformed(u32.error(), "truncated input");
  EXPECT_EQ(r.position(), 1u);
  EXPECT_EQ(*r.read_u8(), 0x01);

  // Position 2 plus SIZE_MAX would wrap, so the overflow check fires before the truncation check.
  auto huge = r.read_fixed(std::numeric_limits<size_t>::max());
  ASSERT_FALSE(huge.has_value());
  expect_malformed(huge.error(), "length overflow");
  EXPECT_EQ(r.position(), 2u);
}

TEST(CanonReader, Array48NeedsAll48Bytes) {
  const Bytes in(47, 0x11);
  CanonReader r(in);
  auto a = r.read_array48();
  ASSERT_FALSE(a.has_value());
  expect_malformed(a.error(), "truncated input");
  // A failed array read consumes nothing, not even the 47 bytes present.
  EXPECT_EQ(r.position(), 0u);
}

TEST(CanonReader, EmptyByteString) {
  const Bytes in = {0, 0, 0, 0};
  CanonReader r(in);
  auto b = r.read_bytes();
  ASSERT_TRUE(b.has_value());
  EXPECT_TRUE(b->empty());
  EXPECT_EQ(r.position(), 4u);
  auto s = CanonReader(in).read_string();
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, "");
}

Bytes with_prefix(uint32_t length, size_t body) {
  // A big-endian four-byte prefix followed by `body` bytes of 0x61.
  Bytes in = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
              static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  in.resize(4 + body, 0x61);
  return in;
}

TEST(CanonReader, LengthPrefixLimits) {
  struct Case {
    uint32_t length;
    size_t body;
    const char* error;  // nullptr: accepted
  };
  // 0x04000000 is accepted and 0x04000001 refused as too large, so the cap kCanonMaxField is
  // exactly 0x04000000.
  const Case cases[] = {
      {0x04000000, 0x04000000, nullptr},
      {0x04000000, 0x04000000 - 1, "truncated input"},
      // Refused before the input's length is looked at.
      {0x04000001, 0x04000001, "field too large"},
      {0xFFFFFFFF, 6, "field too large"},
      {7, 6, "truncated input"},
  };
  for (const Case& c : cases) {
    const Bytes in = with_prefix(c.length, c.body);
    CanonReader r(in);
    auto b = r.read_bytes();
    if (c.error == nullptr) {
      ASSERT_TRUE(b.has_value()) << c.length;
      EXPECT_EQ(b->size(), c.length);
      EXPECT_EQ(b->data(), in.data() + 4);  // a view, not a copy
      EXPECT_EQ(r.remaining(), 0u);
    } else {
      ASSERT_FALSE(b.has_value()) << c.length;
      expect_malformed(b.error(), c.error);
      // Every refusal here comes after the four-byte prefix was consumed.
      EXPECT_EQ(r.position(), 4u) << "position stays after the prefix";
    }
  }
}

TEST(CanonReader, Utf8) {
  struct Case {
    const char* name;
    Bytes text;
    bool valid;
  };
  // Cases sit at the edges of each encoding length, around the surrogate range and around the top
  // code point, plus overlong forms and cut sequences.
  const Case cases[] = {
      {"ascii", {'o', 'k'}, true},
      {"two bytes", {0xC3, 0xA9}, true},
      {"three bytes", {0xE2, 0x82, 0xAC}, true},
      {"last before surrogates", {0xED, 0x9F, 0xBF}, true},
      {"U+FFFF", {0xEF, 0xBF, 0xBF}, true},
      {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, true},
      {"U+10FFFF", {0xF4, 0x8F, 0xBF, 0xBF}, true},
      {"cut two-byte", {0xC3, 0x28}, false},
      {"cut at end", {0xF0, 0x9F, 0x98}, false},
      {"surrogate", {0xED, 0xA0, 0x80}, false},
      {"overlong two-byte", {0xC0, 0x80}, false},
      {"overlong C1", {0xC1, 0xBF}, false},
      {"overlong three-byte", {0xE0, 0x80, 0x80}, false},
      {"overlong four-byte", {0xF0, 0x80, 0x80, 0x80}, false},
      {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false},
      {"F5 lead", {0xF5, 0x80, 0x80, 0x80}, false},
      {"stray continuation", {0x80}, false},
      {"bad third byte", {0xE2, 0x82, 0x41}, false},
      {"FF", {0xFF}, false},
  };
  for (const Case& c : cases) {
    CanonWriter w;
    // put_bytes does not check UTF-8, so invalid text can be written; only read_string refuses it.
    w.put_bytes(c.text);
    const Bytes in = written(w);
    CanonReader r(in);
    auto s = r.read_string();
    EXPECT_EQ(s.has_value(), c.valid) << c.name;
    // Runs only when an invalid case was refused; a wrong acceptance is already reported above.
    if (!c.valid && !s.has_value()) {
      expect_malformed(s.error(), "invalid utf-8");
      // The refused text's bytes stay consumed.
      EXPECT_EQ(r.remaining(), 0u) << "position stays after the text";
    }
  }
}

TEST(CanonWriter, RefusesAFieldTheReaderWouldRefuse) {
  // A field of exactly kCanonMaxField bytes is accepted and written whole.
  const Bytes largest(kCanonMaxField, 0);
  CanonWriter ok;
  ok.put_bytes(largest);
  EXPECT_FALSE(ok.failed());
  EXPECT_EQ(written(ok).size(), 4 + kCanonMaxField);

  const Bytes too_large(kCanonMaxField + 1, 0);
  CanonWriter w;
  // The u8 goes in, the oversized field sets failed, and the later put_u32 is dropped, leaving one
  // byte.
  w.put_u8(1).put_bytes(too_large).put_u32(5);
  EXPECT_TRUE(w.failed());
  EXPECT_EQ(w.size(), 1u) << "nothing is written after the refused field";
  auto out = w.into_bytes();
  ASSERT_FALSE(out.has_value());
  expect_malformed(out.error(), "field too large");
}

}  // namespace
}  // namespace vova

// Canonical binary encoding: big-endian integers, u32-length-prefixed byte strings and
// texts, fixed-size fields without a prefix. One byte form per record, so records can be
// hashed and signed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vova/crypto/bytes.h"
#include "vova/crypto/error.h"

namespace vova {

// Longest byte string or text a length prefix may announce.
inline constexpr size_t kCanonMaxField = 0x4000000;  // 64 MiB

// Appends fields to a growing buffer; each put returns the writer so a record is one chain
// of calls. A byte string longer than kCanonMaxField makes the writer fail for good: that
// field and every later one are dropped and into_bytes reports "field too large", so no
// record the reader would refuse (or with a wrapped length) ever leaves the writer.
class CanonWriter {
 public:
  CanonWriter& put_u8(uint8_t v);
  CanonWriter& put_u16(uint16_t v);
  CanonWriter& put_u32(uint32_t v);
  CanonWriter& put_u64(uint64_t v);
  CanonWriter& put_bytes(ByteView bytes);
  CanonWriter& put_string(std::string_view text) { return put_bytes(as_bytes(text)); }
  CanonWriter& put_raw(ByteView bytes);

  bool failed() const { return failed_; }
  size_t size() const { return buffer_.size(); }
  // Hands the buffer over; the writer is empty afterwards.
  CryptoResult<Bytes> into_bytes();

 private:
  void append_be(uint64_t v, int n);

  Bytes buffer_;
  bool failed_ = false;
};

// Takes fields off the front of a borrowed input. Byte strings and texts come back as views
// into the input, which must outlive them. A failed fixed-size read leaves the position
// where it was; a failed length-prefixed read leaves it after the prefix (after the text
// for invalid UTF-8). Decoders abandon a record at its first failure and refuse it when
// remaining() is not 0 after the last field.
class CanonReader {
 public:
  explicit CanonReader(ByteView input) : input_(input) {}

  CryptoResult<uint8_t> read_u8();
  CryptoResult<uint16_t> read_u16();
  CryptoResult<uint32_t> read_u32();
  CryptoResult<uint64_t> read_u64();
  CryptoResult<ByteView> read_fixed(size_t n);
  CryptoResult<std::array<uint8_t, 48>> read_array48();
  CryptoResult<ByteView> read_bytes();
  CryptoResult<std::string_view> read_string();

  size_t position() const { return position_; }
  size_t remaining() const { return input_.size() - position_; }

 private:
  CryptoResult<uint64_t> read_be(size_t n);

  ByteView input_;
  size_t position_ = 0;
};

}  // namespace vova

/*
 * Encodes and decodes canonical records: big-endian integers of fixed width, byte strings behind a
 * 4-byte length prefix capped at kCanonMaxField, and strings checked as UTF-8 on read. The writer
 * latches a failure on an oversized field, appends nothing after it, and reports it only from
 * into_bytes. The reader returns views into its input and moves its position only after a read's
 * checks pass, so a failed fixed-size read leaves the position unchanged. A length-prefixed read
 * has already consumed its prefix when it fails.
 */
#include "vova/crypto/canon.h"

#include <algorithm>
#include <limits>

#include "utf8.h"

namespace vova {
namespace {

constexpr CryptoError kTruncated = CryptoError::malformed("truncated input");
constexpr CryptoError kLengthOverflow = CryptoError::malformed("length overflow");
constexpr CryptoError kFieldTooLarge = CryptoError::malformed("field too large");
constexpr CryptoError kInvalidUtf8 = CryptoError::malformed("invalid utf-8");

// The two checks every read makes before it takes n bytes at `position`.
CryptoResult<void> check_available(size_t position, size_t n, size_t input_size) {
  // Overflow is checked first so position + n below cannot wrap; after 2 bytes, reading SIZE_MAX
  // bytes reports length overflow, not truncation.
  if (n > std::numeric_limits<size_t>::max() - position) return std::unexpected(kLengthOverflow);
  if (position + n > input_size) return std::unexpected(kTruncated);
  return {};
}

template <typename T>
CryptoResult<T> narrow(CryptoResult<uint64_t> v) {
  // The value was read from exactly sizeof(T) bytes, so the cast loses nothing.
  if (!v) return std::unexpected(v.error());
  return static_cast<T>(*v);
}

}  // namespace

void CanonWriter::append_be(uint64_t v, int n) {
  if (failed_) return;
  // Most significant byte first: put_u16(0x0102) appends 01 then 02. Once failed_ is set, every
  // later put appends nothing.
  for (int i = n - 1; i >= 0; --i) buffer_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

CanonWriter& CanonWriter::put_u8(uint8_t v) {
  append_be(v, 1);
  return *this;
}

CanonWriter& CanonWriter::put_u16(uint16_t v) {
  append_be(v, 2);
  return *this;
}

CanonWriter& CanonWriter::put_u32(uint32_t v) {
  append_be(v, 4);
  return *this;
}

CanonWriter& CanonWriter::put_u64(uint64_t v) {
  append_be(v, 8);
  return *this;
}

CanonWriter& CanonWriter::put_bytes(ByteView bytes) {
  // failed_ is set before the prefix is appended, so neither the prefix nor the body is written.
  if (bytes.size() > kCanonMaxField) failed_ = true;
  append_be(bytes.size(), 4);
  return put_raw(bytes);
}

CanonWriter& CanonWriter::put_raw(ByteView bytes) {
  if (!failed_) buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return *this;
}

CryptoResult<Bytes> CanonWriter::into_bytes() {
  Bytes out = std::move(buffer_);
  // Leaves the writer empty; on failure the partial bytes are discarded with `out`.
  buffer_.clear();
  if (failed_) return std::unexpected(kFieldTooLarge);
  return out;
}

CryptoResult<uint64_t> CanonReader::read_be(size_t n) {
  if (auto ok = check_available(position_, n, input_.size()); !ok) {
    return std::unexpected(ok.error());
  }
  uint64_t v = 0;
  // Shifts each byte in from the right: bytes 01 02 03 04 give 0x01020304.
  for (size_t i = 0; i < n; ++i) v = (v << 8) | input_[position_ + i];
  position_ += n;
  return v;
}

CryptoResult<uint8_t> CanonReader::read_u8() { return narrow<uint8_t>(read_be(1)); }
CryptoResult<uint16_t> CanonReader::read_u16() { return narrow<uint16_t>(read_be(2)); }
CryptoResult<uint32_t> CanonReader::read_u32() { return narrow<uint32_t>(read_be(4)); }
CryptoResult<uint64_t> CanonReader::read_u64() { return read_be(8); }

CryptoResult<ByteView> CanonReader::read_fixed(size_t n) {
  if (auto ok = check_available(position_, n, input_.size()); !ok) {
    return std::unexpected(ok.error());
  }
  // A view, not a copy: it is valid only while the input buffer lives.
  ByteView out = input_.subspan(position_, n);
  position_ += n;
  return out;
}

CryptoResult<std::array<uint8_t, 48>> CanonReader::read_array48() {
  auto bytes = read_fixed(48);
  if (!bytes) return std::unexpected(bytes.error());
  std::array<uint8_t, 48> out;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

CryptoResult<ByteView> CanonReader::read_bytes() {
  // The prefix stays consumed when a later check fails, so the position ends after it.
  auto length = read_u32();
  if (!length) return std::unexpected(length.error());
  // Decided before the input's length is looked at: a huge prefix on a short input is
  // "field too large", not "truncated input".
  if (*length > kCanonMaxField) return std::unexpected(kFieldTooLarge);
  return read_fixed(*length);
}

CryptoResult<std::string_view> CanonReader::read_string() {
  auto bytes = read_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  // Invalid text has already been consumed, so the position stays after it.
  if (!detail::is_valid_utf8(*bytes)) return std::unexpected(kInvalidUtf8);
  return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

}  // namespace vova

/*
 * Turns envelope metadata into one canonical byte string and parses it back. Fields go in a fixed
 * order: version, kind, then name, mime and size each behind a presence byte, then created_at,
 * sender account, sender device and extra bytes. The helpers below share the presence-byte rule
 * between writing and reading. decode fills a local record and returns it only if every field
 * parsed and no input is left over. Unknown versions, kinds outside 1..5, presence bytes other
 * than 0 or 1, and trailing bytes are all refused.
 */
#include "vova/envelope/metadata.h"

#include <utility>

#include "vova/crypto/canon.h"

namespace vova {
namespace {

// decode compares against this exact value, so a record with any other version byte is refused
// outright.
constexpr uint8_t kMetadataVersion = 1;

// A presence byte: 0 absent, 1 present, anything else refused.
std::optional<bool> read_presence(CanonReader& in) {
  auto flag = in.read_u8();
  // Refusing values above 1 leaves a single valid byte for each state, so two different inputs
  // cannot decode to the same record.
  if (!flag || *flag > 1) return std::nullopt;
  return *flag == 1;
}

// nullopt: refused; an inner nullopt: absent.
std::optional<std::optional<std::string>> read_optional_string(CanonReader& in) {
  auto present = read_presence(in);
  if (!present) return std::nullopt;
  // A present-but-empty result means the field was absent; the caller stores it as is.
  if (!*present) return std::optional<std::string>();
  auto text = in.read_string();
  if (!text) return std::nullopt;
  return std::optional<std::string>(std::string(*text));
}

void put_optional_string(CanonWriter& out, const std::optional<std::string>& text) {
  out.put_u8(text ? 1 : 0);
  if (text) out.put_string(*text);
}

}  // namespace

// Only kind and the sender strings are set here; name, mime, size, created_at and extra keep the
// struct's defaults.
EnvelopeMetadata EnvelopeMetadata::make(ContentKind kind, std::string sender_account,
                                        std::string sender_device) {
  EnvelopeMetadata m;
  m.kind = kind;
  m.sender_account = std::move(sender_account);
  m.sender_device = std::move(sender_device);
  return m;
}

CryptoResult<Bytes> EnvelopeMetadata::encode() const {
  CanonWriter out;
  out.put_u8(kMetadataVersion).put_u8(static_cast<uint8_t>(kind));
  put_optional_string(out, name);
  put_optional_string(out, mime);
  // Same presence-byte layout as put_optional_string, but followed by a u64 instead of a string.
  out.put_u8(size ? 1 : 0);
  if (size) out.put_u64(*size);
  out.put_u64(created_at).put_string(sender_account).put_string(sender_device).put_bytes(extra);
  return out.into_bytes();
}

std::optional<EnvelopeMetadata> EnvelopeMetadata::decode(ByteView bytes) {
  CanonReader in(bytes);
  EnvelopeMetadata m;
  auto version = in.read_u8();
  // Any version other than kMetadataVersion is refused, with no fallback to another layout.
  if (!version || *version != kMetadataVersion) return std::nullopt;
  auto kind = in.read_u8();
  // A kind is accepted only in 1..5 before it is cast to ContentKind, so no out-of-range enum
  // value is ever stored.
  if (!kind || *kind < 1 || *kind > 5) return std::nullopt;
  m.kind = static_cast<ContentKind>(*kind);

  auto name = read_optional_string(in);
  if (!name) return std::nullopt;
  m.name = std::move(*name);
  auto mime = read_optional_string(in);
  if (!mime) return std::nullopt;
  m.mime = std::move(*mime);

  auto has_size = read_presence(in);
  if (!has_size) return std::nullopt;
  if (*has_size) {
    auto size = in.read_u64();
    if (!size) return std::nullopt;
    m.size = *size;
  }
  auto created_at = in.read_u64();
  auto account = created_at ? in.read_string() : std::unexpected(created_at.error());
  auto device = account ? in.read_string() : std::unexpected(account.error());
  auto extra = device ? in.read_bytes() : std::unexpected(device.error());
  // Bytes left after `extra` make the record invalid, so exactly one length of input is accepted.
  if (!extra || in.remaining() != 0) return std::nullopt;
  m.created_at = *created_at;
  // The views from the reader point into `bytes`, so they are copied into owned strings before
  // returning.
  m.sender_account = std::string(*account);
  m.sender_device = std::string(*device);
  m.extra.assign(extra->begin(), extra->end());
  return m;
}

}  // namespace vova

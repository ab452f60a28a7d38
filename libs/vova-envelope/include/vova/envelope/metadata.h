// EnvelopeMetadata: the first encrypted block of every envelope. What the content is, who
// sealed it and when, and for files their name, type and size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "vova/crypto/bytes.h"
#include "vova/crypto/error.h"

namespace vova {

enum class ContentKind : uint8_t {
  Message = 1,
  File = 2,
  VaultMeta = 3,
  Backup = 4,
  Provisioning = 5,
};

// The metadata block's ciphertext may be at most 65536 bytes, 16 of them the tag; a longer
// encoding could be sealed but never opened, so sealing refuses it.
inline constexpr size_t kMaxMetadataBlock = 65536;
inline constexpr size_t kMaxMetadataEncoding = kMaxMetadataBlock - 16;

struct EnvelopeMetadata {
  ContentKind kind = ContentKind::Message;
  std::optional<std::string> name;
  std::optional<std::string> mime;
  std::optional<uint64_t> size;
  uint64_t created_at = 0;
  std::string sender_account;
  std::string sender_device;
  Bytes extra;

  // No name, type or size, created_at 0 and no extra bytes; callers set the time.
  static EnvelopeMetadata make(ContentKind kind, std::string sender_account,
                               std::string sender_device);

  // Version byte 1, kind, name, mime, size (each optional behind a presence byte 0 or 1),
  // created_at, sender account, sender device, extra. Fails only for a field over the
  // canonical encoding's 64 MiB.
  CryptoResult<Bytes> encode() const;
  // Nothing when the bytes are not exactly one valid encoding.
  static std::optional<EnvelopeMetadata> decode(ByteView bytes);

  friend bool operator==(const EnvelopeMetadata&, const EnvelopeMetadata&) = default;
};

}  // namespace vova

// AES-256-GCM for data at rest: a sealed value is nonce (12 random bytes) || ciphertext ||
// tag (16 bytes), so it is self-contained and 28 bytes longer than the plaintext.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "vova/crypto/bytes.h"
#include "vova/crypto/error.h"
#include "vova/crypto/secure.h"

namespace vova {

inline constexpr size_t kAeadKeySize = 32;
inline constexpr size_t kAeadNonceSize = 12;
inline constexpr size_t kAeadTagSize = 16;
inline constexpr size_t kAeadOverhead = kAeadNonceSize + kAeadTagSize;

using AeadKey = std::span<const uint8_t, kAeadKeySize>;

// RngFailure when the nonce cannot be drawn; AuthenticationFailed when GCM refuses the
// lengths (plaintext over 2^36 - 32 bytes, associated data of 2^61 bytes or more).
CryptoResult<Bytes> aead_seal(AeadKey key, ByteView associated_data, ByteView plaintext);

// aead_seal over a plaintext that arrives in pieces, for values too large to hold twice: the
// nonce is written first, each piece's ciphertext as the piece comes, the tag last, and
// together they are the bytes aead_seal gives for the whole plaintext under that nonce.
class AeadSealStream {
 public:
  // RngFailure when the nonce cannot be drawn.
  static CryptoResult<AeadSealStream> begin(AeadKey key, ByteView associated_data);

  AeadSealStream(AeadSealStream&&) noexcept;
  AeadSealStream& operator=(AeadSealStream&&) noexcept;
  ~AeadSealStream();

  std::span<const uint8_t, kAeadNonceSize> nonce() const { return nonce_; }
  // Encrypts `piece` into `out`, which is as long. AuthenticationFailed once the pieces
  // pass GCM's plaintext limit.
  CryptoResult<void> update(ByteView piece, MutableByteView out);
  // The tag over everything passed to update; the stream takes no more pieces after it.
  CryptoResult<std::array<uint8_t, kAeadTagSize>> finish();

 private:
  struct Cipher;
  AeadSealStream(std::unique_ptr<Cipher> cipher, std::span<const uint8_t, kAeadNonceSize> nonce);

  std::unique_ptr<Cipher> cipher_;
  std::array<uint8_t, kAeadNonceSize> nonce_{};
  uint64_t sealed_ = 0;
};

// AuthenticationFailed for every fault alike (short input, wrong key or associated data,
// any changed byte); no plaintext is released unless the tag verifies. The plaintext is
// returned in wiping memory since callers open secrets with it.
CryptoResult<SecretBytes> aead_open(AeadKey key, ByteView associated_data, ByteView sealed);

}  // namespace vova

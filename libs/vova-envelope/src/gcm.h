// AES-256-GCM with an explicit 12-byte nonce and a 16-byte tag behind the ciphertext. The
// key schedule is set up once per key and reused for every block under it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "vova/crypto/bytes.h"

struct evp_cipher_ctx_st;

namespace vova {

using GcmNonce = std::array<uint8_t, 12>;
inline constexpr size_t kGcmTagSize = 16;

class GcmSealer {
 public:
  explicit GcmSealer(std::span<const uint8_t, 32> key);
  GcmSealer(const GcmSealer&) = delete;
  GcmSealer& operator=(const GcmSealer&) = delete;
  ~GcmSealer();

  // Writes plaintext.size() + 16 bytes to `out`. Cannot fail within the envelope's limits.
  void seal(const GcmNonce& nonce, ByteView aad, ByteView plaintext, uint8_t* out);

 private:
  evp_cipher_ctx_st* ctx_;
};

class GcmOpener {
 public:
  explicit GcmOpener(std::span<const uint8_t, 32> key);
  GcmOpener(const GcmOpener&) = delete;
  GcmOpener& operator=(const GcmOpener&) = delete;
  ~GcmOpener();

  // Writes sealed.size() - 16 bytes to `out` and returns true only when the tag verifies;
  // a sealed input shorter than the tag fails. On failure `out` holds nothing usable.
  [[nodiscard]] bool open(const GcmNonce& nonce, ByteView aad, ByteView sealed, uint8_t* out);

 private:
  evp_cipher_ctx_st* ctx_;
};

}  // namespace vova

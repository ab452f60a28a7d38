// The AES-256 CTR_DRBG (no derivation function, no reseed) that the public known-answer
// files of post-quantum KEMs are made with. For tests only: it lets a test feed an
// algorithm the exact bytes those files were made from and compare the whole output.
#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vova/crypto/bytes.h"
#include "vova/crypto/random.h"

namespace vova::pq {

class NistKatDrbg final : public RandomGenerator {
 public:
  static constexpr size_t kSeedSize = 48;

  explicit NistKatDrbg(std::span<const uint8_t, kSeedSize> entropy) { update(entropy.data()); }

  [[nodiscard]] bool fill(MutableByteView out) override {
    size_t done = 0;
    while (done < out.size()) {
      increment_v();
      std::array<uint8_t, 16> block = encrypt_v();
      const size_t take = std::min<size_t>(16, out.size() - done);
      std::copy_n(block.begin(), take, out.begin() + done);
      done += take;
    }
    update(nullptr);
    return true;
  }

 private:
  void increment_v() {
    for (size_t i = v_.size(); i-- > 0;) {
      if (++v_[i] != 0) break;
    }
  }

  std::array<uint8_t, 16> encrypt_v() const {
    std::array<uint8_t, 16> out;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    if (ctx == nullptr ||
        EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key_.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
        EVP_EncryptUpdate(ctx, out.data(), &len, v_.data(), 16) != 1 || len != 16) {
      std::abort();
    }
    EVP_CIPHER_CTX_free(ctx);
    return out;
  }

  // Key || V = the next 48 bytes of the counter stream, xored with provided (if any).
  void update(const uint8_t* provided) {
    std::array<uint8_t, kSeedSize> temp;
    for (size_t i = 0; i < kSeedSize; i += 16) {
      increment_v();
      const std::array<uint8_t, 16> block = encrypt_v();
      std::copy(block.begin(), block.end(), temp.begin() + i);
    }
    if (provided != nullptr) {
      for (size_t i = 0; i < kSeedSize; ++i) temp[i] ^= provided[i];
    }
    std::copy_n(temp.begin(), key_.size(), key_.begin());
    std::copy_n(temp.begin() + key_.size(), v_.size(), v_.begin());
  }

  std::array<uint8_t, 32> key_{};
  std::array<uint8_t, 16> v_{};
};

}  // namespace vova::pq
